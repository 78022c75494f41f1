#pragma once

#include <QByteArray>
#include <QString>

// The one way the studio puts a file on disk. The content lands whole or not at all: it is
// written beside the target and renamed over it only once every byte and the flush went
// through (QSaveFile::commit() alone misses a failing flush and can leave a 0-byte file),
// and the result is checked for its size. An existing target that is not a regular file
// (a device, a FIFO, a folder) is refused instead of being replaced by a regular file.
namespace CheckedFileWrite {

struct Options
{
    // A symlink at the path is written through to its target (a user's own link), or,
    // for files only the studio should own (recovery), replaced by a regular file.
    bool followSymlinks = true;
    // A writable file in a folder that refuses the temporary file is written in place.
    bool directWriteFallback = false;
};

// False with a reason a user can act on ("cannot write <path>: <why>").
bool write(const QString& path, const QByteArray& bytes, QString* error, Options options = {});

} // namespace CheckedFileWrite

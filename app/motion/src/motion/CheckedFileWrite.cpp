/*
 * Writes a byte array to a path through QSaveFile, so the target is replaced only after the whole
 * content and a flush went through, and then checks the size on disk. targetProblem runs first and
 * decides whether whatever already sits at the path may be replaced. write turns every failure
 * into one message through fail: the target check, open, write, flush, commit and the size check.
 */
#include "motion/CheckedFileWrite.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace CheckedFileWrite {

namespace {

bool fail(const QString& path, const QString& why, QString* error)
{
    if (error)
        *error = QStringLiteral("cannot write %1: %2").arg(path, why);
    return false;
}

// Empty when the path may be written: nothing there yet, or a regular file.
QString targetProblem(const QString& path, const Options& options)
{
    const QFileInfo link(path);
    // With followSymlinks off, the link itself is removed so that QSaveFile creates a regular file
    // at the path. A link that cannot be removed is refused.
    if (link.isSymLink() && !options.followSymlinks)
        return QFile::remove(path) ? QString() : QStringLiteral("a link is in the way");
    const QFileInfo target(link.canonicalFilePath());
    // Passes when nothing exists at the path (a link whose target is gone also counts as missing),
    // or when the path or its link target is a regular file.
    if (!link.exists() || target.isFile())
        return {};
    return target.isDir() ? QStringLiteral("it is a folder")
                          : QStringLiteral("it is not a regular file (a device or a pipe)");
}

} // namespace

bool write(const QString& path, const QByteArray& bytes, QString* error, Options options)
{
    if (path.isEmpty())
        return fail(path, QStringLiteral("no file name"), error);
    const QString problem = targetProblem(path, options);
    if (!problem.isEmpty())
        return fail(path, problem, error);
    QSaveFile file(path);
    file.setDirectWriteFallback(options.directWriteFallback);
    if (!file.open(QIODevice::WriteOnly))
        return fail(path, file.errorString(), error);
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        // The reason is taken before cancelWriting(), so the message names the failed write or
        // flush.
        const QString why = file.errorString();
        file.cancelWriting();
        return fail(path, why, error);
    }
    if (!file.commit())
        return fail(path, file.errorString(), error);
    // Whatever the layers below claimed, a short file on disk is a failed write.
    if (QFileInfo(path).size() != bytes.size())
        return fail(path, QStringLiteral("the file on disk is incomplete (is the disk full?)"),
                    error);
    return true;
}

} // namespace CheckedFileWrite

#pragma once

#include "motion/Show.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <string>

// The ".kshow.json" file of a show: a versioned JSON document. A file that holds numbers
// outside what a show may use is refused with a note that names the clip and the field,
// instead of being loaded and then failing when it is played or baked.
namespace ShowFile {

constexpr int kVersion = 1;
constexpr const char* kSuffix = ".kshow.json";
constexpr int kMaxClips = 1000;
constexpr int kMaxRepeat = 1000;
// One hour: a song, with room to spare.
constexpr int kMaxStartMs = 3600000;
constexpr int kMaxBlendMs = 60000;

struct Result
{
    bool ok = false;
    // Why the file cannot be used, in words a user can act on.
    std::string error;
    // What was dropped on the way, as for motions ("the music offset … was set to 0").
    std::string note;
};

// The show changes only when the file can be used.
Result read(const QString& path, Show& show);
Result parse(const QByteArray& text, Show& show);

QJsonObject toJson(const Show& show);
// Through the studio's one checked write path; false with a reason in error.
bool write(const QString& path, const Show& show, QString* error);

// Does the file name say it holds a show?
bool isShowFile(const QString& path);

} // namespace ShowFile

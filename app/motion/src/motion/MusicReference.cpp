/*
 * Converts a motion's music reference between its JSON form and a value, and moves its path
 * between a form relative to the motion file and an absolute one. read checks the JSON step by
 * step and stops at the first unusable part, writing a short note that quotes the offending value
 * through describe; fromJson passes that note on only when asked for it. resolvedPath, forFile and
 * rebased work together: a relative path is resolved against the old motion's folder and then made
 * relative to the new one.
 */
#include "motion/MusicReference.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <cmath>

namespace {

const QLatin1String kPathKey("path");
const QLatin1String kOffsetKey("offsetMs");

QString str(const std::string& s)
{
    return QString::fromStdString(s);
}

// A stored value as a note quotes it, short enough for a status line.
std::string describe(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Double:
        // Numbers show up to 12 significant digits; strings are cut to 40 characters plus an
        // ellipsis and then quoted.
        return QString::number(value.toDouble(), 'g', 12).toStdString();
    case QJsonValue::String: {
        const QString text = value.toString();
        return "\"" + (text.size() > 40 ? text.left(40) + "…" : text).toStdString() + "\"";
    }
    case QJsonValue::Bool:
        return value.toBool() ? "true" : "false";
    case QJsonValue::Array:
        return "a list";
    case QJsonValue::Object:
        return "an object";
    default:
        return "null";
    }
}

bool isUsableOffset(const QJsonValue& value)
{
    if (!value.isDouble())
        return false;
    const double ms = value.toDouble();
    // NaN and infinities fail isfinite; the limit is inclusive, so exactly one hour in either
    // direction still passes.
    return std::isfinite(ms) && std::abs(ms) <= MusicReference::kMaxOffsetMs;
}

MusicReference read(const QJsonValue& value, std::string& note)
{
    // Absent or null means no music and leaves no note.
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isObject()) {
        note = "the music reference " + describe(value) + " is not an object and was dropped";
        return {};
    }
    const QJsonObject json = value.toObject();
    const QJsonValue path = json.value(kPathKey);
    if (path.isUndefined()) {
        note = "the music reference has no path and was dropped";
        return {};
    }
    if (!path.isString()) {
        note = "the music path " + describe(path) + " is not text and was dropped";
        return {};
    }
    MusicReference music;
    // Native separators are turned into '/', the form in which the path is kept.
    music.path = QDir::fromNativeSeparators(path.toString()).toStdString();
    const QJsonValue offset = json.value(kOffsetKey);
    if (offset.isUndefined())
        return music;
    if (!isUsableOffset(offset)) {
        note = "the music offset " + describe(offset) +
               " is not a number of milliseconds within an hour and was set to 0";
        return music;
    }
    // lround rounds halves away from zero: 12.5 becomes 13 and -12.5 becomes -13.
    music.offsetMs = static_cast<int>(std::lround(offset.toDouble()));
    return music;
}

QString folderOf(const std::string& motionFilePath)
{
    return QFileInfo(str(motionFilePath)).absolutePath();
}

} // namespace

bool MusicReference::operator==(const MusicReference& other) const
{
    return path == other.path && offsetMs == other.offsetMs;
}

QJsonObject MusicReference::toJson() const
{
    return QJsonObject{{kPathKey, str(path)}, {kOffsetKey, offsetMs}};
}

MusicReference MusicReference::fromJson(const QJsonValue& value, std::string* note)
{
    std::string dropped;
    const MusicReference music = read(value, dropped);
    if (note)
        *note = dropped;
    return music;
}

std::string MusicReference::resolvedPath(const std::string& motionFilePath) const
{
    // Example: path "../music/s.mp3" with motion "/a/b/m.json" resolves to "/a/music/s.mp3"; an
    // absolute path, or a motion with no file, returns the path as stored.
    if (isEmpty() || QDir::isAbsolutePath(str(path)) || motionFilePath.empty())
        return path;
    return QDir::cleanPath(folderOf(motionFilePath) + QLatin1Char('/') + str(path)).toStdString();
}

MusicReference MusicReference::rebased(const std::string& oldMotionFilePath,
                                       const std::string& newMotionFilePath) const
{
    if (isEmpty())
        return *this;
    // Resolving against the old file first keeps the same song even when the new file sits in
    // another folder.
    return forFile(resolvedPath(oldMotionFilePath), newMotionFilePath, offsetMs);
}

MusicReference MusicReference::forFile(const std::string& musicFilePath,
                                       const std::string& motionFilePath, int offsetMs)
{
    MusicReference reference;
    reference.offsetMs = offsetMs;
    if (musicFilePath.empty())
        return reference;
    const QString music = QDir::cleanPath(QFileInfo(str(musicFilePath)).absoluteFilePath());
    // Example: music "/a/music/s.mp3" for motion "/a/b/m.json" is stored as "../music/s.mp3"; with
    // no motion file, the cleaned absolute path is kept.
    reference.path = motionFilePath.empty()
                         ? music.toStdString()
                         : QDir(folderOf(motionFilePath)).relativeFilePath(music).toStdString();
    return reference;
}

/*
 * Reads and writes show files as JSON tagged with a fixed format name and a single version.
 * Parsing checks the tag, the exact version, the clip count and each clip's fields, and returns
 * the first problem with its clip number. It fills a local Show and moves it into the caller's
 * only on success. Music is read by MusicReference, whose note is passed back in the result.
 * Writing emits the same keys, indented, and leaves music out when it is empty.
 */
#include "motion/ShowFile.h"

#include "motion/CheckedFileWrite.h"
#include "motion/MotionFileReader.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace ShowFile {

namespace {

const char* const kFormat = "kolvanto-show";

Result failure(const std::string& error)
{
    Result result;
    result.error = error;
    return result;
}

std::string numberText(double value)
{
    // Seventeen significant digits show the number as read, so 1.5 appears as "1.5" and not a
    // rounded value.
    return QString::number(value, 'g', 17).toStdString();
}

// A whole number in [low, high]; a missing key takes fallback. Empty when it fits.
std::string readWhole(const QJsonObject& object, const char* key, int low, int high, int fallback,
                      int& out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // Only a missing key takes the fallback. An explicit null is not a number and is rejected.
    if (value.isUndefined()) {
        out = fallback;
        return {};
    }
    const std::string field = std::string("\"") + key + "\"";
    if (!value.isDouble())
        return field + " is not a number";
    const double number = value.toDouble();
    // repeat 0 in the range 1..kMaxRepeat yields "\"repeat\" is 0, not a whole number in
    // 1..kMaxRepeat", with the limit written as its value.
    if (number != std::floor(number) || number < low || number > high) {
        return field + " is " + numberText(number) + ", not a whole number in " +
               std::to_string(low) + ".." + std::to_string(high);
    }
    out = int(number);
    return {};
}

std::string readClip(const QJsonValue& value, ShowClip& clip)
{
    if (!value.isObject())
        return "is not an object";
    const QJsonObject object = value.toObject();
    const QJsonValue motion = object.value(QLatin1String("motion"));
    // An empty string counts as no motion.
    if (!motion.isString() || motion.toString().isEmpty())
        return "names no motion (\"motion\")";
    clip.motion = motion.toString().toStdString();
    // A mirrored value that is not a bool reads as false, with no error.
    clip.mirrored = object.value(QLatin1String("mirrored")).toBool(false);
    // All three fields are read before any is checked, and the first problem in start, repeat,
    // blend order is returned.
    for (const std::string& problem :
         {readWhole(object, "start_ms", 0, kMaxStartMs, 0, clip.startMs),
          readWhole(object, "repeat", 1, kMaxRepeat, 1, clip.repeat),
          readWhole(object, "blend_ms", 0, kMaxBlendMs, 0, clip.blendMs)}) {
        if (!problem.empty())
            return problem;
    }
    return {};
}

std::string readShow(const QJsonObject& object, Show& show, std::string& note)
{
    if (object.value(QLatin1String("format")).toString() != QLatin1String(kFormat))
        return "it is not a show file (no \"format\": \"kolvanto-show\")";
    const QJsonValue version = object.value(QLatin1String("version"));
    // Only the exact version is read. Any other number is reported back to the user in full
    // precision.
    if (!version.isDouble() || version.toDouble() != kVersion) {
        return "it is show format version " +
               (version.isDouble() ? numberText(version.toDouble()) : std::string("(none)")) +
               "; this studio reads version " + std::to_string(kVersion);
    }
    const QJsonValue clips = object.value(QLatin1String("clips"));
    if (!clips.isArray())
        return "\"clips\" is not a list";
    const QJsonArray list = clips.toArray();
    // The count is checked before clips are allocated.
    if (list.size() > kMaxClips) {
        return "it holds " + std::to_string(list.size()) + " clips, more than " +
               std::to_string(kMaxClips);
    }
    // A missing name becomes "Show".
    show.name = object.value(QLatin1String("name")).toString(QStringLiteral("Show")).toStdString();
    // A problem with the music goes into the note and does not stop the read.
    show.music = MusicReference::fromJson(object.value(QLatin1String("music")), &note);
    show.clips.assign(std::size_t(list.size()), ShowClip());
    for (int i = 0; i < list.size(); ++i) {
        const std::string problem = readClip(list.at(i), show.clips[std::size_t(i)]);
        if (!problem.empty())
            return "clip " + std::to_string(i + 1) + ": " + problem;
    }
    return {};
}

} // namespace

Result read(const QString& path, Show& show)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure("cannot be opened: " + file.errorString().toStdString());
    return parse(file.readAll(), show);
}

Result parse(const QByteArray& text, Show& show)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return failure(MotionFileReader::jsonErrorText(text, error.offset, error.errorString()));
    if (!doc.isObject())
        return failure("the top level is not a JSON object");
    // Reading into a local leaves the caller's show untouched on any failure.
    Show read;
    Result result;
    const std::string problem = readShow(doc.object(), read, result.note);
    if (!problem.empty())
        return failure(problem);
    show = std::move(read);
    result.ok = true;
    return result;
}

QJsonObject toJson(const Show& show)
{
    QJsonArray clips;
    for (const ShowClip& clip : show.clips) {
        clips.append(QJsonObject{{"motion", QString::fromStdString(clip.motion)},
                                 {"start_ms", clip.startMs},
                                 {"repeat", clip.repeat},
                                 {"mirrored", clip.mirrored},
                                 {"blend_ms", clip.blendMs}});
    }
    QJsonObject json{{"format", kFormat},
                     {"version", kVersion},
                     {"name", QString::fromStdString(show.name)},
                     {"clips", clips}};
    // Empty music is left out, and reading a file without it goes through MusicReference::fromJson
    // with an undefined value.
    if (!show.music.isEmpty())
        json.insert(QLatin1String("music"), show.music.toJson());
    return json;
}

bool write(const QString& path, const Show& show, QString* error)
{
    return CheckedFileWrite::write(
        path, QJsonDocument(toJson(show)).toJson(QJsonDocument::Indented), error);
}

bool isShowFile(const QString& path)
{
    // Only the suffix decides, in any letter case. The contents are not opened.
    return path.endsWith(QLatin1String(kSuffix), Qt::CaseInsensitive);
}

} // namespace ShowFile

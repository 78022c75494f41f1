/*
 * Turns a motion file's bytes into a MotionSequence and a Result. read opens the file and hands
 * its bytes to parse, which reports JSON syntax errors with their line and column and passes the
 * top-level object on to readValue. readValue, also used for motions inside other documents,
 * rejects malformed shapes before touching the sequence. It then loads the sequence, counts stored
 * PWM values outside the calibrated channel ranges and collects the music note. notes renders
 * these non-fatal findings for a message.
 */
#include "motion/MotionFileReader.h"

#include "motion/MotionSequence.h"
#include "motion/MusicReference.h"
#include "robot/JointCalibration.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

using Result = MotionFileReader::Result;

Result failure(const std::string& error)
{
    // ok stays false, so each failure is a Result with only its error set.
    Result result;
    result.error = error;
    return result;
}

// "line 3, column 7" for a byte offset into the text.
std::string positionOf(const QByteArray& text, int offset)
{
    const QByteArray before = text.left(offset);
    const int line = int(before.count('\n')) + 1;
    const int column = int(before.size() - before.lastIndexOf('\n'));
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// What keeps a parsed document from being a motion; empty when nothing does. Missing keys
// and scalars of another type take their defaults, but a keyframe list that is not a list
// of keyframes would silently load as an empty motion.
std::string shapeProblem(const QJsonValue& motion)
{
    if (!motion.isObject())
        return "the top level is not a JSON object";
    const QJsonValue keyframes = motion.toObject().value(QLatin1String("keyframes"));
    // A motion with no "keyframes" key passes; only a key of the wrong type fails.
    if (keyframes.isUndefined())
        return {};
    if (!keyframes.isArray())
        return "\"keyframes\" is not a list";
    const QJsonArray frames = keyframes.toArray();
    // Stops at the first bad keyframe and names its zero-based index.
    for (int i = 0; i < frames.size(); ++i) {
        const std::string keyframe = "keyframe " + std::to_string(i);
        if (!frames.at(i).isObject())
            return keyframe + " is not an object";
        const QJsonValue channels = frames.at(i).toObject().value(QLatin1String("channels"));
        if (!channels.isUndefined() && !channels.isObject())
            return keyframe + ": \"channels\" is not an object";
    }
    return {};
}

// The PWM values the studio itself writes for a channel: those of its joint limits.
bool withinChannelRange(const JointCalibration& limits, int channel, int pwm)
{
    const JointCalibration::ChannelCalibration cal = limits.getCalibration(channel);
    // The channel's range runs between the PWM values of its two limit angles. min and max keep
    // the check right when the mapping runs backwards and the upper angle gives the smaller value.
    const int a = limits.angleToPwm(channel, cal.lower, 0.0);
    const int b = limits.angleToPwm(channel, cal.upper, 0.0);
    return pwm >= std::min(a, b) && pwm <= std::max(a, b);
}

void countOutOfRange(const MotionSequence& sequence, Result& result)
{
    const JointCalibration& limits = *JointCalibration::instance();
    for (std::size_t k = 0; k < sequence.keyframes.size(); ++k) {
        for (int ch = 0; ch < kServoCount; ++ch) {
            const int pwm = sequence.keyframes[k].pwm[ch];
            if (withinChannelRange(limits, ch, pwm))
                continue;
            // Post-increment stores the description only for the first value found, scanning
            // keyframes in order and channels from 0 within each.
            if (result.outOfRangeValues++ == 0) {
                result.firstOutOfRange = "keyframe " + std::to_string(k) + ", channel " +
                                         std::to_string(ch) + ": " + std::to_string(pwm);
            }
        }
    }
}

} // namespace

MotionFileReader::Result MotionFileReader::read(const std::string& path, MotionSequence& sequence)
{
    QFile file(QString::fromStdString(path));
    // Text mode converts line endings, so error positions count lines of the text as read.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return failure("cannot be opened: " + file.errorString().toStdString());
    return parse(file.readAll(), sequence);
}

MotionFileReader::Result MotionFileReader::parse(const QByteArray& text, MotionSequence& sequence)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        return failure(jsonErrorText(text, error.offset, error.errorString()));
    }
    // A document whose top level is an array reaches readValue as an undefined value, which
    // shapeProblem reports as not an object.
    return readValue(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(), sequence);
}

MotionFileReader::Result MotionFileReader::readValue(const QJsonValue& motion,
                                                     MotionSequence& sequence)
{
    const std::string problem = shapeProblem(motion);
    if (!problem.empty())
        return failure(problem);

    // Loading happens only after the shape check, so a rejected document leaves the sequence as it
    // was.
    sequence.fromJson(motion.toObject());
    Result result;
    result.ok = true;
    // Out-of-range values do not fail the read; they only fill the counters that notes reports.
    countOutOfRange(sequence, result);
    MusicReference::fromJson(motion.toObject().value(QLatin1String("music")), &result.musicNote);
    return result;
}

std::string MotionFileReader::jsonErrorText(const QByteArray& text, int offset, const QString& why)
{
    return "not valid JSON: " + why.toStdString() + " at " + positionOf(text, offset);
}

std::string MotionFileReader::notes(const Result& result)
{
    std::string notes;
    if (result.outOfRangeValues > 0) {
        notes = std::to_string(result.outOfRangeValues) +
                " stored PWM values outside their channel's range were clamped; first at " +
                result.firstOutOfRange;
    }
    if (!result.musicNote.empty())
        notes += (notes.empty() ? "" : "; ") + result.musicNote;
    return notes.empty() ? notes : " (" + notes + ")";
}

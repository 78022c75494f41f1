/*
 * Carries poses and groups of keyframes through the clipboard as indented JSON. Each payload is
 * tagged with a format key set to version 1, and angles are keyed by joint name. Reading goes the
 * other way and rejects the whole text on any wrong version, missing joint, non-finite angle, bad
 * offset or unknown easing. heldToLimits clamps a pasted pose to the current robot's calibration.
 */
#include "motion/PoseText.h"

#include "motion/MotionSequence.h"
#include "robot/JointCalibration.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {

// Text is accepted only when its format key holds kFormatVersion, so poses and keyframe lists
// cannot be pasted as each other.
const QString kFormatKey = QStringLiteral("kolvantoPose");
const QString kKeyframesFormatKey = QStringLiteral("kolvantoKeyframes");
const QString kAnglesKey = QStringLiteral("anglesRad");
const QString kKeyframesKey = QStringLiteral("keyframes");
const QString kOffsetKey = QStringLiteral("offsetMs");
const QString kEasingKey = QStringLiteral("easing");
constexpr int kFormatVersion = 1;

// Angles are keyed by the calibration's joint name, so text only reads back where the same names
// exist. A channel with no name falls back to its number.
QString jointName(int channel)
{
    const std::string name = JointCalibration::instance()->getCalibration(channel).name;
    return name.empty() ? QString::number(channel) : QString::fromStdString(name);
}

QJsonObject anglesObject(const JointAngleArray& angles)
{
    QJsonObject byJoint;
    for (int channel = 0; channel < kServoCount; ++channel)
        byJoint.insert(jointName(channel), angles[channel]);
    return byJoint;
}

std::optional<JointAngleArray> anglesFrom(const QJsonObject& byJoint)
{
    JointAngleArray angles{};
    for (int channel = 0; channel < kServoCount; ++channel) {
        const QJsonValue value = byJoint.value(jointName(channel));
        // A missing joint reads as undefined and fails the isDouble test, so a partial pose
        // rejects the whole text.
        if (!value.isDouble() || !std::isfinite(value.toDouble()))
            return std::nullopt;
        angles[channel] = value.toDouble();
    }
    return angles;
}

QString indentedText(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

QJsonObject objectIn(const QString& text, const QString& formatKey)
{
    // Invalid JSON, a non-object, or a missing or different version all give an empty object,
    // which callers treat as "not ours".
    const QJsonObject object = QJsonDocument::fromJson(text.trimmed().toUtf8()).object();
    return object.value(formatKey).toInt() == kFormatVersion ? object : QJsonObject();
}

bool isKnownEasing(const std::string& easing)
{
    // Empty is the default curve, as in a motion file.
    const std::vector<std::string>& names = MotionSequence::easingNames();
    // An empty easing passes as the default curve. Any other name must appear in the motion
    // format's list.
    return easing.empty() || std::find(names.begin(), names.end(), easing) != names.end();
}

// An offset after `previous` within the span; JSON numbers outside int are rejected first.
std::optional<int> offsetAfter(const QJsonValue& value, int previous)
{
    if (!value.isDouble())
        return std::nullopt;
    const double offset = value.toDouble();
    // The checks on the double come before the cast, so the int conversion cannot overflow. With
    // previous 0: 250 passes, 250.5 fails and 0 fails. Anything above kMaxCopiedSpanMs also fails.
    if (offset != std::floor(offset) || offset <= previous || offset > PoseText::kMaxCopiedSpanMs)
        return std::nullopt;
    return static_cast<int>(offset);
}

std::optional<PoseText::CopiedKeyframe> keyframeFrom(const QJsonValue& value, int previousOffset)
{
    // A non-object entry becomes an empty object, so its missing offset rejects it.
    const QJsonObject object = value.toObject();
    const std::optional<int> offset = offsetAfter(object.value(kOffsetKey), previousOffset);
    const std::string easing = object.value(kEasingKey).toString().toStdString();
    const std::optional<JointAngleArray> angles = anglesFrom(object.value(kAnglesKey).toObject());
    if (!offset || !isKnownEasing(easing) || !angles)
        return std::nullopt;
    return PoseText::CopiedKeyframe{*offset, easing, *angles};
}

} // namespace

namespace PoseText {

QString toText(const JointAngleArray& angles)
{
    // Builds the object that fromText checks: the format key at version 1 plus the angles by joint
    // name.
    return indentedText({{kFormatKey, kFormatVersion}, {kAnglesKey, anglesObject(angles)}});
}

std::optional<JointAngleArray> fromText(const QString& text)
{
    const QJsonObject pose = objectIn(text, kFormatKey);
    // An empty object here stands for wrong content, so a pose object with no keys is never read.
    if (pose.isEmpty())
        return std::nullopt;
    return anglesFrom(pose.value(kAnglesKey).toObject());
}

bool CopiedKeyframe::operator==(const CopiedKeyframe& other) const
{
    // Angles are compared exactly, with no tolerance.
    return offsetMs == other.offsetMs && easing == other.easing && angles == other.angles;
}

QString keyframesToText(const std::vector<CopiedKeyframe>& keyframes)
{
    QJsonArray list;
    for (const CopiedKeyframe& keyframe : keyframes) {
        list.append(QJsonObject{{kOffsetKey, keyframe.offsetMs},
                                {kEasingKey, QString::fromStdString(keyframe.easing)},
                                {kAnglesKey, anglesObject(keyframe.angles)}});
    }
    return indentedText({{kKeyframesFormatKey, kFormatVersion}, {kKeyframesKey, list}});
}

std::optional<std::vector<CopiedKeyframe>> keyframesFromText(const QString& text)
{
    // Any format failure yields an empty object, then an empty array, so it lands in the same
    // rejection as an empty list.
    const QJsonArray list = objectIn(text, kKeyframesFormatKey).value(kKeyframesKey).toArray();
    if (list.isEmpty())
        return std::nullopt;
    std::vector<CopiedKeyframe> keyframes;
    // The first keyframe must sit at offset 0: it starts "after" -1.
    int previousOffset = -1;
    for (const QJsonValue& value : list) {
        const std::optional<CopiedKeyframe> keyframe = keyframeFrom(value, previousOffset);
        // One bad entry rejects the whole paste. Offsets 0, 100, 100 fail on the third, and a list
        // starting at 50 fails on the first.
        if (!keyframe || (keyframes.empty() && keyframe->offsetMs != 0))
            return std::nullopt;
        previousOffset = keyframe->offsetMs;
        keyframes.push_back(*keyframe);
    }
    return keyframes;
}

JointAngleArray heldToLimits(JointAngleArray pose, std::vector<int>& clamped)
{
    for (int channel = 0; channel < kServoCount; ++channel) {
        // Compared exactly, so any change the clamp makes reports the channel. clamped is appended
        // to and never cleared, so it may keep entries from the caller.
        const double held = JointCalibration::instance()->clamp(channel, pose[channel], 0.0);
        if (held != pose[channel])
            clamped.push_back(channel);
        pose[channel] = held;
    }
    return pose;
}

} // namespace PoseText

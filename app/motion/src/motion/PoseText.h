#pragma once

#include "robot/RobotTypes.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

// A pose as text, for the clipboard: a small JSON object of joint name -> angle in
// radians, so a pose can travel between two studio windows or through a text editor.
namespace PoseText {

QString toText(const JointAngleArray& angles);
// The pose in text made by toText; nothing when the text is not one (another kind of
// clipboard content, a joint missing, a value that is not a finite number).
std::optional<JointAngleArray> fromText(const QString& text);

// One of several keyframes on the clipboard, timed from the first of them.
struct CopiedKeyframe
{
    int offsetMs = 0;
    std::string easing;
    JointAngleArray angles{};

    bool operator==(const CopiedKeyframe& other) const;
};

// Longest stretch of keyframes the clipboard carries; no motion is longer.
inline constexpr int kMaxCopiedSpanMs = 600000;

QString keyframesToText(const std::vector<CopiedKeyframe>& keyframes);
// The keyframes in text made by keyframesToText: at least one, the first at offset 0, the
// rest strictly later and within kMaxCopiedSpanMs, each with a known curve (or none: the default)
// and a full pose.
std::optional<std::vector<CopiedKeyframe>> keyframesFromText(const QString& text);

// The pose held to this robot's joint limits; `clamped` gets the channels that moved.
JointAngleArray heldToLimits(JointAngleArray pose, std::vector<int>& clamped);

} // namespace PoseText

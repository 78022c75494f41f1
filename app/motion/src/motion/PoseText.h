#pragma once

#include "robot/RobotTypes.h"

#include <QString>

#include <optional>

// A pose as text, for the clipboard: a small JSON object of joint name -> angle in
// radians, so a pose can travel between two studio windows or through a text editor.
namespace PoseText {

QString toText(const JointAngleArray& angles);
// The pose in text made by toText; nothing when the text is not one (another kind of
// clipboard content, a joint missing, a value that is not a finite number).
std::optional<JointAngleArray> fromText(const QString& text);

} // namespace PoseText

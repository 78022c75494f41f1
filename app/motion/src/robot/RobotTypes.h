#pragma once

#include <QMetaType>

#include <array>
#include <cstddef>

// Number of servo channels on the robot; channel indices run 0..16.
inline constexpr int kServoCount = 17;

// Joint angles in radians, indexed by channel.
using JointAngleArray = std::array<double, kServoCount>;
// Servo PWM positions, indexed by channel.
using ServoPwmArray = std::array<int, kServoCount>;
// Which entries of a ServoPwmArray carry data.
using ServoValidArray = std::array<bool, kServoCount>;

Q_DECLARE_METATYPE(JointAngleArray)
Q_DECLARE_METATYPE(ServoPwmArray)
Q_DECLARE_METATYPE(ServoValidArray)

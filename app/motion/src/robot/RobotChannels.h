#pragma once

#include "robot/RobotTypes.h"

#include <array>

// The robot's fixed channel assignment, and the limbs those channels form.
namespace channel {

inline constexpr int kLeftAnkleRoll = 0;
inline constexpr int kLeftAnklePitch = 1;
inline constexpr int kLeftKneePitch = 2;
inline constexpr int kLeftHipPitch = 3;
inline constexpr int kLeftHipRoll = 4;
inline constexpr int kLeftShoulderPitch = 5;
inline constexpr int kLeftShoulderRoll = 6;
inline constexpr int kLeftElbow = 7;
inline constexpr int kRightElbow = 8;
inline constexpr int kRightShoulderRoll = 9;
inline constexpr int kRightShoulderPitch = 10;
inline constexpr int kRightHipRoll = 11;
inline constexpr int kRightHipPitch = 12;
inline constexpr int kRightKneePitch = 13;
inline constexpr int kRightAnklePitch = 14;
inline constexpr int kRightAnkleRoll = 15;
inline constexpr int kHeadYaw = 16;
static_assert(kHeadYaw + 1 == kServoCount, "every channel is named");

// Legs from the foot up (ankle roll, ankle pitch, knee, hip pitch, hip roll) and arms from
// the body out (shoulder pitch, shoulder roll, elbow): the order in which the inverse
// kinematics returns its angles. Entry i of a left limb mirrors entry i of the right one.
using LegChannels = std::array<int, 5>;
using ArmChannels = std::array<int, 3>;
inline constexpr LegChannels kLeftLeg{kLeftAnkleRoll, kLeftAnklePitch, kLeftKneePitch,
                                      kLeftHipPitch, kLeftHipRoll};
inline constexpr LegChannels kRightLeg{kRightAnkleRoll, kRightAnklePitch, kRightKneePitch,
                                       kRightHipPitch, kRightHipRoll};
inline constexpr ArmChannels kLeftArm{kLeftShoulderPitch, kLeftShoulderRoll, kLeftElbow};
inline constexpr ArmChannels kRightArm{kRightShoulderPitch, kRightShoulderRoll, kRightElbow};

} // namespace channel

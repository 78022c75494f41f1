#pragma once

#include "robot/RobotTypes.h"

#include <array>
#include <string>
#include <vector>

class RobotModel;

// The robot's left-right symmetry: a pose seen in a mirror through the sagittal plane.
// Joints named "left_…" and "right_…" trade angles; the sign of each traded angle follows
// from the two joints' axes as the URDF gives them, so a roll or yaw joint turns the other
// way and a pitch joint does not. A joint without a partner mirrors onto itself.
class JointMirror
{
public:
    struct Result
    {
        JointAngleArray angles{};
        // Channels whose mirrored angle lay outside their joint's limits and was clamped.
        std::vector<int> clampedChannels;
    };

    explicit JointMirror(const RobotModel& model);

    Result mirror(const JointAngleArray& pose) const;

    // The channel whose angle this channel takes, and the factor (+1 or -1) applied to it.
    int sourceChannel(int channel) const { return m_source[channel]; }
    double sign(int channel) const { return m_sign[channel]; }
    // Joint name of a channel as the model names it; empty when the model has no joint.
    const std::string& jointName(int channel) const { return m_names[channel]; }

private:
    std::array<int, kServoCount> m_source{};
    std::array<double, kServoCount> m_sign{};
    std::array<double, kServoCount> m_lower{};
    std::array<double, kServoCount> m_upper{};
    std::array<bool, kServoCount> m_limited{};
    std::array<std::string, kServoCount> m_names{};
};

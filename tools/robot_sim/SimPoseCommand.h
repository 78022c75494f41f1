#pragma once

#include <map>
#include <optional>
#include <string>

// The simulator's own "hand" command: a JSON object that names joints (by the calibration's
// joint name or by channel number) and the PWM position to put each one at, for example
// {"left_elbow_joint": 120, "3": 150}. The studio never sends it.
namespace SimPoseCommand {

// The topic beside the robot's control and status topics.
std::string topic(const std::string& robotId);
// Beside it, where a simulator with a physics body publishes its torso pose.
std::string bodyTopic(const std::string& robotId);

// Positions by channel, or nothing with the reason in error. Values must be whole numbers
// within the wire range.
std::optional<std::map<int, int>> decode(const std::string& payload,
                                         const std::map<std::string, int>& channelByName,
                                         std::string* error);

} // namespace SimPoseCommand

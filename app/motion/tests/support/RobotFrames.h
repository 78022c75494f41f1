#pragma once

// Reads the robot's binary control messages the way the robot does, written from the
// protocol table rather than with the codec under test.

#include <cstdint>
#include <map>
#include <vector>

namespace kolvanto::test {

// A KVB1 message: its type and, for SET_PWM, the channel values it carries.
struct RobotMessage
{
    bool framed = false;
    int type = -1;
    std::map<int, int> channels;
};

constexpr int kSetPwmType = 8;

// framed is false when the bytes are not one well-formed message.
RobotMessage decodeRobotMessage(const std::vector<std::uint8_t>& bytes);

// Channel values of a SET_PWM message; empty for anything else.
std::map<int, int> decodeSetPwm(const std::vector<std::uint8_t>& bytes);

} // namespace kolvanto::test

#pragma once

// Frame expectations shared by the link tests.

#include "robot/RobotTypes.h"

#include <map>
#include <string>

using ChannelMap = std::map<int, int>;

ChannelMap toChannelMap(const ServoPwmArray& pwm, const ServoValidArray& valid);
ServoPwmArray filledPwm(int value);
// SET_PWM carrying every channel with one value (150, 200 or 260; empty otherwise), as laid
// out in the protocol table.
std::string fullFrameHex(int value);
// Upper-case hex without spaces.
std::string compactHex(const std::string& hex);

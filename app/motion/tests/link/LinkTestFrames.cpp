#include "LinkTestFrames.h"

#include <cctype>
#include <cstdio>

ChannelMap toChannelMap(const ServoPwmArray& pwm, const ServoValidArray& valid)
{
    ChannelMap out;
    for (int ch = 0; ch < kServoCount; ++ch) {
        if (valid[ch])
            out[ch] = pwm[ch];
    }
    return out;
}

ServoPwmArray filledPwm(int value)
{
    ServoPwmArray pwm;
    pwm.fill(value);
    return pwm;
}

std::string fullFrameHex(int value)
{
    char buf[32];
    std::string hex = "4B5642310855";
    for (int ch = 0; ch < kServoCount; ++ch) {
        std::snprintf(buf, sizeof buf, "0303%02X%02X%02X", ch, value & 0xFF, (value >> 8) & 0xFF);
        hex += buf;
    }
    return hex;
}

std::string compactHex(const std::string& hex)
{
    std::string out;
    for (char c : hex) {
        if (c != ' ')
            out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return out;
}

/*
 * Provides helpers for the link tests that turn servo arrays into forms that compare easily and
 * hold hand-written expected frames. toChannelMap and filledPwm build inputs and expectations from
 * PWM arrays. fullFrameHex looks up the golden SET_PWM frame for one value written to every
 * channel, and compactHex normalises hex text. This lets frames from the table and from the code
 * under test be compared as plain uppercase strings with no spaces.
 */
#include "LinkTestFrames.h"

#include <cctype>

// Channels whose valid flag is false are left out of the map, not stored with their PWM.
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

// Written out by hand from the protocol table (tag 3, length 3, channel, value low byte,
// high byte), not produced by an encoder.
std::string fullFrameHex(int value)
{
    // Only 150, 200 and 260 have golden frames; each frame has one entry per channel, in channel
    // order.
    static const std::map<int, const char*> golden = {
        {150,
         "4B 56 42 31 08 55" // "KVB1", SET_PWM, a body of 17 servo entries
         "03 03 00 96 00"
         "03 03 01 96 00"
         "03 03 02 96 00"
         "03 03 03 96 00"
         "03 03 04 96 00"
         "03 03 05 96 00"
         "03 03 06 96 00"
         "03 03 07 96 00"
         "03 03 08 96 00"
         "03 03 09 96 00"
         "03 03 0A 96 00"
         "03 03 0B 96 00"
         "03 03 0C 96 00"
         "03 03 0D 96 00"
         "03 03 0E 96 00"
         "03 03 0F 96 00"
         "03 03 10 96 00"},
        {200,
         "4B 56 42 31 08 55" // "KVB1", SET_PWM, a body of 17 servo entries
         "03 03 00 C8 00"
         "03 03 01 C8 00"
         "03 03 02 C8 00"
         "03 03 03 C8 00"
         "03 03 04 C8 00"
         "03 03 05 C8 00"
         "03 03 06 C8 00"
         "03 03 07 C8 00"
         "03 03 08 C8 00"
         "03 03 09 C8 00"
         "03 03 0A C8 00"
         "03 03 0B C8 00"
         "03 03 0C C8 00"
         "03 03 0D C8 00"
         "03 03 0E C8 00"
         "03 03 0F C8 00"
         "03 03 10 C8 00"},
        {260,
         "4B 56 42 31 08 55" // "KVB1", SET_PWM, a body of 17 servo entries
         "03 03 00 04 01"
         "03 03 01 04 01"
         "03 03 02 04 01"
         "03 03 03 04 01"
         "03 03 04 04 01"
         "03 03 05 04 01"
         "03 03 06 04 01"
         "03 03 07 04 01"
         "03 03 08 04 01"
         "03 03 09 04 01"
         "03 03 0A 04 01"
         "03 03 0B 04 01"
         "03 03 0C 04 01"
         "03 03 0D 04 01"
         "03 03 0E 04 01"
         "03 03 0F 04 01"
         "03 03 10 04 01"},
    };
    const auto it = golden.find(value);
    // Any other value gives an empty string.
    return it == golden.end() ? std::string() : compactHex(it->second);
}

std::string compactHex(const std::string& hex)
{
    std::string out;
    for (char c : hex) {
        // Only spaces are dropped and everything else is uppercased, so "ab 0c" becomes "AB0C",
        // while any other separator would stay in the output.
        if (c != ' ')
            out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return out;
}

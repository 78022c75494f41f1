/*
 * Decodes robot messages without the codec under test. The header check rejects bytes whose length
 * byte does not match the total size, and every 5-byte servo entry must start with 03 03.
 */
#include "RobotFrames.h"

namespace kolvanto::test {

// KVB1 framing: magic, type, body length, then 03 03 <channel> <lo> <hi> servo entries.
RobotMessage decodeRobotMessage(const std::vector<std::uint8_t>& bytes)
{
    RobotMessage out;
    if (bytes.size() < 6 || bytes[0] != 'K' || bytes[1] != 'V' || bytes[2] != 'B' ||
        bytes[3] != '1' || bytes[5] + 6u != bytes.size())
        return out;
    out.framed = true;
    out.type = bytes[4];
    for (std::size_t pos = 6; pos + 5 <= bytes.size(); pos += 5) {
        if (bytes[pos] != 3 || bytes[pos + 1] != 3)
            return RobotMessage{};
        // Values are little-endian: bytes 0x10 0x27 give 0x2710 = 10000. A repeated channel keeps
        // its last value.
        out.channels[bytes[pos + 2]] = bytes[pos + 3] | (bytes[pos + 4] << 8);
    }
    return out;
}

std::map<int, int> decodeSetPwm(const std::vector<std::uint8_t>& bytes)
{
    const RobotMessage message = decodeRobotMessage(bytes);
    return message.framed && message.type == kSetPwmType ? message.channels : std::map<int, int>{};
}

} // namespace kolvanto::test

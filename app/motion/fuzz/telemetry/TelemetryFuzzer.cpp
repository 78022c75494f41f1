// Feeds arbitrary status-topic payloads to the telemetry decoder.

#include "link/RobotProtocol.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    RobotProtocol::ServoValues values;
    const bool used = RobotProtocol::decodeTelemetry(data, size, values);
    if (used != values.any())
        std::abort();

    // Binary telemetry re-encodes to a frame that decodes to the same channels.
    RobotProtocol::Message message;
    if (used && RobotProtocol::decodeMessage(data, size, message)) {
        const std::string again = RobotProtocol::encodeTelemetry(values.pwm, &values.valid);
        RobotProtocol::ServoValues round;
        RobotProtocol::decodeTelemetry(reinterpret_cast<const std::uint8_t*>(again.data()),
                                       again.size(), round);
        if (round.pwm != values.pwm || round.valid != values.valid)
            std::abort();
    }
    return 0;
}

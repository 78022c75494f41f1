// Feeds arbitrary payloads to the simulator's pose command: what it accepts names real
// channels at whole PWM values within the wire range, and what it refuses says why.
#include "SimPoseCommand.h"

#include "link/RobotProtocol.h"
#include "robot/RobotTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::map<std::string, int> channelByName{{"left_elbow_joint", 7},
                                                          {"head_yaw_joint", 16}};
    const std::string payload(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto positions = SimPoseCommand::decode(payload, channelByName, &error);
    if (!positions) {
        if (error.empty())
            std::abort();
        return 0;
    }
    for (const auto& [channel, pwm] : *positions) {
        if (channel < 0 || channel >= kServoCount || pwm < RobotProtocol::kMinPwm ||
            pwm > RobotProtocol::kMaxPwm)
            std::abort();
    }
    return 0;
}

#pragma once

#include "link/RobotProtocol.h"
#include "robot/RobotTypes.h"

#include <array>

// Seventeen hobby servos that slew toward their targets at a fixed angular speed.
class ServoSimulation
{
public:
    // centres: calibration centre per channel (PWM); pwmPerSecond: slew speed per channel.
    ServoSimulation(const ServoPwmArray& centres,
                    const std::array<double, kServoCount>& pwmPerSecond);

    // Applies one control message; false for a type the robot does not know.
    bool apply(const RobotProtocol::Message& message);
    void step(double seconds);

    ServoPwmArray positions() const;
    bool isRelaxed() const { return relaxed; }

private:
    ServoPwmArray centres;
    std::array<double, kServoCount> speed;
    std::array<double, kServoCount> position{};
    std::array<double, kServoCount> target{};
    bool relaxed = false;
};

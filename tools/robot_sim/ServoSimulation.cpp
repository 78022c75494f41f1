/*
 * Models each servo channel as a position slewing toward a target at its own speed. apply sets the
 * targets or the relaxed flag from control messages, step advances the positions by the elapsed
 * time, and positions rounds them for telemetry. The servos start at rest on the calibration
 * centres.
 */
#include "ServoSimulation.h"

#include <algorithm>
#include <cmath>

ServoSimulation::ServoSimulation(const ServoPwmArray& centres,
                                 const std::array<double, kServoCount>& pwmPerSecond)
    : centres(centres), speed(pwmPerSecond)
{
    for (int ch = 0; ch < kServoCount; ++ch)
        position[ch] = target[ch] = centres[ch];
}

bool ServoSimulation::apply(const RobotProtocol::Message& message)
{
    switch (message.type) {
    case RobotProtocol::SetPwm:
        for (int ch = 0; ch < kServoCount; ++ch) {
            if (message.servos.valid[ch])
                target[ch] = message.servos.pwm[ch];
        }
        relaxed = false;
        return true;
    case RobotProtocol::Stop:
    case RobotProtocol::Relax:
        // Both hold where the servos are; without torque they also stop driving.
        target = position;
        relaxed = message.type == RobotProtocol::Relax;
        return true;
    case RobotProtocol::Center:
        std::copy(centres.begin(), centres.end(), target.begin());
        relaxed = false;
        return true;
    default:
        return false;
    }
}

void ServoSimulation::step(double seconds)
{
    if (relaxed)
        return;
    for (int ch = 0; ch < kServoCount; ++ch) {
        const double maxMove = speed[ch] * seconds;
        const double error = target[ch] - position[ch];
        // Moves at most speed × seconds. At 200 PWM/s over 0.05 s the limit is 10, so an error of
        // 25 shrinks to 15, and an error of 4 is closed exactly.
        position[ch] += std::clamp(error, -maxMove, maxMove);
    }
}

ServoPwmArray ServoSimulation::positions() const
{
    ServoPwmArray out{};
    for (int ch = 0; ch < kServoCount; ++ch)
        out[ch] = static_cast<int>(std::lround(position[ch]));
    return out;
}

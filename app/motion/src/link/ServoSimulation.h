#pragma once

#include "link/RobotProtocol.h"
#include "robot/Angles.h"
#include "robot/RobotTypes.h"

#include <array>
#include <map>
#include <vector>

class RobotModel;
class JointCalibration;

// Seventeen hobby servos, as the simulated robot and the physics preview drive them. A servo with
// torque follows its command as a first-order lag whose speed is capped by the joint's velocity
// limit: far from the command it travels at the limit, close to it the remaining distance shrinks
// by 1/e every time constant. A servo without torque (after relax) stays where it is until
// something outside moves it.
class ServoSimulation
{
public:
    // The lag of the position loop.
    static constexpr double kTimeConstantSeconds = 0.050;
    // Speed for a joint whose URDF gives no velocity: a hobby servo turns 60 degrees in 0.15 s.
    static constexpr double kFallbackRadPerSecond = degToRad(60.0) / 0.15;

    // centres: calibration centre per channel (PWM); maxPwmPerSecond: speed limit per channel.
    ServoSimulation(const ServoPwmArray& centres,
                    const std::array<double, kServoCount>& maxPwmPerSecond,
                    double timeConstantSeconds = kTimeConstantSeconds);

    // Centres from the calibration; speed limits from the URDF joint velocities, in PWM per
    // second through the calibration's radians per PWM unit.
    static ServoSimulation fromModel(const JointCalibration& limits, const RobotModel& model);

    // Applies one control message; false for a type the robot does not know.
    bool apply(const RobotProtocol::Message& message);
    // Puts relaxed servos where a hand would; returns the channels that hold torque and so
    // stayed where they were.
    std::vector<int> moveRelaxed(const std::map<int, int>& pwmByChannel);
    // Advances the servos by a span of time; the result does not depend on how it is sliced.
    void step(double seconds);

    ServoPwmArray positions() const;
    double position(int channel) const { return m_position[channel]; }
    bool isRelaxed(int channel) const { return !m_torque[channel]; }
    double maxPwmPerSecond(int channel) const { return m_maxSpeed[channel]; }
    double timeConstantSeconds() const { return m_timeConstant; }

private:
    void holdAll(const std::array<double, kServoCount>& targets);

    ServoPwmArray m_centres;
    std::array<double, kServoCount> m_maxSpeed;
    double m_timeConstant;
    std::array<double, kServoCount> m_position{};
    std::array<double, kServoCount> m_target{};
    std::array<bool, kServoCount> m_torque{};
};

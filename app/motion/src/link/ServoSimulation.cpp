/*
 * Moves a bank of simulated servos through time and applies robot control messages to them. Each
 * channel keeps a position, a target and a torque flag: apply and moveRelaxed change targets,
 * torque and relaxed positions, and step advances only torque-holding channels toward their
 * targets through follow.
 */
#include "link/ServoSimulation.h"

#include "robot/RobotModel.h"
#include "robot/JointCalibration.h"

#include <algorithm>
#include <cmath>

namespace {

// How far a servo moves toward target in the given time: at the speed limit while the
// lag would ask for more, then exponentially.
double follow(double position, double target, double maxSpeed, double timeConstant, double seconds)
{
    const double error = target - position;
    const double direction = error < 0 ? -1.0 : 1.0;
    // Within this distance the lag asks for less than the speed limit.
    const double lagBand = maxSpeed * timeConstant;
    // limitedTime is how long the servo must run at full speed before the error shrinks to
    // lagBand, and it is negative when the servo is already inside the band. Example: 1000 PWM/s
    // and a 0.05 s time constant give a band of 50, so an error of 150 gives 0.1 s at the limit.
    const double limitedTime = (std::fabs(error) - lagBand) / maxSpeed;
    if (limitedTime >= seconds)
        return position + direction * maxSpeed * seconds;
    // Part of the span runs at the limit and the rest as lag. In the example, over 0.2 s the servo
    // covers 100 PWM in 0.1 s, then the remaining 50 decays by e^-2 to about 6.8.
    if (limitedTime > 0) {
        position += direction * maxSpeed * limitedTime;
        seconds -= limitedTime;
    }
    return target - (target - position) * std::exp(-seconds / timeConstant);
}

} // namespace

ServoSimulation::ServoSimulation(const ServoPwmArray& centres,
                                 const std::array<double, kServoCount>& maxPwmPerSecond,
                                 double timeConstantSeconds)
    : m_centres(centres), m_maxSpeed(maxPwmPerSecond), m_timeConstant(timeConstantSeconds)
{
    // Servos start at their centres and, through holdAll, hold them with torque on every channel.
    std::copy(centres.begin(), centres.end(), m_position.begin());
    holdAll(m_position);
}

ServoSimulation ServoSimulation::fromModel(const JointCalibration& limits, const RobotModel& model)
{
    ServoPwmArray centres{};
    std::array<double, kServoCount> maxPwmPerSecond{};
    for (int ch = 0; ch < kServoCount; ++ch) {
        const JointCalibration::ChannelCalibration cal = limits.getCalibration(ch);
        // A non-finite or zero scale falls back to kDegToRad, and the sign is dropped because only
        // speed is derived from it.
        const double radPerPwm = std::isfinite(cal.radPerPwm) && cal.radPerPwm != 0.0
                                     ? std::fabs(cal.radPerPwm)
                                     : kDegToRad;
        const RobotModel::Joint* joint = model.jointForChannel(ch);
        const double radPerSecond =
            joint && joint->velocity > 0 ? joint->velocity : kFallbackRadPerSecond;
        centres[ch] = cal.center;
        // Example: a joint velocity of 2 rad/s over 0.01 rad per PWM unit gives a limit of 200
        // PWM/s.
        maxPwmPerSecond[ch] = radPerSecond / radPerPwm;
    }
    return ServoSimulation(centres, maxPwmPerSecond);
}

void ServoSimulation::holdAll(const std::array<double, kServoCount>& targets)
{
    m_target = targets;
    m_torque.fill(true);
}

bool ServoSimulation::apply(const RobotProtocol::Message& message)
{
    switch (message.type) {
    case RobotProtocol::SetPwm:
        // A servo takes torque again when it is commanded; the others stay as they are.
        for (int ch = 0; ch < kServoCount; ++ch) {
            if (!message.servos.valid[ch])
                continue;
            m_target[ch] = message.servos.pwm[ch];
            m_torque[ch] = true;
        }
        return true;
    case RobotProtocol::Stop:
        // Freezes every servo where it is now, and relaxed ones take torque again too.
        holdAll(m_position);
        return true;
    case RobotProtocol::Relax:
        m_torque.fill(false);
        return true;
    case RobotProtocol::Center: {
        std::array<double, kServoCount> centres{};
        std::copy(m_centres.begin(), m_centres.end(), centres.begin());
        holdAll(centres);
        return true;
    }
    // Telemetry and any unknown type land here and change nothing.
    default:
        return false;
    }
}

std::vector<int> ServoSimulation::moveRelaxed(const std::map<int, int>& pwmByChannel)
{
    std::vector<int> holding;
    for (const auto& [ch, pwm] : pwmByChannel) {
        if (ch < 0 || ch >= kServoCount)
            continue;
        if (m_torque[ch]) {
            holding.push_back(ch);
            continue;
        }
        // The target is left as it was; SetPwm, Stop and Center each set a new target when they
        // give torque back.
        m_position[ch] = pwm;
    }
    return holding;
}

void ServoSimulation::step(double seconds)
{
    // Zero, negative and NaN spans all fail this test and do nothing.
    if (!(seconds > 0))
        return;
    for (int ch = 0; ch < kServoCount; ++ch) {
        if (m_torque[ch])
            m_position[ch] =
                follow(m_position[ch], m_target[ch], m_maxSpeed[ch], m_timeConstant, seconds);
    }
}

ServoPwmArray ServoSimulation::positions() const
{
    ServoPwmArray out{};
    for (int ch = 0; ch < kServoCount; ++ch)
        out[ch] = static_cast<int>(std::lround(m_position[ch]));
    return out;
}

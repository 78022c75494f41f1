/*
 * Runs one copy of the engine model with a simulated servo bank in front of it. The constructor
 * takes the variant's engine model, places the body standing in the standby pose and lets the
 * servo model reach standby, so the first step starts at rest with matching servo positions. Each
 * step advances the servo model by one engine timestep, turns each servo's position into a joint
 * setpoint, puts a clamped proportional torque on that joint's actuator, then lets the engine
 * integrate. advance() batches whole steps and carries the remainder. Once the engine reports bad
 * accelerations, no further step runs.
 */
#include "physics/PhysicsRobot.h"

#include "robot/RobotModel.h"
#include "robot/JointCalibration.h"

#include <mujoco/mujoco.h>

#include <algorithm>
#include <cmath>

namespace {

// A servo position between whole PWM units, as an angle within the joint's range.
double angleAt(const JointCalibration::ChannelCalibration& cal, double pwm)
{
    // The PWM offset from center, times radians per unit, with sign setting the direction, clamped
    // to the range whichever of lower and upper is larger. Example: center 1500, radPerPwm 0.001,
    // sign -1, pwm 1600 gives -0.1 rad.
    const double angle = (pwm - cal.center) * cal.radPerPwm * cal.sign;
    return std::clamp(angle, std::min(cal.lower, cal.upper), std::max(cal.lower, cal.upper));
}

} // namespace

void PhysicsRobot::DataDeleter::operator()(mjData_* data) const
{
    mj_deleteData(data);
}

// The data is made from m_engine in the initializer list, so m_engine must stay declared before
// m_data.
PhysicsRobot::PhysicsRobot(const PhysicsModel& model, const ModelVariant& variant)
    : m_model(model), m_engine(model.modelFor(variant)), m_data(mj_makeData(m_engine.get())),
      m_servos(ServoSimulation::fromModel(model.limits(), model.robot())),
      m_stallTorqueNm(model.settings().servo.stallTorqueNm * variant.stallTorqueScale)
{
    const JointCalibration& limits = model.limits();
    for (int ch = 0; ch < kServoCount; ++ch)
        m_calibration[ch] = limits.getCalibration(ch);
    // Standby goes through PWM and back, so the placed pose is the one the servos are actually
    // commanded to, PWM rounding included.
    const ServoPwmArray standby = limits.anglesToPwm(limits.defaultAngles());
    JointAngleArray standing{};
    for (int ch = 0; ch < kServoCount; ++ch)
        standing[ch] = limits.pwmToAngle(ch, standby[ch]);
    model.placeStanding(m_engine.get(), m_data.get(), standing);
    // The servos have long reached standby when the simulation starts.
    command(standby);
    m_servos.step(60.0);
    // Set after the servo step, so setpoints() reports the standing pose before the first engine
    // step.
    m_setpoint = standing;
}

PhysicsRobot::~PhysicsRobot() = default;

bool PhysicsRobot::apply(const RobotProtocol::Message& message)
{
    return m_servos.apply(message);
}

void PhysicsRobot::command(const ServoPwmArray& pwm)
{
    RobotProtocol::Message message;
    message.type = RobotProtocol::SetPwm;
    message.servos.pwm = pwm;
    message.servos.valid.fill(true);
    m_servos.apply(message);
}

double PhysicsRobot::timestepSeconds() const
{
    return m_engine->opt.timestep;
}

void PhysicsRobot::drive()
{
    const ServoClass& servo = m_model.settings().servo;
    // The servo model moves by exactly one engine timestep, keeping both clocks in lockstep.
    m_servos.step(m_engine->opt.timestep);
    for (int ch = 0; ch < kServoCount; ++ch) {
        const int act = m_model.actuator(ch);
        if (act < 0)
            continue;
        const int dof = m_model.dofAddress(ch);
        m_setpoint[ch] = angleAt(m_calibration[ch], m_servos.position(ch));
        // A channel with an actuator is taken to have a qpos address as well.
        const double error = m_setpoint[ch] - m_data->qpos[m_model.qposAddress(ch)];
        // A relaxed servo drives nothing; only its motor's back-EMF brakes the joint.
        const double share =
            m_servos.isRelaxed(ch) ? 0.0 : std::clamp(error / servo.fullDriveErrorRad, -1.0, 1.0);
        // Example: fullDriveErrorRad 0.1 and an error of 0.05 rad give share 0.5, half the stall
        // torque; an error of 0.3 rad clamps to 1 and marks the loop at its limit.
        m_data->ctrl[act] = share * m_stallTorqueNm;
        m_atLimit[ch] = std::fabs(share) >= 1.0;
        // The reported torque subtracts the joint's damping times its velocity, the back-EMF
        // braking; for a relaxed servo only that term remains.
        m_torque[ch] = m_data->ctrl[act] - m_engine->dof_damping[dof] * m_data->qvel[dof];
    }
}

bool PhysicsRobot::step()
{
    // Once unstable, the robot never steps again; every later call returns false.
    if (!m_stable)
        return false;
    drive();
    mj_step(m_engine.get(), m_data.get());
    m_stable = m_data->warning[mjWARN_BADQACC].number == 0;
    return m_stable;
}

bool PhysicsRobot::advance(double seconds)
{
    const double dt = m_engine->opt.timestep;
    // Negative durations add nothing. Example: timestep 0.002 s and advance(0.005) run two steps
    // and carry 0.001 s; a following advance(0.001) then runs one more.
    m_carrySeconds += std::max(0.0, seconds);
    for (; m_carrySeconds >= dt; m_carrySeconds -= dt)
        if (!step())
            return false;
    return m_stable;
}

JointAngleArray PhysicsRobot::angles() const
{
    JointAngleArray out{};
    for (int ch = 0; ch < kServoCount; ++ch)
        if (m_model.qposAddress(ch) >= 0)
            out[ch] = m_data->qpos[m_model.qposAddress(ch)];
    return out;
}

JointAngleArray PhysicsRobot::velocities() const
{
    JointAngleArray out{};
    for (int ch = 0; ch < kServoCount; ++ch)
        if (m_model.dofAddress(ch) >= 0)
            out[ch] = m_data->qvel[m_model.dofAddress(ch)];
    return out;
}

ServoPwmArray PhysicsRobot::positions() const
{
    return m_model.limits().anglesToPwm(angles());
}

std::array<double, 3> PhysicsRobot::torsoPosition() const
{
    // The first seven qpos entries are read as the torso's free joint, position then w, x, y, z,
    // so that joint must come first in the model.
    return {m_data->qpos[0], m_data->qpos[1], m_data->qpos[2]};
}

std::array<double, 4> PhysicsRobot::torsoOrientation() const
{
    return {m_data->qpos[3], m_data->qpos[4], m_data->qpos[5], m_data->qpos[6]};
}

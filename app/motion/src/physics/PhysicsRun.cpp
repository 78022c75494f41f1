#include "physics/PhysicsRun.h"

#include "link/ServoSimulation.h"
#include "physics/PhysicsModel.h"
#include "physics/RunMetrics.h"
#include "robot/Angles.h"
#include "robot/RobotModel.h"
#include "robot/UrdfLimits.h"

#include <mujoco/mujoco.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

struct DataDeleter
{
    void operator()(mjData* data) const { mj_deleteData(data); }
};
using EngineData = std::unique_ptr<mjData, DataDeleter>;

RobotProtocol::Message setPwm(const ServoPwmArray& pwm)
{
    RobotProtocol::Message message;
    message.type = RobotProtocol::SetPwm;
    message.servos.pwm = pwm;
    message.servos.valid.fill(true);
    return message;
}

// A servo position between whole PWM units, as an angle within the joint's range.
double angleAt(const UrdfLimits::ChannelCalibration& cal, double pwm)
{
    const double angle = (pwm - cal.center) * cal.radPerPwm * cal.sign;
    return std::clamp(angle, std::min(cal.lower, cal.upper), std::max(cal.lower, cal.upper));
}

JointAngleArray anglesOf(const UrdfLimits& limits, const ServoPwmArray& pwm)
{
    JointAngleArray angles{};
    for (int ch = 0; ch < kServoCount; ++ch)
        angles[ch] = limits.pwmToAngle(ch, pwm[ch]);
    return angles;
}

PhysicsReport::Direction fallDirection(const mjData* data, int torso)
{
    const mjtNum* r = data->xmat + 9 * torso;
    // The torso's up axis leans the way the robot falls; read it in the robot's heading.
    const double yaw = std::atan2(r[3], r[0]);
    const double forward = std::cos(yaw) * r[2] + std::sin(yaw) * r[5];
    const double left = -std::sin(yaw) * r[2] + std::cos(yaw) * r[5];
    if (std::fabs(forward) >= std::fabs(left))
        return forward >= 0 ? PhysicsReport::Direction::Forward
                            : PhysicsReport::Direction::Backward;
    return left >= 0 ? PhysicsReport::Direction::Left : PhysicsReport::Direction::Right;
}

class Simulation
{
public:
    Simulation(const PhysicsModel& model, const ModelVariant& variant,
               const PhysicsRun::Input& input, std::vector<PhysicsTraceSample>* trace)
        : m_trace(trace), m_model(model), m_limits(model.limits()), m_input(input),
          m_engine(model.modelFor(variant)), m_data(mj_makeData(m_engine.get())),
          m_servos(ServoSimulation::fromModel(model.limits(), model.robot())),
          m_metrics(model, m_engine.get(), input.cycleS, input.playedS)
    {
        const ServoPwmArray standby = m_limits.anglesToPwm(m_limits.defaultAngles());
        m_model.placeStanding(m_engine.get(), m_data.get(), anglesOf(m_limits, standby));
        // The servos have long reached standby when the preview starts.
        m_servos.apply(setPwm(standby));
        m_servos.step(60.0);
        m_drive.commanded = anglesOf(m_limits, standby);
        m_drive.stallTorqueNm = model.settings().servo.stallTorqueNm * variant.stallTorqueScale;
        m_standingHeight = torsoHeight();
        for (int ch = 0; ch < kServoCount; ++ch)
            m_calibration[ch] = m_limits.getCalibration(ch);
    }

    bool run(PhysicsReport::Run& out, std::string* error)
    {
        const double dt = m_engine->opt.timestep;
        const auto& frames = *m_input.frames;
        const double endS =
            (frames.empty() ? 0.0 : frames.back().timeMs / 1000.0) + PhysicsRun::kRestS;
        const long steps = long(std::ceil((endS + PhysicsRun::kSettleS) / dt));
        std::size_t next = 0;
        for (long step = 1; step <= steps; ++step) {
            const double timeS = step * dt - PhysicsRun::kSettleS;
            for (; next < frames.size() && frames[next].timeMs / 1000.0 <= timeS; ++next) {
                m_servos.apply(setPwm(frames[next].pwm));
                m_drive.commanded = anglesOf(m_limits, frames[next].pwm);
            }
            drive(dt);
            mj_step(m_engine.get(), m_data.get());
            if (m_data->warning[mjWARN_BADQACC].number > 0) {
                *error = "the simulation became numerically unstable";
                return false;
            }
            m_metrics.observe(m_data.get(), timeS, m_drive);
            keepTrace(timeS);
            out.simulatedS = timeS;
            if (fallen(timeS, out))
                break;
            if (step % 50 == 0 && !report(double(step) / steps))
                return false;
        }
        m_metrics.finish(m_data.get(), out);
        return true;
    }

private:
    void drive(double dt)
    {
        m_servos.step(dt);
        const ServoClass& servo = m_model.settings().servo;
        for (int ch = 0; ch < kServoCount; ++ch) {
            const int act = m_model.actuator(ch);
            if (act < 0)
                continue;
            const double setpoint = angleAt(m_calibration[ch], m_servos.position(ch));
            const double error = setpoint - m_data->qpos[m_model.qposAddress(ch)];
            const double share = std::clamp(error / servo.fullDriveErrorRad, -1.0, 1.0);
            m_data->ctrl[act] = share * m_drive.stallTorqueNm;
            m_drive.atLimit[ch] = std::fabs(share) >= 1.0;
            m_setpoint[ch] = setpoint;
            const int dof = m_model.dofAddress(ch);
            m_drive.torqueNm[ch] =
                m_data->ctrl[act] - m_engine->dof_damping[dof] * m_data->qvel[dof];
        }
    }

    double torsoHeight() const { return m_data->xpos[3 * m_model.torsoBody() + 2]; }

    bool fallen(double timeS, PhysicsReport::Run& out)
    {
        if (out.falls)
            return timeS >= out.fallTimeS + (m_input.keepTrace ? PhysicsRun::kRestS : 0.0);
        const double upright = m_data->xmat[9 * m_model.torsoBody() + 8];
        if (upright > std::cos(degToRad(PhysicsRun::kFallTiltDeg)) &&
            torsoHeight() > 0.5 * m_standingHeight)
            return false;
        out.falls = true;
        out.fallTimeS = std::max(0.0, timeS);
        out.fallDirection = fallDirection(m_data.get(), m_model.torsoBody());
        return !m_input.keepTrace;
    }

    void keepTrace(double timeS)
    {
        if (!m_input.keepTrace || timeS < m_nextTraceS)
            return;
        m_nextTraceS = timeS + PhysicsRun::kTraceIntervalS - 1e-9;
        PhysicsTraceSample sample;
        sample.timeS = timeS;
        std::copy(m_data->qpos, m_data->qpos + 3, sample.torsoPosition.begin());
        std::copy(m_data->qpos + 3, m_data->qpos + 7, sample.torsoOrientation.begin());
        sample.setpoint = m_setpoint;
        sample.torqueNm = m_drive.torqueNm;
        for (int ch = 0; ch < kServoCount; ++ch) {
            if (m_model.qposAddress(ch) < 0)
                continue;
            sample.angles[ch] = m_data->qpos[m_model.qposAddress(ch)];
            sample.velocity[ch] = m_data->qvel[m_model.dofAddress(ch)];
        }
        m_trace->push_back(sample);
    }

    bool report(double done)
    {
        if (m_input.cancel && m_input.cancel->load(std::memory_order_relaxed))
            return false;
        if (m_input.progress)
            m_input.progress(done);
        return true;
    }

    std::vector<PhysicsTraceSample>* m_trace;
    const PhysicsModel& m_model;
    const UrdfLimits& m_limits;
    const PhysicsRun::Input& m_input;
    PhysicsModel::EngineModel m_engine;
    EngineData m_data;
    ServoSimulation m_servos;
    RunMetrics m_metrics;
    RunMetrics::Drive m_drive;
    JointAngleArray m_setpoint{};
    std::array<UrdfLimits::ChannelCalibration, kServoCount> m_calibration;
    double m_standingHeight = 0.0;
    double m_nextTraceS = -PhysicsRun::kSettleS;
};

} // namespace

bool PhysicsRun::simulate(const PhysicsModel& model, const ModelVariant& variant,
                          const Input& input, PhysicsReport::Run& run, std::string* error)
{
    run.variant = variant;
    Simulation simulation(model, variant, input, &run.trace);
    std::string ignored;
    return simulation.run(run, error ? error : &ignored);
}

/*
 * Drives one PhysicsRobot through the player's frames and fills one report run. Simulation builds
 * the robot, already standing in standby, and a RunMetrics collector, then run() steps the engine
 * from kSettleS before "play" until kRestS after the last frame. On each step it sends every frame
 * whose time has come, steps the engine, feeds the metrics and trace, and tests for a fall; every
 * 50 steps it polls cancel and reports progress. simulate() is the entry point: it records the
 * variant and routes the trace into the run.
 */
#include "physics/PhysicsRun.h"

#include "physics/PhysicsModel.h"
#include "physics/PhysicsRobot.h"
#include "physics/RunMetrics.h"
#include "robot/Angles.h"
#include "robot/JointCalibration.h"

#include <mujoco/mujoco.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Commanded angles come from the PWM frames, so they carry the rounding the servos actually
// receive.
JointAngleArray anglesOf(const JointCalibration& limits, const ServoPwmArray& pwm)
{
    JointAngleArray angles{};
    for (int ch = 0; ch < kServoCount; ++ch)
        angles[ch] = limits.pwmToAngle(ch, pwm[ch]);
    return angles;
}

// Rotation matrices are row-major: r[0] and r[3] are the world x and y of the torso's x axis (its
// heading); r[2] and r[5] those of its up axis. The lean is projected onto the heading and its
// perpendicular, and the larger part wins, ties going forward or backward. Example: heading 0 and
// r[2] = 0.7, r[5] = 0.1 give forward 0.7, left 0.1, so Forward.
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
        : m_trace(trace), m_model(model), m_input(input), m_robot(model, variant),
          m_metrics(model, m_robot.engine(), input.cycleS, input.playedS)
    {
        const JointCalibration& limits = model.limits();
        // Starts at the standby angles the robot holds, so samples before the first frame compare
        // against standby.
        m_drive.commanded = anglesOf(limits, limits.anglesToPwm(limits.defaultAngles()));
        m_drive.stallTorqueNm = m_robot.stallTorqueNm();
        // Read after the robot is placed and before any step; the fall test compares against half
        // of it.
        m_standingHeight = torsoHeight();
    }

    bool run(PhysicsReport::Run& out, std::string* error)
    {
        const double dt = m_robot.timestepSeconds();
        const auto& frames = *m_input.frames;
        // An empty frame list still simulates settling plus rest. Example: last frame at 3000 ms,
        // dt 0.002 s: endS is 4.0 s and steps = ceil(4.5 / 0.002) = 2250.
        const double endS =
            (frames.empty() ? 0.0 : frames.back().timeMs / 1000.0) + PhysicsRun::kRestS;
        const long steps = long(std::ceil((endS + PhysicsRun::kSettleS) / dt));
        std::size_t next = 0;
        for (long step = 1; step <= steps; ++step) {
            // Time runs from dt - kSettleS; with dt 0.002 s, step 250 is time 0. Several frames
            // due by the same step are all sent, and the last one decides the command.
            const double timeS = step * dt - PhysicsRun::kSettleS;
            for (; next < frames.size() && frames[next].timeMs / 1000.0 <= timeS; ++next) {
                m_robot.command(frames[next].pwm);
                m_drive.commanded = anglesOf(m_model.limits(), frames[next].pwm);
            }
            // error is never null here: simulate() passes a local string when the caller gives
            // none.
            if (!m_robot.step()) {
                *error = "the simulation became numerically unstable";
                return false;
            }
            m_drive.torqueNm = m_robot.torqueNm();
            m_drive.atLimit = m_robot.atTorqueLimit();
            m_metrics.observe(m_robot.data(), timeS, m_drive);
            keepTrace(timeS);
            out.simulatedS = timeS;
            // Breaking still reaches finish(), so a fallen run still gets its cycles and joints; a
            // cancel returns before it.
            if (fallen(timeS, out))
                break;
            if (step % 50 == 0 && !report(double(step) / steps))
                return false;
        }
        m_metrics.finish(m_robot.data(), out);
        return true;
    }

private:
    double torsoHeight() const { return m_robot.torsoPosition()[2]; }

    bool fallen(double timeS, PhysicsReport::Run& out)
    {
        // Once a fall is recorded, a traced run goes on kRestS longer for replay; an untraced one
        // already stopped on the step the fall was found.
        if (out.falls)
            return timeS >= out.fallTimeS + (m_input.keepTrace ? PhysicsRun::kRestS : 0.0);
        // Element 8 is the cosine between the torso's up axis and world up; at 45 degrees the
        // limit is about 0.707. Either too much tilt or sinking below half the standing height
        // counts as a fall.
        const double upright = m_robot.data()->xmat[9 * m_model.torsoBody() + 8];
        if (upright > std::cos(degToRad(PhysicsRun::kFallTiltDeg)) &&
            torsoHeight() > 0.5 * m_standingHeight)
            return false;
        out.falls = true;
        // A fall while still settling is reported at time 0.
        out.fallTimeS = std::max(0.0, timeS);
        out.fallDirection = fallDirection(m_robot.data(), m_model.torsoBody());
        return !m_input.keepTrace;
    }

    void keepTrace(double timeS)
    {
        if (!m_input.keepTrace || timeS < m_nextTraceS)
            return;
        // The 1e-9 margin keeps rounding in step * dt from skipping a sample; with dt 0.002 s this
        // keeps one sample every five steps, settling included.
        m_nextTraceS = timeS + PhysicsRun::kTraceIntervalS - 1e-9;
        PhysicsTraceSample sample;
        sample.timeS = timeS;
        sample.torsoPosition = m_robot.torsoPosition();
        sample.torsoOrientation = m_robot.torsoOrientation();
        sample.setpoint = m_robot.setpoints();
        sample.torqueNm = m_robot.torqueNm();
        sample.angles = m_robot.angles();
        sample.velocity = m_robot.velocities();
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
    const PhysicsRun::Input& m_input;
    PhysicsRobot m_robot;
    RunMetrics m_metrics;
    RunMetrics::Drive m_drive;
    double m_standingHeight = 0.0;
    double m_nextTraceS = -PhysicsRun::kSettleS;
};

} // namespace

bool PhysicsRun::simulate(const PhysicsModel& model, const ModelVariant& variant,
                          const Input& input, PhysicsReport::Run& run, std::string* error)
{
    run.variant = variant;
    Simulation simulation(model, variant, input, &run.trace);
    // Absorbs the message when the caller passes no error string.
    std::string ignored;
    return simulation.run(run, error ? error : &ignored);
}

/*
 * Builds the physics model from the robot, its calibration and the servo class, and runs it on one
 * lowered-priority worker thread per simulation. Each run is stamped with a generation number.
 * join() cancels and waits for the current worker and raises the generation, so results already
 * queued to the GUI thread are dropped. Rebuilding, a new run and destruction all go through
 * join() first. A single-shot timer gathers edits and simulates the last edited motion once they
 * pause.
 */
#include "views/PhysicsController.h"

#include "robot/ThreadHandOff.h"

#include "physics/MjcfWriter.h"
#include "physics/PhysicsModel.h"

#include <algorithm>
#include <cmath>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int kWorkerNice = 10;

} // namespace

PhysicsController::PhysicsController(QObject* parent) : QObject(parent)
{
    m_options.keepTrace = true;
    m_rerunTimer.setSingleShot(true);
    m_rerunTimer.setInterval(kRerunDelayMs);
    // Runs the motion last given to motionEdited(), kRerunDelayMs after the latest edit.
    connect(&m_rerunTimer, &QTimer::timeout, this, [this] { simulate(m_pending); });
}

PhysicsController::~PhysicsController()
{
    join();
}

bool PhysicsController::setRobot(std::shared_ptr<const RobotModel> robot,
                                 const JointCalibration& limits, QString* error)
{
    m_robot = std::move(robot);
    // Only the calibration's address is kept, so the calibration must stay alive for as long as
    // this controller can rebuild.
    m_limits = &limits;
    return rebuild(error);
}

bool PhysicsController::setServoClass(const ServoClass& servo, QString* error)
{
    m_servo = servo;
    return rebuild(error);
}

bool PhysicsController::rebuild(QString* error)
{
    join();
    m_model.reset();
    if (!m_robot || !m_limits) {
        *error = QStringLiteral("no robot model is loaded");
        return false;
    }
    MjcfWriter::Settings settings;
    settings.servo = m_servo;
    std::string reason;
    m_model = PhysicsModel::build(m_robot, *m_limits, settings, &reason);
    if (!m_model)
        *error = QString::fromStdString(reason);
    return m_model != nullptr;
}

void PhysicsController::simulate(const MotionSequence& motion)
{
    join();
    m_rerunTimer.stop();
    // The generation is raised even when there is no model, so any report still queued from an
    // earlier run is dropped.
    const int generation = ++m_generation;
    if (!m_model) {
        PhysicsReport refused;
        refused.error = "the robot cannot be simulated";
        m_last = refused;
        emit finished(m_last);
        return;
    }
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    m_running = true;
    emit started();
    // The worker owns copies of everything it reads; it reaches the window only through
    // queued calls, which Qt drops once this object is gone.
    m_worker = std::thread(
        [this, generation, motion, model = m_model, options = m_options, cancel = m_cancel] {
            // Below the window's priority (the variants' threads inherit it), so a run that
            // keeps every core busy does not make the window wait for a core.
            setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kWorkerNice);
            auto lastShown = std::make_shared<int>(-1);
            const PhysicsReport report = PhysicsAnalysis(model).run(
                motion, options, cancel.get(), [this, generation, lastShown](double share) {
                    const int percent = int(std::floor(share * 100.0));
                    // Progress is posted at most once per whole percent; the counter is shared
                    // only by this run's callbacks.
                    if (percent == *lastShown)
                        return;
                    *lastShown = percent;
                    ThreadHandOff::post(this, [this, generation, share] {
                        // Progress from a run that has since been replaced or stopped by join() is
                        // dropped.
                        if (generation == m_generation)
                            emit progressed(share);
                    });
                });
            ThreadHandOff::post(this, [this, generation, report] {
                if (generation != m_generation)
                    return;
                m_running = false;
                m_last = report;
                emit finished(m_last);
            });
        });
}

std::optional<PhysicsTraceSample> PhysicsController::replaySampleAt(int timeMs) const
{
    const PhysicsReport::Run* nominal = m_last.nominal();
    if (!nominal || nominal->trace.empty())
        return std::nullopt;
    const auto& trace = nominal->trace;
    const double timeS = timeMs / 1000.0;
    const auto after = std::upper_bound(
        trace.begin(), trace.end(), timeS,
        [](double t, const PhysicsTraceSample& sample) { return t < sample.timeS; });
    // Example: with samples at 0, 0.01 and 0.02 s, timeMs 15 gives the 0.01 s sample. A time
    // before the first sample gives the first, and a time after the last gives the last.
    return after == trace.begin() ? trace.front() : *(after - 1);
}

RigidTransform PhysicsController::torsoPlacement(const PhysicsTraceSample& sample)
{
    const auto& q = sample.torsoOrientation;
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    RigidTransform placement;
    // This is the rotation matrix of the unit quaternion stored w first; (1, 0, 0, 0) yields the
    // identity.
    placement.r = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                   2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                   2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
    placement.t = {sample.torsoPosition[0], sample.torsoPosition[1], sample.torsoPosition[2]};
    return placement;
}

void PhysicsController::cancel()
{
    m_rerunTimer.stop();
    // The run stops when the engine next checks the flag, and its report is still delivered
    // because the generation is unchanged.
    if (m_cancel)
        m_cancel->store(true);
}

void PhysicsController::setRerunAfterEdits(bool on)
{
    m_rerun = on;
    if (!on)
        m_rerunTimer.stop();
}

void PhysicsController::motionEdited(const MotionSequence& motion)
{
    if (!m_rerun)
        return;
    m_pending = motion;
    m_rerunTimer.start();
}

// A run still going is cancelled; its report, already queued or not, is dropped.
void PhysicsController::join()
{
    if (m_cancel)
        m_cancel->store(true);
    if (m_worker.joinable())
        m_worker.join();
    if (m_running) {
        m_running = false;
        ++m_generation;
    }
}

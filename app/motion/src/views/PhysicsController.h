#pragma once

#include "motion/MotionSequence.h"
#include "physics/PhysicsAnalysis.h"
#include "physics/PhysicsReport.h"
#include "physics/ServoClass.h"
#include "robot/RigidTransform.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

class PhysicsModel;
class RobotModel;
class JointCalibration;

// Runs the physics preview of the edited motion on a worker thread, so the window never
// waits for the engine: one run at a time (a new one cancels the last), progress and the
// report delivered on the GUI thread, and, when asked, a new run a moment after each edit.
class PhysicsController : public QObject
{
    Q_OBJECT

public:
    // Edits closer together than this start one run, after the last of them.
    static constexpr int kRerunDelayMs = 800;

    explicit PhysicsController(QObject* parent = nullptr);
    ~PhysicsController() override;

    // False, with the engine's reason, when the robot cannot be simulated.
    bool setRobot(std::shared_ptr<const RobotModel> robot, const JointCalibration& limits,
                  QString* error);
    bool setServoClass(const ServoClass& servo, QString* error);
    const ServoClass& servoClass() const { return m_servo; }
    void setCycles(int cycles) { m_options.cycles = cycles; }
    int cycles() const { return m_options.cycles; }
    void setTxRateHz(int rateHz) { m_options.txRateHz = rateHz; }

    bool isReady() const { return m_model != nullptr; }
    bool isRunning() const { return m_running; }
    const PhysicsReport& lastReport() const { return m_last; }

    // The last run's robot at a time after play (its last sample past the end), for
    // replaying it in the 3D view; nothing without a trace.
    std::optional<PhysicsTraceSample> replaySampleAt(int timeMs) const;
    // Where that sample's torso is: world frame, the floor at z = 0.
    static RigidTransform torsoPlacement(const PhysicsTraceSample& sample);

    void simulate(const MotionSequence& motion);
    void cancel();
    // With it on, motionEdited() schedules a run of the motion it is given.
    void setRerunAfterEdits(bool on);
    bool rerunAfterEdits() const { return m_rerun; }
    void motionEdited(const MotionSequence& motion);

signals:
    void started();
    void progressed(double share);
    void finished(const PhysicsReport& report);

private:
    void join();
    bool rebuild(QString* error);

    std::shared_ptr<const RobotModel> m_robot;
    const JointCalibration* m_limits = nullptr;
    ServoClass m_servo = ServoClass::microServo();
    std::shared_ptr<const PhysicsModel> m_model;
    PhysicsAnalysis::Options m_options;
    std::thread m_worker;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    // Results of a run that has since been replaced are dropped.
    int m_generation = 0;
    bool m_running = false;
    bool m_rerun = false;
    MotionSequence m_pending;
    QTimer m_rerunTimer;
    PhysicsReport m_last;
};

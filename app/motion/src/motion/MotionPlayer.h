#pragma once

#include "motion/MotionSequence.h"
#include "robot/RobotTypes.h"

#include <QObject>

#include <functional>

class RobotLink;
class QTimer;

// Plays a MotionSequence on a fixed 20 ms tick, streams the pose to the robot at a
// limited rate while sync is on, and blends back to standby when playback ends.
// GUI thread only. The link is borrowed, never owned.
class MotionPlayer : public QObject
{
    Q_OBJECT

public:
    // Monotonic milliseconds; the default reads a steady clock. Tests may install
    // their own so that the transmit throttle sees exact tick spacing.
    using Clock = std::function<qint64()>;

    static constexpr int kTickMs = 20;
    static constexpr int kBlendSteps = 15;

    explicit MotionPlayer(QObject* parent = nullptr);
    ~MotionPlayer() override;

    void setRobotLink(RobotLink* link) { m_link = link; }
    void setMotion(const MotionSequence& sequence, bool resetPlayhead);

    void play();
    void pause();
    void stop(bool blend);
    // Emergency stop: playback and any blend end where they stand and nothing more is
    // sent; playbackStopped follows when something was running.
    void halt();
    void seek(int timeMs, bool transmit);

    void setCurrentJointAngle(int channel, double angle, int pwm);
    void setCurrentPose(const JointAngleArray& angles, const ServoPwmArray& pwm);

    void setLoop(bool loop) { m_loop = loop; }
    bool loop() const { return m_loop; }
    void setSyncToRobot(bool sync) { m_syncToRobot = sync; }
    bool syncToRobot() const { return m_syncToRobot; }
    // A rate below 1 Hz would divide by zero in the throttle; it is raised to 1.
    void setTxRateHz(int hz);
    int txRateHz() const { return m_txRateHz; }

    const JointAngleArray& currentAngles() const { return m_currentAngles; }
    const ServoPwmArray& currentPwm() const { return m_currentPwm; }
    int currentTimeMs() const { return m_currentTimeMs; }
    const MotionSequence& sequence() const { return m_sequence; }
    const JointAngleArray& blendTo() const { return m_blendTo; }
    bool isPlaying() const { return m_playing; }
    bool isBlending() const { return m_blending; }

    void setClock(Clock clock);

signals:
    void playheadChanged(int timeMs);
    void playbackStarted();
    void playbackPaused();
    void playbackStopped();
    void poseUpdated(const JointAngleArray& angles, const ServoPwmArray& pwm);

private slots:
    void onTick();

private:
    void evaluateCurrentTime();
    void transmitPose();
    void throttledTransmit();
    // Where playback comes to rest, the robot gets the pose the window shows, not the
    // last one the throttle let through.
    void transmitRestingPose();
    void startBlendToStandby();
    void blendTick();
    void startPlayback();

    MotionSequence m_sequence;
    RobotLink* m_link = nullptr;
    QTimer* m_timer = nullptr;
    bool m_playing = false;
    bool m_loop = true;
    bool m_syncToRobot = false;
    int m_currentTimeMs = 0;
    int m_txRateHz = 20;
    Clock m_clock;
    bool m_txClockValid = false;
    qint64 m_lastTxMs = 0;
    JointAngleArray m_currentAngles{};
    ServoPwmArray m_currentPwm{};
    bool m_blending = false;
    int m_blendStep = 0;
    JointAngleArray m_blendFrom{};
    JointAngleArray m_blendTo{};
};

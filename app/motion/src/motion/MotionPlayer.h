#pragma once

#include "motion/MotionSequence.h"
#include "robot/RobotTypes.h"

#include <QObject>

#include <functional>

class RobotLink;
class QTimer;

// Plays a MotionSequence in real time: a 20 ms tick reads a monotonic clock, so the
// playhead keeps pace however late the ticks come. While sync is on it streams the pose
// to the robot on the frame schedule of the transmit rate, at most one frame per tick,
// and blends back to standby when playback ends. GUI thread only. The link is borrowed,
// never owned.
class MotionPlayer : public QObject
{
    Q_OBJECT

public:
    // Monotonic milliseconds; the default reads a steady clock. Playhead and transmit
    // schedule both follow it; tests install their own before playback.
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
    // Playback goes on from timeMs at the next tick, for a playhead that follows another
    // clock (the music); nothing is sent or shown before then.
    void alignPlayhead(int timeMs);

    // While a pose is held (a captured pose not yet stored), seeking and a new motion move
    // the playhead but keep the pose, and send nothing; playback still plays the motion.
    void setPoseHeld(bool held) { m_poseHeld = held; }
    bool isPoseHeld() const { return m_poseHeld; }

    void setCurrentJointAngle(int channel, double angle, int pwm);
    void setCurrentPose(const JointAngleArray& angles, const ServoPwmArray& pwm);

    void setLoop(bool loop) { m_loop = loop; }
    bool loop() const { return m_loop; }
    void setSyncToRobot(bool sync) { m_syncToRobot = sync; }
    bool syncToRobot() const { return m_syncToRobot; }
    // A rate below 1 Hz would divide by zero in the schedule; it is raised to 1. A new rate
    // starts a new schedule, one frame period from now.
    void setTxRateHz(int hz);
    int txRateHz() const { return m_txRateHz; }
    // While playing, the stream runs this far ahead of the playhead so that the robot, which
    // follows its commands late, moves in step with the window and the music. Rests, seeks
    // and blends send the pose shown. Kept within 0..kMaxStreamLeadMs.
    static constexpr int kMaxStreamLeadMs = 500;
    void setStreamLeadMs(int leadMs);
    int streamLeadMs() const { return m_streamLeadMs; }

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
    // Playback continues from the current playhead at this reading of the clock.
    void anchorPlayhead(qint64 nowMs);
    bool transmitPose();
    // The pose the stream sends while playing: the playhead's, streamLeadMs ahead.
    void transmitLeadingPose();
    // The next scheduled frame is one period after nowMs.
    void restartTransmitSchedule(qint64 nowMs);
    // Sends when a scheduled frame is due; frames missed by a late tick are dropped.
    void throttledTransmit(qint64 nowMs);
    // Where playback comes to rest, the robot gets the pose the window shows, not the
    // last one the throttle let through.
    void transmitRestingPose();
    void startBlendToStandby();
    void blendTick(qint64 nowMs);
    void startPlayback();

    MotionSequence m_sequence;
    RobotLink* m_link = nullptr;
    QTimer* m_timer = nullptr;
    bool m_playing = false;
    bool m_loop = true;
    bool m_syncToRobot = false;
    bool m_poseHeld = false;
    int m_currentTimeMs = 0;
    int m_txRateHz;
    int m_streamLeadMs = 0;
    Clock m_clock;
    qint64 m_anchorClockMs = 0;
    qint64 m_anchorPlayheadMs = 0;
    qint64 m_txScheduleStartMs = 0;
    long long m_nextTxFrame = 1;
    JointAngleArray m_currentAngles{};
    ServoPwmArray m_currentPwm{};
    bool m_blending = false;
    int m_blendStep = 0;
    JointAngleArray m_blendFrom{};
    JointAngleArray m_blendTo{};
};

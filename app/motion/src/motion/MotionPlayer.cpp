/*
 * Drives playback of a copied MotionSequence from a QTimer tick. Each tick works out the playhead
 * from one clock reading and an anchor pair (clock, playhead), evaluates the pose there and hands
 * it to a throttle that streams frames to the link while sync is on. The anchor pair is set
 * whenever playback starts, seeks or is realigned. Ending a non-looping motion, or a blended stop,
 * turns the same timer into a fixed-step blend toward the calibration's default angles. The
 * playing and blending flags decide what onTick does, so the entry points set them before they
 * touch the timer.
 */
#include "motion/MotionPlayer.h"

#include "link/RobotLink.h"
#include "link/TransmitRate.h"
#include "motion/FrameSchedule.h"
#include "robot/JointCalibration.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

MotionPlayer::Clock steadyClock()
{
    // The timer is held by a shared pointer, so every copy of the returned std::function reads the
    // same started timer, and that timer lives as long as any copy does.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return timer->elapsed(); };
}

} // namespace

MotionPlayer::MotionPlayer(QObject* parent)
    : QObject(parent), m_timer(new QTimer(this)), m_txRateHz(TransmitRate::kDefaultHz),
      m_clock(steadyClock())
{
    // The tick only samples the clock and the playhead comes from elapsed clock time, so the
    // interval sets how often the pose refreshes and how fast a blend runs, not how fast playback
    // runs.
    m_timer->setInterval(kTickMs);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &MotionPlayer::onTick);
    m_currentAngles = JointCalibration::instance()->defaultAngles();
    // blendTo starts at the default pose, so its getter has a value before any blend has run.
    m_blendTo = m_currentAngles;
    m_currentPwm = JointCalibration::instance()->anglesToPwm(m_currentAngles);
}

MotionPlayer::~MotionPlayer()
{
    m_timer->stop();
}

void MotionPlayer::setTxRateHz(int hz)
{
    const int rate = std::max(1, hz);
    // An unchanged rate keeps the running schedule instead of delaying the next frame by a whole
    // period.
    if (rate == m_txRateHz)
        return;
    m_txRateHz = rate;
    restartTransmitSchedule(m_clock());
}

void MotionPlayer::setStreamLeadMs(int leadMs)
{
    m_streamLeadMs = std::clamp(leadMs, 0, kMaxStreamLeadMs);
}

void MotionPlayer::setClock(Clock clock)
{
    // An empty function is replaced by a fresh steady clock, so m_clock can always be called.
    m_clock = clock ? std::move(clock) : steadyClock();
}

void MotionPlayer::setCurrentJointAngle(int channel, double angle, int pwm)
{
    if (channel < 0 || channel >= kServoCount)
        return;
    m_currentAngles[channel] = angle;
    m_currentPwm[channel] = pwm;
}

void MotionPlayer::setCurrentPose(const JointAngleArray& angles, const ServoPwmArray& pwm)
{
    m_currentAngles = angles;
    m_currentPwm = pwm;
}

void MotionPlayer::setMotion(const MotionSequence& sequence, bool resetPlayhead)
{
    const bool wasPlaying = m_playing;
    if (wasPlaying) {
        m_playing = false;
        m_timer->stop();
        emit playbackPaused();
    }
    m_sequence = sequence;
    m_loop = m_sequence.loop;
    m_currentTimeMs =
        resetPlayhead ? 0 : std::clamp(m_currentTimeMs, 0, std::max(0, m_sequence.durationMs));
    evaluateCurrentTime();
    // Resuming re-anchors at the kept playhead, so listeners see playbackPaused and then
    // playbackStarted.
    if (wasPlaying)
        startPlayback();
}

void MotionPlayer::play()
{
    if (m_playing)
        return;
    startPlayback();
}

void MotionPlayer::startPlayback()
{
    // An unfinished blend is abandoned where it stands.
    m_blending = false;
    m_playing = true;
    const qint64 now = m_clock();
    anchorPlayhead(now);
    restartTransmitSchedule(now);
    m_timer->start();
    emit playbackStarted();
}

void MotionPlayer::pause()
{
    if (!m_playing)
        return;
    m_playing = false;
    m_timer->stop();
    transmitRestingPose();
    emit playbackPaused();
}

void MotionPlayer::stop(bool blend)
{
    m_playing = false;
    // Only a playhead past 0 blends; at 0 the stop takes the immediate path below.
    if (blend && m_currentTimeMs > 0) {
        startBlendToStandby();
        return;
    }
    // A stop without blend also ends a blend that is under way.
    m_blending = false;
    m_timer->stop();
    m_currentTimeMs = 0;
    evaluateCurrentTime();
    transmitRestingPose();
    emit playheadChanged(0);
    emit playbackStopped();
}

void MotionPlayer::halt()
{
    // Read before the flags are cleared, so playbackStopped fires only when something was running;
    // no pose is sent.
    const bool running = m_playing || m_blending;
    m_playing = false;
    m_blending = false;
    m_timer->stop();
    if (running)
        emit playbackStopped();
}

void MotionPlayer::seek(int timeMs, bool transmit)
{
    m_blending = false;
    m_currentTimeMs = std::clamp(timeMs, 0, std::max(0, m_sequence.durationMs));
    const qint64 now = m_clock();
    // Anchored even while a pose is held, so that later playback continues from the new time.
    anchorPlayhead(now);
    if (m_poseHeld)
        return;
    evaluateCurrentTime();
    // Unthrottled; the stream then waits a whole period before its next frame.
    if ((transmit || m_syncToRobot) && transmitPose())
        restartTransmitSchedule(now);
}

void MotionPlayer::alignPlayhead(int timeMs)
{
    if (!m_playing)
        return;
    // The next tick reckons its playhead as timeMs plus the time elapsed since this reading;
    // m_currentTimeMs itself is left unchanged.
    m_anchorClockMs = m_clock();
    m_anchorPlayheadMs = timeMs;
}

void MotionPlayer::anchorPlayhead(qint64 nowMs)
{
    m_anchorClockMs = nowMs;
    m_anchorPlayheadMs = m_currentTimeMs;
}

void MotionPlayer::evaluateCurrentTime()
{
    // Only a held pose outside playback is kept; during playback each tick overwrites it with the
    // motion's pose.
    if (m_poseHeld && !m_playing)
        return;
    if (!m_sequence.keyframes.empty()) {
        m_sequence.evaluate(m_currentTimeMs, m_currentAngles, m_currentPwm);
    } else {
        // An empty motion shows the calibration's default angles rather than the centre PWM that
        // evaluate would give.
        m_currentAngles = JointCalibration::instance()->defaultAngles();
        m_currentPwm = JointCalibration::instance()->anglesToPwm(m_currentAngles);
    }
    emit poseUpdated(m_currentAngles, m_currentPwm);
}

bool MotionPlayer::transmitPose()
{
    if (!m_link || !m_link->isConnected())
        return false;
    m_link->sendPwm(m_currentPwm);
    return true;
}

void MotionPlayer::transmitLeadingPose()
{
    const int duration = m_sequence.durationMs;
    if (!m_playing || m_streamLeadMs == 0 || duration <= 0 || m_sequence.keyframes.empty()) {
        transmitPose();
        return;
    }
    if (!m_link || !m_link->isConnected())
        return;
    const qint64 ahead = qint64(m_currentTimeMs) + m_streamLeadMs;
    // Example: playhead 900, lead 200 and duration 1000 give 100 when looping and 1000 otherwise.
    const int leadTime = m_loop ? int(ahead % duration) : int(std::min<qint64>(ahead, duration));
    // Evaluated into locals, so the shown pose in m_currentAngles stays the playhead's own.
    JointAngleArray angles{};
    ServoPwmArray pwm{};
    m_sequence.evaluate(leadTime, angles, pwm);
    m_link->sendPwm(pwm);
}

void MotionPlayer::restartTransmitSchedule(qint64 nowMs)
{
    m_txScheduleStartMs = nowMs;
    m_nextTxFrame = 1;
}

void MotionPlayer::throttledTransmit(qint64 nowMs)
{
    if (!m_syncToRobot)
        return;
    const qint64 elapsed = nowMs - m_txScheduleStartMs;
    if (elapsed < FrameSchedule::frameTimeMs(m_nextTxFrame, m_txRateHz))
        return;
    transmitLeadingPose();
    // The next index comes from the elapsed time rather than an increment, so one send covers
    // however many frames the tick was late by.
    m_nextTxFrame = FrameSchedule::firstFrameAfter(elapsed, m_txRateHz);
}

void MotionPlayer::transmitRestingPose()
{
    if (m_syncToRobot)
        transmitPose();
}

void MotionPlayer::startBlendToStandby()
{
    m_blendFrom = m_currentAngles;
    m_blending = true;
    m_blendStep = 0;
    m_blendTo = JointCalibration::instance()->defaultAngles();
    // During playback the timer is already running; the next tick takes the blend path because
    // onTick checks m_blending first.
    if (m_timer->isActive())
        return;
    restartTransmitSchedule(m_clock());
    m_timer->start();
}

void MotionPlayer::onTick()
{
    const qint64 now = m_clock();
    if (m_blending) {
        blendTick(now);
        return;
    }
    if (!m_playing) {
        m_timer->stop();
        return;
    }
    const int duration = m_sequence.durationMs;
    // A zero or negative duration cannot be used with %, so playback pauses instead.
    if (duration <= 0) {
        m_playing = false;
        m_timer->stop();
        emit playbackPaused();
        return;
    }
    // 64-bit: a duration near INT_MAX must not overflow the playhead.
    const qint64 next = m_anchorPlayheadMs + (now - m_anchorClockMs);
    // Example: anchors at playhead 900 and clock 5000 with now 5250 give 1150; a non-looping
    // motion rests at 1000 and blends, a looping one shows 150.
    if (next >= duration && !m_loop) {
        m_currentTimeMs = duration;
        evaluateCurrentTime();
        emit playheadChanged(duration);
        m_playing = false;
        startBlendToStandby();
        return;
    }
    m_currentTimeMs = int(next % duration);
    evaluateCurrentTime();
    emit playheadChanged(m_currentTimeMs);
    throttledTransmit(now);
}

void MotionPlayer::blendTick(qint64 nowMs)
{
    ++m_blendStep;
    // t grows by 1/kBlendSteps per tick whatever the clock says, so 15 steps take 15 ticks, about
    // 300 ms at 20 ms.
    const double t = std::min(1.0, static_cast<double>(m_blendStep) / kBlendSteps);
    for (int ch = 0; ch < kServoCount; ++ch) {
        const double angle = m_blendFrom[ch] * (1.0 - t) + m_blendTo[ch] * t;
        m_currentAngles[ch] = angle;
        // PWM is derived from each interpolated angle, so the blend moves in a straight line in
        // angle space.
        m_currentPwm[ch] = JointCalibration::instance()->angleToPwm(ch, angle, 0.0);
    }
    emit poseUpdated(m_currentAngles, m_currentPwm);
    if (m_blendStep < kBlendSteps) {
        // Blend frames in between go through the throttle; the final pose is sent without
        // throttling by transmitRestingPose below.
        throttledTransmit(nowMs);
        return;
    }
    m_blending = false;
    m_timer->stop();
    transmitRestingPose();
    m_currentTimeMs = 0;
    emit playheadChanged(0);
    emit playbackStopped();
}

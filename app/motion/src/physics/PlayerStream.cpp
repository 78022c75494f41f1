/*
 * Rebuilds offline the frames the player sends. frames() moves the playhead in kTickMs ticks up to
 * playedMs(), evaluating and limiting the pose each tick through limitedPwm(), and keeps only the
 * ticks the sendDue() throttle lets through. It then blends linearly from the last shown angles to
 * the default angles over kBlendTicks ticks, always sending the final one.
 */
#include "physics/PlayerStream.h"

#include "robot/JointCalibration.h"

#include <algorithm>

bool PlayerStream::sendDue(qint64 nowMs, qint64 lastSentMs, int txRateHz)
{
    // Integer division with the rate raised to at least 1. Example: 20 Hz gives 50 ms; with 20 ms
    // ticks and the last send at 0, the ticks at 60, 120 and 180 ms send.
    return nowMs - lastSentMs >= 1000 / std::max(1, txRateHz);
}

qint64 PlayerStream::playedMs(const MotionSequence& motion, const Settings& settings)
{
    const qint64 duration = std::max(0, motion.durationMs);
    // A negative duration counts as 0; a looping motion plays at least one cycle.
    return motion.loop ? duration * std::max(1, settings.cycles) : duration;
}

ServoPwmArray PlayerStream::limitedPwm(const MotionSequence& motion, const JointCalibration& limits,
                                       qint64 playheadMs, JointAngleArray* angles)
{
    // At least 1 ms keeps the modulo from dividing by zero; a looping playhead wraps, one that
    // does not loop is held at the motion's end.
    const qint64 duration = std::max(1, motion.durationMs);
    const qint64 inMotion = motion.loop ? playheadMs % duration : playheadMs;
    JointAngleArray evaluated{};
    ServoPwmArray pwm{};
    motion.evaluate(int(std::min<qint64>(inMotion, motion.durationMs)), evaluated, pwm);
    for (int ch = 0; ch < kServoCount; ++ch) {
        // The limited angle feeds both the PWM and the angles handed back, so shown and sent poses
        // agree.
        evaluated[ch] = limits.clamp(ch, evaluated[ch], 0.0);
        pwm[ch] = limits.angleToPwm(ch, evaluated[ch], 0.0);
    }
    if (angles)
        *angles = evaluated;
    return pwm;
}

std::vector<PlayerStream::Frame> PlayerStream::frames(const MotionSequence& motion,
                                                      const JointCalibration& limits,
                                                      const Settings& settings)
{
    std::vector<Frame> out;
    const qint64 played = playedMs(motion, settings);
    qint64 lastSent = 0;
    qint64 now = 0;
    JointAngleArray from{};
    // Evaluating at 0 gives the blend a start pose even when nothing plays and the loop below is
    // skipped.
    ServoPwmArray pwm = limitedPwm(motion, limits, 0, &from);
    // Playback: each tick moves the playhead on; the tick that reaches the end shows the
    // last pose without sending it and starts the blend.
    while (played > 0) {
        now += kTickMs;
        pwm = limitedPwm(motion, limits, std::min(now, played), &from);
        // The end tick updates from and pwm but sends nothing.
        if (now >= played)
            break;
        if (sendDue(now, lastSent, settings.txRateHz)) {
            out.push_back({now, pwm});
            lastSent = now;
        }
    }
    const JointAngleArray to = limits.defaultAngles();
    for (int step = 1; step <= kBlendTicks; ++step) {
        now += kTickMs;
        // Example: step 5 of 15 gives t = 1/3, a third of the way from the last pose to standby.
        const double t = double(step) / kBlendTicks;
        for (int ch = 0; ch < kServoCount; ++ch)
            pwm[ch] = limits.angleToPwm(ch, from[ch] * (1.0 - t) + to[ch] * t, 0.0);
        // The last blend tick sends its pose whatever the throttle says: playback rests.
        if (step == kBlendTicks || sendDue(now, lastSent, settings.txRateHz)) {
            out.push_back({now, pwm});
            lastSent = now;
        }
    }
    return out;
}

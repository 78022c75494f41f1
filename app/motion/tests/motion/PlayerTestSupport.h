#pragma once

#include "motion/MotionPlayer.h"
#include "motion/MotionSequence.h"
#include "robot/JointCalibration.h"

#include <QMetaObject>
#include <QString>
#include <QStringList>

// Drives one timer tick without waiting for the event loop.
inline void tickPlayer(MotionPlayer& player, int count = 1)
{
    for (int i = 0; i < count; ++i)
        QMetaObject::invokeMethod(&player, "onTick", Qt::DirectConnection);
}

// A player on a clock that only the test moves; each tick comes at a reading it chooses.
struct ClockedPlayer
{
    ClockedPlayer()
    {
        player.setClock([this] { return now; });
    }
    ClockedPlayer(const ClockedPlayer&) = delete;
    ClockedPlayer& operator=(const ClockedPlayer&) = delete;

    void tickAfter(qint64 gapMs)
    {
        now += gapMs;
        tickPlayer(player);
    }
    // Ticks exactly one timer interval apart.
    void tick(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            tickAfter(MotionPlayer::kTickMs);
    }

    qint64 now = 1000;
    MotionPlayer player;
};

inline JointAngleArray neutralAngles()
{
    JointAngleArray angles{};
    for (int ch = 0; ch < kServoCount; ++ch)
        angles[ch] = JointCalibration::instance()->getLimit(ch).defaultAngle;
    return angles;
}

inline ServoPwmArray pwmOf(const JointAngleArray& angles)
{
    ServoPwmArray pwm{};
    for (int ch = 0; ch < kServoCount; ++ch)
        pwm[ch] = JointCalibration::instance()->angleToPwm(ch, angles[ch], 0.0);
    return pwm;
}

// A two-keyframe linear motion from neutral to a pose where every channel is turned
// by its own amount, so that each tick changes several servo values.
inline MotionSequence rampMotion(int durationMs, bool loop)
{
    MotionSequence seq;
    seq.name = "ramp";
    seq.loop = loop;
    JointAngleArray end{};
    for (int ch = 0; ch < kServoCount; ++ch)
        end[ch] = 0.02 * (ch + 1) * (ch % 2 ? -1.0 : 1.0) * 10.0;
    seq.addKeyframe(0, neutralAngles(), "linear");
    seq.addKeyframe(durationMs, end, "linear");
    seq.durationMs = durationMs;
    return seq;
}

// Records every player signal in emission order.
class SignalLog
{
public:
    explicit SignalLog(MotionPlayer& player)
    {
        QObject::connect(&player, &MotionPlayer::playheadChanged,
                         [this](int t) { events << QStringLiteral("playhead:%1").arg(t); });
        QObject::connect(&player, &MotionPlayer::playbackStarted,
                         [this] { events << QStringLiteral("started"); });
        QObject::connect(&player, &MotionPlayer::playbackPaused,
                         [this] { events << QStringLiteral("paused"); });
        QObject::connect(&player, &MotionPlayer::playbackStopped,
                         [this] { events << QStringLiteral("stopped"); });
        QObject::connect(&player, &MotionPlayer::poseUpdated,
                         [this](const JointAngleArray&, const ServoPwmArray&) {
                             events << QStringLiteral("pose");
                         });
    }
    QStringList events;
};

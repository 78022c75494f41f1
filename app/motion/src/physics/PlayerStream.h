#pragma once

#include "motion/MotionSequence.h"
#include "robot/RobotTypes.h"

#include <vector>

class JointCalibration;

// The frames the motion player sends the robot while it plays a motion once (or a looping
// motion for a number of cycles) and then blends back to standby: its 20 ms ticks, the
// limited pose in whole PWM units, its transmit throttle, the 15-tick blend and the resting
// frame at the end. Times are milliseconds after "play".
class PlayerStream
{
public:
    static constexpr int kTickMs = 20;
    static constexpr int kBlendTicks = 15;

    struct Frame
    {
        qint64 timeMs = 0;
        ServoPwmArray pwm{};
    };

    struct Settings
    {
        int txRateHz = 20;
        // Cycles of a looping motion; a motion that does not loop plays once.
        int cycles = 10;
    };

    // The throttle: a frame goes out on a tick at least 1000/rate ms after the last one.
    static bool sendDue(qint64 nowMs, qint64 lastSentMs, int txRateHz);

    // Every frame sent, in time order. The last is the standby pose at the blend's end.
    static std::vector<Frame> frames(const MotionSequence& motion, const JointCalibration& limits,
                                     const Settings& settings);
    // When the playhead has passed through the motion as often as it will (before the blend).
    static qint64 playedMs(const MotionSequence& motion, const Settings& settings);
    // The pose the player commands at a playhead time: evaluated, limited, in whole PWM
    // units; angles, when given, receives the limited angles the player shows.
    static ServoPwmArray limitedPwm(const MotionSequence& motion, const JointCalibration& limits,
                                    qint64 playheadMs, JointAngleArray* angles = nullptr);
};

// The player's frames worked out by hand: 20 ms ticks, the first at 20 ms after "play", a
// frame when at least 1000/rate ms (integer) passed since the last one or since "play",
// nothing on the tick that reaches the end, then 15 blend ticks, the last always sent.
#include "PhysicsTestSupport.h"

#include "physics/PlayerStream.h"
#include "robot/RobotChannels.h"
#include "robot/JointCalibration.h"

#include <gtest/gtest.h>

namespace {

std::vector<qint64> timesOf(const std::vector<PlayerStream::Frame>& frames)
{
    std::vector<qint64> out;
    for (const auto& f : frames)
        out.push_back(f.timeMs);
    return out;
}

std::vector<qint64> every(qint64 first, qint64 step, qint64 last)
{
    std::vector<qint64> out;
    for (qint64 t = first; t <= last; t += step)
        out.push_back(t);
    return out;
}

std::vector<qint64> concat(std::vector<qint64> a, const std::vector<qint64>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(PlayerStreamTest, FramesFollowTheTicksAndTheThrottle)
{
    const MotionSequence once = holdPose(JointCalibration::instance()->defaultAngles(), 500, 1000);
    MotionSequence looping = once;
    looping.loop = true;
    struct Case
    {
        const char* what;
        const MotionSequence& motion;
        PlayerStream::Settings settings;
        std::vector<qint64> times;
    };
    const Case cases[] = {
        // 50 ms throttle on 20 ms ticks: every third tick. The end (1000) sends nothing; the
        // blend ticks run 1020..1300 and the last one always sends.
        {"20 Hz",
         once,
         {20, 10},
         concat(every(60, 60, 960), concat(every(1020, 60, 1260), {1300}))},
        // 20 ms throttle: every tick but the one that ends playback.
        {"50 Hz", once, {50, 10}, concat(every(20, 20, 980), every(1020, 20, 1300))},
        // 200 ms throttle: the end tick (1000) is skipped, so the blend's first frame is 1020.
        {"5 Hz", once, {5, 10}, concat(every(200, 200, 800), {1020, 1220, 1300})},
        // Three passes of a loop: playback ends at 3000, 80 ms after the last frame.
        {"loop, 3 cycles",
         looping,
         {20, 3},
         concat(every(60, 60, 2940), concat(every(3020, 60, 3260), {3300}))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(timesOf(PlayerStream::frames(c.motion, *JointCalibration::instance(), c.settings)),
                  c.times)
            << c.what;
}

TEST(PlayerStreamTest, FramesCarryTheLimitedPoseAndEndInStandby)
{
    const JointCalibration& limits = *JointCalibration::instance();
    JointAngleArray beyond = limits.defaultAngles();
    beyond[channel::kLeftKneePitch] = 100.0;
    const auto frames = PlayerStream::frames(holdPose(beyond, 100, 1000), limits, {20, 1});
    const JointCalibration::ChannelCalibration cal = limits.getCalibration(channel::kLeftKneePitch);
    const double upper = std::max(cal.lower, cal.upper);
    // Held at 960 ms: the knee at its upper limit, whole PWM units.
    const auto held =
        std::find_if(frames.begin(), frames.end(), [](const auto& f) { return f.timeMs == 960; });
    ASSERT_NE(held, frames.end());
    EXPECT_NEAR(limits.pwmToAngle(channel::kLeftKneePitch, held->pwm[channel::kLeftKneePitch]),
                upper, std::fabs(cal.radPerPwm) / 2 + 1e-12);
    EXPECT_EQ(frames.back().pwm, limits.anglesToPwm(limits.defaultAngles()));
}

TEST(PlayerStreamTest, TheThrottleWaitsAWholeInterval)
{
    EXPECT_FALSE(PlayerStream::sendDue(49, 0, 20));
    EXPECT_TRUE(PlayerStream::sendDue(50, 0, 20));
    // 1000/30 is 33 in whole milliseconds.
    EXPECT_TRUE(PlayerStream::sendDue(33, 0, 30));
    // A rate below 1 Hz counts as 1 Hz.
    EXPECT_FALSE(PlayerStream::sendDue(999, 0, 0));
}

} // namespace

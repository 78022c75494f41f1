// Segments a servo cannot follow, against the shipped URDF (every joint 3.14 rad/s).
#include "ModelFiles.h"

#include "motion/MotionFeasibility.h"
#include "robot/RobotChannels.h"
#include "robot/JointCalibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kLimit = 3.14;

// The left knee from 0 to `angle` between 0 ms and `spanMs`.
MotionSequence kneeMove(double angle, int spanMs, const std::string& easing)
{
    MotionSequence motion;
    JointAngleArray pose{};
    motion.addKeyframe(0, pose, "linear");
    pose[channel::kLeftKneePitch] = angle;
    motion.addKeyframe(spanMs, pose, easing);
    return motion;
}

class MotionFeasibilityTest : public ::testing::Test
{
protected:
    std::shared_ptr<const RobotModel> model = RobotModel::loadShared(
        QString::fromStdString(shippedModelPath("kolvanto.urdf")), *JointCalibration::instance());
    MotionFeasibility feasibility{model};
};

TEST_F(MotionFeasibilityTest, FlagsAKeyframePairFasterThanTheVelocityLimitOnly)
{
    ASSERT_TRUE(model);
    // 1 rad: linear needs 1 rad / span; a cubic curve peaks at three times that.
    const struct
    {
        int spanMs;
        const char* easing;
        double needed;
    } cases[] = {
        {400, "linear", 2.5},       {300, "linear", 1 / 0.3},    {1000, "cubic_in_out", 3.0},
        {900, "cubic_in", 1 / 0.3}, {900, "cubic_out", 1 / 0.3}, {900, "", 1 / 0.3},
        {900, "Linear", 1 / 0.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.spanMs) + " " + c.easing);
        const auto issues = feasibility.check(kneeMove(1.0, c.spanMs, c.easing));
        if (c.needed <= kLimit) {
            EXPECT_TRUE(issues.empty());
            continue;
        }
        ASSERT_EQ(issues.size(), 1u);
        const FeasibilityIssue& issue = issues[0];
        EXPECT_EQ(issue.kind, FeasibilityIssue::Kind::TooFast);
        EXPECT_EQ(issue.channel, channel::kLeftKneePitch);
        EXPECT_EQ(issue.jointName, "left_knee_pitch_joint");
        EXPECT_EQ(issue.fromMs, 0);
        EXPECT_EQ(issue.toMs, c.spanMs);
        EXPECT_EQ(issue.toKeyframe, 1);
        EXPECT_NEAR(issue.needed, c.needed, 1e-9);
        EXPECT_DOUBLE_EQ(issue.available, kLimit);
    }
}

TEST_F(MotionFeasibilityTest, KeyframesAtOneTimeWithDifferentPosesAreAnInstantJump)
{
    MotionSequence motion = kneeMove(0.5, 500, "linear");
    // Files may hold two keyframes at one time; the add operations never make them.
    motion.keyframes.push_back(motion.keyframes.back());
    motion.keyframes.back().angles[channel::kLeftKneePitch] = 0.2;
    const auto issues = feasibility.check(motion);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].fromMs, 500);
    EXPECT_EQ(issues[0].toMs, 500);
    EXPECT_EQ(issues[0].needed, std::numeric_limits<double>::infinity());
}

// Playback holds a loop's last pose until the end and then starts over at the first pose,
// so a loop that does not come back to where it started jumps at the wrap.
TEST_F(MotionFeasibilityTest, ALoopThatDoesNotEndWhereItStartsJumpsAtTheWrap)
{
    const struct
    {
        const char* name;
        bool loop;
        int durationMs;
        bool closed; // a last keyframe back at the starting pose
        bool jumps;
    } cases[] = {
        {"open loop, held to the end", true, 2800, false, true},
        {"open loop, last keyframe at the end", true, 2000, false, true},
        {"open, not looping", false, 2800, false, false},
        {"closed loop", true, 2800, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MotionSequence motion = kneeMove(0.5, 2000, "linear");
        if (c.closed)
            motion.addKeyframe(2600, JointAngleArray{}, "linear");
        motion.durationMs = c.durationMs;
        motion.loop = c.loop;

        JointAngleArray beforeWrap{}, afterWrap{};
        ServoPwmArray pwm{};
        // The end itself still shows the last pose; a loop starts over just after it.
        motion.evaluate(c.durationMs - 1, beforeWrap, pwm);
        motion.evaluate(c.durationMs + 1, afterWrap, pwm);
        const double step =
            std::abs(afterWrap[channel::kLeftKneePitch] - beforeWrap[channel::kLeftKneePitch]);
        EXPECT_EQ(step > 0.1, c.jumps) << "playback across the end: " << step << " rad in 2 ms";

        const auto issues = feasibility.check(motion);
        if (!c.jumps) {
            EXPECT_TRUE(issues.empty());
            continue;
        }
        ASSERT_EQ(issues.size(), 1u);
        const FeasibilityIssue& wrap = issues[0];
        EXPECT_EQ(wrap.kind, FeasibilityIssue::Kind::TooFast);
        EXPECT_EQ(wrap.channel, channel::kLeftKneePitch);
        EXPECT_EQ(wrap.fromKeyframe, 1);
        EXPECT_EQ(wrap.toKeyframe, 0);
        EXPECT_EQ(wrap.fromMs, 2000);
        EXPECT_EQ(wrap.toMs, c.durationMs);
        EXPECT_EQ(wrap.needed, std::numeric_limits<double>::infinity());
    }
}

TEST_F(MotionFeasibilityTest, FlagsKeyframeAnglesPastTheJointLimits)
{
    // Angles handed to addKeyframe are stored unclamped; the left knee stops at 1.5708.
    MotionSequence motion = kneeMove(2.0, 2000, "linear");
    const auto issues = feasibility.check(motion);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].kind, FeasibilityIssue::Kind::OutOfRange);
    EXPECT_EQ(issues[0].fromKeyframe, 1);
    EXPECT_EQ(issues[0].toMs, 2000);
    EXPECT_DOUBLE_EQ(issues[0].needed, 2.0);
    EXPECT_DOUBLE_EQ(issues[0].available, 1.5708);
}

TEST_F(MotionFeasibilityTest, StillAndEmptyMotionsAskNothing)
{
    EXPECT_TRUE(feasibility.check(MotionSequence()).empty());
    EXPECT_TRUE(feasibility.check(MotionSequence::createDefaultStandby()).empty());
    EXPECT_EQ(MotionFeasibility::peakSpeed(0.3, 0.3, 0, "linear"), 0.0);
}

} // namespace

/*
 * Checks MotionSequence against expectations rebuilt here from the shipped channel table: easing
 * curves by name, evaluation at any int time with or without looping, clamping to each channel's
 * joint limits, and inserting, replacing and removing keyframes. An expected pose is built by
 * blending, clamping to the row's lower and upper bounds, then converting to PWM by rounding angle
 * over radPerPwm times sign and adding the centre. Working from the table, and not through the
 * calibration MotionSequence uses, keeps a fault in that conversion from hiding in its own
 * expectation.
 */
#include "ModelFiles.h"
#include "ShippedChannelTable.h"

#include "motion/MotionSequence.h"
#include "robot/JointCalibration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

class MotionSequenceTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(initShippedModel()); }

    const JointCalibration& limits = *JointCalibration::instance();
};

JointAngleArray uniformPose(double angle)
{
    JointAngleArray pose;
    pose.fill(angle);
    return pose;
}

// Pose expected between two angle sets at an eased fraction, computed from the
// published limits rather than through the code under test.
void expectBetween(const JointAngleArray& a, const JointAngleArray& b, double eased,
                   const JointAngleArray& angles, const ServoPwmArray& pwm)
{
    for (const ShippedChannel& row : kShippedChannels) {
        SCOPED_TRACE(row.name);
        const double raw = a[row.channel] + (b[row.channel] - a[row.channel]) * eased;
        // The clamp comes after the eased blend, so a target beyond a limit, such as b at 2.0,
        // sticks at that limit once the raw blend passes it.
        const double clamped = std::max(std::min(raw, row.upper), row.lower);
        EXPECT_NEAR(angles[row.channel], clamped, 1e-12);
        const double steps = clamped / (row.radPerPwm * row.sign);
        EXPECT_EQ(pwm[row.channel], static_cast<int>(std::round(steps)) + row.center);
    }
}

} // namespace

TEST(Easing, Curves)
{
    struct Case
    {
        double t;
        const char* name;
        double expected;
    };
    // Names other than the four known ones fall back to cubic_in_out: "Linear", "" and "linear "
    // give 0.108 at 0.3, which is 4 × 0.3³. Only the exact "linear" gives 0.3. t is clamped to [0,
    // 1] first, so 1.5 gives 1 and -2 gives 0.
    const Case cases[] = {
        {0.5, "cubic_in_out", 0.5},     {0.25, "cubic_in_out", 0.0625},
        {0.75, "cubic_in_out", 0.9375}, {0.5, "cubic_in", 0.125},
        {0.5, "cubic_out", 0.875},      {1.5, "linear", 1.0},
        {0.3, "Linear", 0.108},         {0.3, "", 0.108},
        {0.3, "linear ", 0.108},        {0.3, "linear", 0.3},
        {-0.5, "linear", 0.0},          {-2.0, "cubic_out", 0.0},
        {7.0, "cubic_in", 1.0},         {0.0, "cubic_in_out", 0.0},
        {1.0, "cubic_in_out", 1.0},     {0.2, "cubic_out", 1 - 0.8 * 0.8 * 0.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << c.name << "\" at " << c.t);
        EXPECT_NEAR(MotionSequence::applyEasing(c.t, c.name), c.expected, 1e-12);
    }
}

TEST_F(MotionSequenceTest, EmptySequenceEvaluatesToTheCentres)
{
    MotionSequence seq;
    JointAngleArray angles = uniformPose(9.0);
    ServoPwmArray pwm{};
    // An empty sequence returns false yet still writes both outputs, every shipped channel at its
    // centre and angle 0, replacing the 9.0 put there first.
    EXPECT_FALSE(seq.evaluate(250, angles, pwm));
    for (const ShippedChannel& row : kShippedChannels) {
        EXPECT_EQ(pwm[row.channel], row.center);
        EXPECT_EQ(angles[row.channel], 0.0);
    }
}

TEST_F(MotionSequenceTest, EvaluatesEasedSegments)
{
    const JointAngleArray a = uniformPose(-0.4);
    const JointAngleArray b = uniformPose(2.0); // beyond several joints' upper limits

    struct Case
    {
        const char* label;
        bool loop;
        int time;
        double fraction; // < 0: before the first, > 1: after the last keyframe
    };
    // Looping wraps 1250 and 2000000250 to 250, eased linearly by the ending keyframe. Exactly
    // 1000 holds b, while 2000 and -250 hold a. Without looping, INT_MIN and INT_MAX hold the end
    // poses.
    const Case cases[] = {
        {"quarter", false, 250, 0.25},
        {"looped quarter", true, 1250, 0.25},
        {"after the end", false, 1250, 2.0},
        {"end, looping", true, 1000, 2.0},
        {"a cycle after the end, looping", true, 2000, -1.0},
        {"negative looping", true, -250, -1.0},
        {"before the start", false, INT_MIN, -1.0},
        {"far after the end", false, INT_MAX, 2.0},
        {"looped far time", true, 2000000250, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MotionSequence seq;
        seq.loop = c.loop;
        seq.addKeyframe(0, a, "cubic_in");
        seq.addKeyframe(1000, b, "linear");
        JointAngleArray angles{};
        ServoPwmArray pwm{};
        ASSERT_TRUE(seq.evaluate(c.time, angles, pwm));
        // A held pose is checked as a zero-fraction blend of the end pose with itself, so it
        // passes through the same clamp as poses between keyframes.
        if (c.fraction < 0 || c.fraction > 1) {
            // Held at the end keyframe's pose, within the limits as between keyframes.
            const JointAngleArray& end = c.fraction < 0 ? a : b;
            expectBetween(end, end, 0.0, angles, pwm);
        } else {
            expectBetween(a, b, c.fraction, angles, pwm);
        }
    }
}

TEST_F(MotionSequenceTest, EasingOfTheEndingKeyframeShapesTheSegment)
{
    const JointAngleArray a = uniformPose(0.0);
    const JointAngleArray b = uniformPose(0.3);
    // The first keyframe's easing, even "bogus", must change nothing: at 100 of a 0–400 segment
    // the fraction 0.25 is eased only by the second keyframe's curve.
    for (const char* firstEasing : {"linear", "cubic_in", "bogus"}) {
        for (const char* secondEasing : {"linear", "cubic_in", "cubic_out", ""}) {
            SCOPED_TRACE(::testing::Message() << firstEasing << " -> " << secondEasing);
            MotionSequence seq;
            seq.addKeyframe(0, a, firstEasing);
            seq.addKeyframe(400, b, secondEasing);
            JointAngleArray angles{};
            ServoPwmArray pwm{};
            ASSERT_TRUE(seq.evaluate(100, angles, pwm));
            expectBetween(a, b, MotionSequence::applyEasing(0.25, secondEasing), angles, pwm);
        }
    }
}

TEST_F(MotionSequenceTest, SingleKeyframeIsHeldToTheLimitsAtEveryTime)
{
    MotionSequence seq;
    seq.addKeyframe(500, uniformPose(3.0), "linear");
    for (int time : {INT_MIN, 0, 500, 501, INT_MAX}) {
        JointAngleArray angles{};
        ServoPwmArray pwm{};
        ASSERT_TRUE(seq.evaluate(time, angles, pwm));
        expectBetween(uniformPose(3.0), uniformPose(3.0), 0.0, angles, pwm);
    }
}

// The PWM a channel's joint limits allow, worked out from the published table: a stored
// value beyond them leaves the studio as the nearer end.
int limitedPwm(const ShippedChannel& row, int stored)
{
    // a and b are the PWM of the lower and upper limits; a negative sign puts a above b, hence min
    // and max before clamping.
    const int a = static_cast<int>(std::round(row.lower / (row.radPerPwm * row.sign))) + row.center;
    const int b = static_cast<int>(std::round(row.upper / (row.radPerPwm * row.sign))) + row.center;
    return std::clamp(stored, std::min(a, b), std::max(a, b));
}

// A hand-edited file: the head at 200 (its range ends at 123) in the first keyframe, every
// channel at INT_MAX in the last. Before, at and after the ends, looping or not, only the
// limited pose leaves evaluate, as it does between keyframes.
TEST_F(MotionSequenceTest, StoredValuesBeyondTheLimitsAreHeldAtTheEndsToo)
{
    // Channel 16 at 200 and every channel of last at INT_MAX are far beyond the limits, so only
    // clamped values may reach the outputs; channels missing from the table stay 0 and are not
    // checked.
    ServoPwmArray first{};
    ServoPwmArray last{};
    for (const ShippedChannel& row : kShippedChannels)
        first[row.channel] = row.center;
    first[16] = 200;
    last.fill(INT_MAX);
    for (bool loop : {false, true}) {
        MotionSequence seq;
        seq.addKeyframe(100, first, "linear");
        seq.addKeyframe(900, last, "linear");
        seq.durationMs = 1000;
        seq.loop = loop;
        ASSERT_EQ(seq.keyframes.front().pwm[16], 200) << "the stored value is kept as written";
        const struct
        {
            int timeMs;
            const ServoPwmArray& stored;
        } cases[] = {{0, first}, {100, first}, {900, last}, {950, last}};
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << "loop " << loop << ", t=" << c.timeMs);
            JointAngleArray angles{};
            ServoPwmArray pwm{};
            ASSERT_TRUE(seq.evaluate(c.timeMs, angles, pwm));
            for (const ShippedChannel& row : kShippedChannels) {
                EXPECT_EQ(pwm[row.channel], limitedPwm(row, c.stored[row.channel])) << row.name;
                EXPECT_GE(angles[row.channel], row.lower - 1e-9) << row.name;
                EXPECT_LE(angles[row.channel], row.upper + 1e-9) << row.name;
            }
        }
    }
}

TEST_F(MotionSequenceTest, EqualTimesInTheMiddle)
{
    MotionSequence seq;
    // Assigning the vector directly is the only way to get two entries at 500, since addKeyframe
    // replaces a keyframe at an existing time; pwm is left empty.
    seq.keyframes = {
        {0, "linear", {}, uniformPose(0.0)},
        {500, "linear", {}, uniformPose(0.1)},
        {500, "linear", {}, uniformPose(-0.1)},
        {1000, "linear", {}, uniformPose(0.3)},
    };
    JointAngleArray angles{};
    ServoPwmArray pwm{};
    // At exactly 500 the first duplicate wins: the pose is the end of the 0–500 segment, 0.1.
    ASSERT_TRUE(seq.evaluate(500, angles, pwm));
    expectBetween(uniformPose(0.0), uniformPose(0.1), 1.0, angles, pwm);
    ASSERT_TRUE(seq.evaluate(750, angles, pwm));
    expectBetween(uniformPose(-0.1), uniformPose(0.3), 0.5, angles, pwm);
    ASSERT_TRUE(seq.evaluate(250, angles, pwm));
    expectBetween(uniformPose(0.0), uniformPose(0.1), 0.5, angles, pwm);
}

TEST_F(MotionSequenceTest, SegmentsAcrossTheWholeIntRange)
{
    MotionSequence seq;
    seq.addKeyframe(INT_MIN, uniformPose(0.0), "linear");
    seq.addKeyframe(INT_MAX, uniformPose(0.2), "linear");
    JointAngleArray angles{};
    ServoPwmArray pwm{};
    ASSERT_TRUE(seq.evaluate(0, angles, pwm));
    // INT_MAX − INT_MIN is 4294967295, beyond int, so the expected fraction 2147483648 /
    // 4294967295, just over 0.5, is taken in double.
    const double fraction = -static_cast<double>(INT_MIN) / (2.0 * INT_MAX + 1.0);
    expectBetween(uniformPose(0.0), uniformPose(0.2), fraction, angles, pwm);
}

TEST_F(MotionSequenceTest, AddingAndRemovingKeyframes)
{
    MotionSequence seq;
    // addKeyframe returns the index in time order, so 0 lands in front of 500 and both calls
    // return 0; a keyframe at 1500 extends durationMs, while earlier ones leave it at 1000.
    EXPECT_EQ(seq.addKeyframe(500, uniformPose(0.1), "linear"), 0);
    EXPECT_EQ(seq.addKeyframe(0, uniformPose(0.0), "linear"), 0);
    EXPECT_EQ(seq.durationMs, 1000);
    EXPECT_EQ(seq.addKeyframe(1500, uniformPose(0.2), "cubic_in"), 2);
    EXPECT_EQ(seq.durationMs, 1500);

    seq.durationMs = 800; // set shorter elsewhere; replacing must not touch it
    // An existing time replaces that keyframe in place: the count stays 3 and its easing and
    // angles change.
    EXPECT_EQ(seq.addKeyframe(500, uniformPose(-0.2), "cubic_out"), 1);
    EXPECT_EQ(seq.keyframes.size(), 3u);
    EXPECT_EQ(seq.durationMs, 800);
    EXPECT_EQ(seq.keyframes[1].easing, "cubic_out");
    EXPECT_EQ(seq.keyframes[1].angles, uniformPose(-0.2));

    ServoPwmArray pwm;
    pwm.fill(300);
    EXPECT_EQ(seq.addKeyframe(250, pwm, "linear"), 1);
    EXPECT_EQ(seq.keyframes[1].pwm, pwm); // PWM kept verbatim, angles derived and limited
    for (const ShippedChannel& row : kShippedChannels)
        EXPECT_DOUBLE_EQ(seq.keyframes[1].angles[row.channel], limits.pwmToAngle(row.channel, 300));
    EXPECT_EQ(seq.durationMs, 800);

    // With four keyframes only 0 to 3 are valid; 4, -1 and both int extremes are refused.
    for (int bad : {-1, 4, INT_MAX, INT_MIN})
        EXPECT_FALSE(seq.removeKeyframe(bad)) << bad;
    // Removing 1500 and then 0 leaves 250 and 500; removal never shortens durationMs.
    EXPECT_TRUE(seq.removeKeyframe(3));
    EXPECT_TRUE(seq.removeKeyframe(0));
    ASSERT_EQ(seq.keyframes.size(), 2u);
    EXPECT_EQ(seq.keyframes[0].timeMs, 250);
    EXPECT_EQ(seq.keyframes[1].timeMs, 500);
    EXPECT_EQ(seq.durationMs, 800);
}

TEST_F(MotionSequenceTest, AnglesBeyondTheLimitsAreStoredAsGiven)
{
    MotionSequence seq;
    // Angles are stored as given, even 5.0; only the derived PWM uses the clamped angle.
    const JointAngleArray wild = uniformPose(5.0);
    seq.addKeyframe(0, wild, "linear");
    EXPECT_EQ(seq.keyframes[0].angles, wild);
    for (const ShippedChannel& row : kShippedChannels) {
        const double clamped = std::max(std::min(5.0, row.upper), row.lower);
        EXPECT_EQ(seq.keyframes[0].pwm[row.channel],
                  static_cast<int>(std::round(clamped / (row.radPerPwm * row.sign))) + row.center)
            << row.name;
    }
}

TEST_F(MotionSequenceTest, StandbyAndClear)
{
    MotionSequence standby = MotionSequence::createDefaultStandby();
    EXPECT_EQ(standby.name, "Standby Neutral");
    EXPECT_EQ(standby.description, "Canonical neutral upright posture with balanced support");
    EXPECT_EQ(standby.durationMs, 1000);
    EXPECT_FALSE(standby.loop);
    EXPECT_EQ(standby.fps, 50);
    EXPECT_EQ(standby.generatorType, "manual");
    ASSERT_EQ(standby.keyframes.size(), 2u);
    for (const MotionSequence::Keyframe& key : standby.keyframes) {
        EXPECT_EQ(key.easing, "linear");
        for (const ShippedChannel& row : kShippedChannels) {
            EXPECT_EQ(key.pwm[row.channel], row.center);
            EXPECT_EQ(key.angles[row.channel], 0.0);
        }
    }
    EXPECT_EQ(standby.keyframes[0].timeMs, 0);
    EXPECT_EQ(standby.keyframes[1].timeMs, 1000);

    standby.generatorParameters.insert("gesture", "wave");
    // clear empties name, description, generator parameters and keyframes, and sets durationMs to
    // 1000 and generatorType to "manual".
    standby.clear();
    EXPECT_EQ(standby.name, "New Motion");
    EXPECT_EQ(standby.description, "");
    EXPECT_EQ(standby.durationMs, 1000);
    EXPECT_EQ(standby.generatorType, "manual");
    EXPECT_TRUE(standby.generatorParameters.isEmpty());
    EXPECT_TRUE(standby.keyframes.empty());
}

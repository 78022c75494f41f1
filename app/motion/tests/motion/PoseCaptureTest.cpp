// Capturing the robot's reported pose: fresh channels take the reported angle, channels
// never reported, reported too long ago or with an unusable value keep theirs.
#include "motion/PoseCapture.h"
#include "robot/Angles.h"
#include "robot/RobotChannels.h"
#include "robot/JointCalibration.h"

#include <gtest/gtest.h>

namespace {

const JointCalibration& limits()
{
    return *JointCalibration::instance();
}

JointAngleArray currentPose()
{
    JointAngleArray angles{};
    for (int ch = 0; ch < kServoCount; ++ch)
        angles[ch] = 0.01 * ch;
    return angles;
}

ServoValidArray only(std::initializer_list<int> channels)
{
    ServoValidArray valid{};
    for (int ch : channels)
        valid[ch] = true;
    return valid;
}

ServoPwmArray centres()
{
    ServoPwmArray pwm{};
    for (int ch = 0; ch < kServoCount; ++ch)
        pwm[ch] = limits().getCalibration(ch).center;
    return pwm;
}

ServoValidArray all()
{
    ServoValidArray valid{};
    valid.fill(true);
    return valid;
}

TEST(PoseCaptureTest, NothingReportedCapturesNothing)
{
    const PoseCapture capture;
    const PoseCapture::Result result = capture.capture(currentPose(), 5000, limits());
    EXPECT_FALSE(result.capturedAny());
    EXPECT_EQ(result.angles, currentPose());
    EXPECT_EQ(result.keptChannels.size(), static_cast<std::size_t>(kServoCount));
    EXPECT_EQ(PoseCapture::describe(result, limits()),
              "No fresh robot telemetry: the pose was not captured.");
}

TEST(PoseCaptureTest, AFullFreshReportBecomesThePose)
{
    PoseCapture capture;
    ServoPwmArray pwm{};
    pwm.fill(150);
    // Left elbow: centre 159, 1 degree per unit, sign +1. Left knee: centre 141, sign -1.
    // Head: centre 90, 0.02827433 rad per unit.
    pwm[channel::kLeftElbow] = 179;
    pwm[channel::kLeftKneePitch] = 111;
    pwm[channel::kHeadYaw] = 100;
    capture.record(pwm, all(), 1000);
    const PoseCapture::Result result = capture.capture(currentPose(), 1500, limits());
    EXPECT_TRUE(result.keptChannels.empty());
    EXPECT_NEAR(result.angles[channel::kLeftElbow], degToRad(20), 1e-12);
    EXPECT_NEAR(result.angles[channel::kLeftKneePitch], degToRad(30), 1e-12);
    EXPECT_NEAR(result.angles[channel::kHeadYaw], 0.2827433, 1e-12);
    EXPECT_EQ(PoseCapture::describe(result, limits()), "Captured the robot's pose.");
}

TEST(PoseCaptureTest, MissingStaleAndUnusableChannelsKeepTheirAngleAndAreNamed)
{
    PoseCapture capture;
    // Every channel reports its centre, within every joint's range, so none is held.
    ServoPwmArray pwm = centres();
    ServoValidArray valid = all();
    valid[channel::kRightKneePitch] = false; // never reported
    pwm[channel::kLeftShoulderPitch] = 0;    // a JSON value that was not an integer
    pwm[channel::kRightElbow] = -1;          // binary FF FF
    capture.record(pwm, valid, 0);
    // Later reports refresh some channels only; the left elbow's last is 1001 ms old then.
    pwm = centres();
    ServoValidArray later = all();
    later[channel::kLeftElbow] = false;
    later[channel::kRightKneePitch] = false;
    later[channel::kLeftShoulderPitch] = false;
    later[channel::kRightElbow] = false;
    capture.record(pwm, later, 1);
    pwm[channel::kLeftAnkleRoll] = 170;
    capture.record(pwm, only({channel::kLeftAnkleRoll}), 900);

    const PoseCapture::Result result = capture.capture(currentPose(), 1001, limits());
    const std::vector<int> kept{channel::kLeftShoulderPitch, channel::kLeftElbow,
                                channel::kRightElbow, channel::kRightKneePitch};
    EXPECT_EQ(result.keptChannels, kept);
    for (int ch : kept)
        EXPECT_EQ(result.angles[ch], currentPose()[ch]) << "channel " << ch;
    // Left ankle roll: centre 160, the latest value 170 counts.
    EXPECT_NEAR(result.angles[channel::kLeftAnkleRoll], degToRad(10), 1e-12);
    EXPECT_EQ(PoseCapture::describe(result, limits()),
              "Captured the robot's pose; kept 4 joints without fresh telemetry: "
              "Left Shoulder Pitch, Left Elbow, Right Elbow, Right Knee Pitch");

    // Exactly the maximum age still counts: at 1000 ms the left elbow is fresh.
    EXPECT_EQ(capture.capture(currentPose(), 1000, limits()).keptChannels.size(), 3u);
    // Fresh usable reports of three of the four leave one.
    capture.record(
        pwm, only({channel::kLeftShoulderPitch, channel::kRightElbow, channel::kRightKneePitch}),
        1001);
    EXPECT_EQ(PoseCapture::describe(capture.capture(currentPose(), 1001, limits()), limits()),
              "Captured the robot's pose; kept 1 joint without fresh telemetry: Left Elbow");
}

// A servo reported beyond its joint's range is held at the limit, and the capture says which
// joint and by how much, worked out from the calibration: the left elbow (centre 159, 1° per
// unit) ends at 85°, so 250 is 6° beyond it; the left knee (centre 141, sign -1) starts at
// -40°, so 190 (-49°) is 9° beyond that end.
TEST(PoseCaptureTest, ReportsBeyondTheLimitsAreHeldThereAndSaidByHowMuch)
{
    ASSERT_NEAR(limits().getCalibration(channel::kLeftElbow).upper, degToRad(85), 1e-3);
    ASSERT_NEAR(limits().getCalibration(channel::kLeftKneePitch).lower, degToRad(-40), 1e-3);
    PoseCapture capture;
    ServoPwmArray pwm = centres();
    pwm[channel::kLeftElbow] = 250;
    pwm[channel::kLeftKneePitch] = 190;
    capture.record(pwm, all(), 0);
    const PoseCapture::Result result = capture.capture(currentPose(), 10, limits());
    ASSERT_EQ(result.heldAtLimits.size(), 2u);
    EXPECT_NEAR(result.angles[channel::kLeftElbow],
                limits().getCalibration(channel::kLeftElbow).upper, 1e-12);
    EXPECT_EQ(PoseCapture::describe(result, limits()),
              "Captured the robot's pose; held 2 joints at the limits: Left Knee Pitch by 9.0°, "
              "Left Elbow by 6.0°");
}

} // namespace

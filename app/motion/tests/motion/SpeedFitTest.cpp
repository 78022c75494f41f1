// Fit to Servo Speed against durations worked out here: the shortest span of a segment is its
// angle change times the easing's steepest slope (1 for linear; 3 for the cubic curves, the
// derivative of t³, 1 − (1 − t)³ and 4t³ at their steepest point) over the joint's velocity in
// the shipped URDF times the margin, rounded up to whole milliseconds.
#include "ModelFiles.h"

#include "motion/MotionFeasibility.h"
#include "motion/SpeedFit.h"
#include "robot/RobotChannels.h"
#include "robot/JointCalibration.h"

#include <QFile>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

// Joint velocities as the URDF file states them, by joint name.
std::map<std::string, double> urdfVelocities()
{
    QFile file(QString::fromStdString(shippedModelPath("kolvanto.urdf")));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    std::map<std::string, double> velocities;
    std::string joint;
    while (xml.readNextStartElement() || !xml.atEnd()) {
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("joint"))
            joint = xml.attributes().value("name").toString().toStdString();
        if (xml.name() == QLatin1String("limit"))
            velocities[joint] = xml.attributes().value("velocity").toDouble();
    }
    return velocities;
}

double easingSlope(const std::string& easing)
{
    return easing == "linear" ? 1.0 : 3.0;
}

// A joint's angle `share` of the way through its range.
double within(int channel, double share)
{
    const JointCalibration::JointLimit limit = JointCalibration::instance()->getLimit(channel);
    return limit.lower + share * (limit.upper - limit.lower);
}

int expectedSpanMs(double change, const std::string& easing, double velocity, double margin)
{
    return int(std::ceil(change * easingSlope(easing) / (velocity * margin) * 1000.0));
}

class SpeedFitTest : public ::testing::Test
{
protected:
    std::shared_ptr<const RobotModel> model = RobotModel::loadShared(
        QString::fromStdString(shippedModelPath("kolvanto.urdf")), *JointCalibration::instance());
    std::map<std::string, double> velocities = urdfVelocities();
    SpeedFit fitter{model};

    double velocity(int channel)
    {
        return velocities.at(JointCalibration::instance()->getCalibration(channel).name);
    }
};

TEST_F(SpeedFitTest, StretchesEachTooFastSegmentToItsClosedFormMinimum)
{
    ASSERT_TRUE(model);
    ASSERT_EQ(velocities.size(), std::size_t(kServoCount));
    for (const std::string easing : {"linear", "cubic_in", "cubic_out", "cubic_in_out"})
        for (int channel = 0; channel < kServoCount; ++channel)
            for (const double margin : {0.9, 0.5}) {
                SCOPED_TRACE(easing + " channel " + std::to_string(channel) + " margin " +
                             std::to_string(margin));
                // A fast move of this joint between two holds: 0-400 ms slow, 400-440 ms
                // fast, 440-1440 ms back to the start slowly.
                JointAngleArray start = JointCalibration::instance()->defaultAngles();
                JointAngleArray moved = start;
                start[std::size_t(channel)] = within(channel, 0.2);
                moved[std::size_t(channel)] = within(channel, 0.7);
                const double change = moved[std::size_t(channel)] - start[std::size_t(channel)];
                MotionSequence motion;
                motion.addKeyframe(0, start, "linear");
                motion.addKeyframe(400, start, easing);
                motion.addKeyframe(440, moved, easing);
                motion.addKeyframe(8000, start, easing);
                motion.durationMs = 9000;

                const SpeedFit::Result result = fitter.fit(motion, {margin * 100, false});
                const int expected = expectedSpanMs(change, easing, velocity(channel), margin);
                ASSERT_GT(expected, 40);
                const auto& k = result.motion.keyframes;
                ASSERT_EQ(k.size(), 4u);
                EXPECT_TRUE(result.changed);
                EXPECT_EQ(result.stretchedSegments, 1);
                EXPECT_EQ(k[1].timeMs, 400);
                EXPECT_EQ(k[2].timeMs - k[1].timeMs, expected);
                EXPECT_EQ(k[3].timeMs - k[2].timeMs, 8000 - 440) << "slow segments keep their span";
                EXPECT_EQ(result.motion.durationMs, 9000 + expected - 40);
                for (std::size_t i = 0; i < 4; ++i) {
                    EXPECT_EQ(k[i].pwm, motion.keyframes[i].pwm);
                    EXPECT_EQ(k[i].easing, motion.keyframes[i].easing);
                }
            }
}

TEST_F(SpeedFitTest, ALoopReturnsToItsFirstPoseOverTheShortestFeasibleSpanOrItsHeldTail)
{
    ASSERT_TRUE(model);
    const int channel = channel::kRightShoulderPitch;
    JointAngleArray start = JointCalibration::instance()->defaultAngles();
    JointAngleArray moved = start;
    moved[channel] = within(channel, 0.9);
    const double change = std::abs(moved[channel] - start[channel]);
    const int wrap = expectedSpanMs(change, "cubic_in_out", velocity(channel), 0.9);
    ASSERT_GT(wrap, 200);
    // The tail after the last keyframe: none, shorter than the wrap needs, longer.
    for (const int tailMs : {0, wrap / 2, wrap + 300}) {
        SCOPED_TRACE("tail " + std::to_string(tailMs));
        MotionSequence motion;
        motion.loop = true;
        motion.addKeyframe(0, start, "linear");
        motion.addKeyframe(5000, moved, "linear");
        motion.durationMs = 5000 + tailMs;
        ASSERT_FALSE(MotionFeasibility(model).check(motion).empty());

        const SpeedFit::Result result = fitter.fit(motion, {});
        const auto& k = result.motion.keyframes;
        ASSERT_EQ(k.size(), 3u);
        EXPECT_EQ(k[1].timeMs, 5000);
        EXPECT_EQ(k[2].timeMs, 5000 + std::max(tailMs, wrap));
        EXPECT_EQ(k[2].pwm, k[0].pwm);
        EXPECT_EQ(k[2].angles, k[0].angles);
        EXPECT_EQ(result.wrapMs, std::max(tailMs, wrap));
        EXPECT_EQ(result.motion.durationMs, k[2].timeMs);
        EXPECT_TRUE(MotionFeasibility(model).check(result.motion).empty());
    }
}

TEST_F(SpeedFitTest, LinearRunsMoveDenseKeyframesAtTheirAverageSpeed)
{
    ASSERT_TRUE(model);
    // A knee swept through a dense run of 40 ms keyframes, each step 0.2 rad: cubic needs
    // 0.6 / (3.14 × 0.9) s a step, linear a third of that.
    const int channel = channel::kLeftKneePitch;
    MotionSequence motion;
    JointAngleArray pose = JointCalibration::instance()->defaultAngles();
    motion.addKeyframe(0, pose, "cubic_in_out");
    for (int i = 1; i <= 6; ++i) {
        pose[channel] = 0.2 * i;
        motion.addKeyframe(40 * i, pose, "cubic_in_out");
    }
    const SpeedFit::Result result = fitter.fit(motion, {90, true});
    EXPECT_EQ(result.linearisedSegments, 6);
    const int step = expectedSpanMs(0.2, "linear", velocity(channel), 0.9);
    for (std::size_t i = 1; i < result.motion.keyframes.size(); ++i) {
        EXPECT_EQ(result.motion.keyframes[i].easing, "linear");
        EXPECT_EQ(result.motion.keyframes[i].timeMs, int(i) * step);
    }
    EXPECT_TRUE(MotionFeasibility(model).check(result.motion).empty());
}

TEST_F(SpeedFitTest, LeavesMotionsWithNothingToFitAloneAndSaysSo)
{
    ASSERT_TRUE(model);
    MotionSequence empty;
    MotionSequence single;
    single.addKeyframe(0, JointCalibration::instance()->defaultAngles());
    // A looping head turn well within the speed limit that ends where it starts.
    MotionSequence slow = MotionSequence::createDefaultStandby();
    JointAngleArray turned = slow.keyframes[0].angles;
    turned[channel::kHeadYaw] = 0.3;
    slow.addKeyframe(500, turned, "cubic_in_out");
    slow.loop = true;
    for (const MotionSequence* motion : {&empty, &single, &slow}) {
        const SpeedFit::Result result = fitter.fit(*motion, {90, true});
        EXPECT_FALSE(result.changed);
        EXPECT_TRUE(result.summary.startsWith("Nothing to fit")) << result.summary.toStdString();
        EXPECT_EQ(result.motion.toJson(), motion->toJson());
        EXPECT_EQ(result.motion.durationMs, motion->durationMs);
    }
}

} // namespace

/*
 * Checks each gesture that ParametricGait::generateGesture builds against a table of expected
 * timings, texts and one peak pose. expectGesture compares a generated MotionSequence with its
 * table row: the fixed metadata, the keyframe times and easing, the rest pose at both ends and the
 * peak pose. Each peak angle is expected after joint calibration has clamped it. Unknown ids are
 * expected to give the guard gesture while still recording the id they were asked for. One case
 * pins both the stored angle and the PWM of a target that lies past a joint limit.
 */
#include "gait/ParametricGait.h"
#include "robot/JointCalibration.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180;

struct GestureCase
{
    std::string id;
    std::string name;
    std::string description;
    // Expected keyframe times in ms, in order; the last one is also the expected durationMs.
    std::vector<int> times;
    // One distinctive keyframe: time and the channels (degrees) it changes.
    int peakMs;
    // Maps a channel to an angle in whole degrees; any channel not listed is expected to stay at
    // the base pose at peakMs.
    std::map<int, int> peak;
};

// guardCase() takes the last row, so the guard entry has to stay at the end of this table.
const std::vector<GestureCase> kGestures{
    {"wave",
     "Friendly Wave",
     "Right arm raises and waves hand back and forth smoothly",
     {0, 500, 900, 1300, 1700, 2100, 2800},
     900,
     {{10, -45}, {9, -75}, {8, 35}, {16, -15}}},
    {"clap",
     "Applause Clap",
     "Both arms come forward to clap hands in rhythm",
     {0, 600, 900, 1200, 1500, 1800, 2400},
     1200,
     {{5, -50}, {10, -50}, {6, 35}, {9, -35}, {7, -45}, {8, 45}}},
    {"bow",
     "Respectful Bow",
     "Torso pitches forward with slight knee flex, holds, and returns",
     {0, 1000, 2000, 3000},
     2000,
     {{3, -28}, {12, -28}, {2, 10}, {13, 10}, {1, 18}, {14, 18}, {5, 25}, {10, 25}}},
    {"squat",
     "Athletic Squat",
     "Symmetrical deep squat bending knees and hips, then rising",
     {0, 1000, 2000},
     1000,
     {{3, -35}, {12, -35}, {2, 60}, {13, 60}, {1, 25}, {14, 25}, {5, -35}, {10, -35}}},
    {"guard",
     "Martial Arts Guard",
     "Defensive ready stance with fists raised and knees flexed",
     {0, 800, 1500, 2000},
     800,
     {{5, -45},
      {10, -45},
      {6, 20},
      {9, -20},
      {7, 75},
      {8, 75},
      {2, 20},
      {13, 20},
      {3, -10},
      {12, -10},
      {1, 10},
      {14, 10}}},
};

// Builds the rest pose from each channel's calibrated default angle; every gesture is expected to
// start and end on it.
JointAngleArray basePose()
{
    JointAngleArray pose{};
    for (int ch = 0; ch < kServoCount; ++ch) {
        pose[ch] = JointCalibration::instance()->getLimit(ch).defaultAngle;
    }
    return pose;
}

const GestureCase& guardCase()
{
    return kGestures.back();
}

void expectGesture(const MotionSequence& motion, const GestureCase& c, const std::string& id)
{
    EXPECT_EQ(motion.name, c.name);
    EXPECT_EQ(motion.description, c.description);
    EXPECT_EQ(motion.generatorType, "gesture");
    // The parameters record the id that was passed in, not the gesture that was chosen, so unknown
    // ids can be checked against the guard row.
    EXPECT_EQ(motion.generatorParameters, QJsonObject({{"gesture", QString::fromStdString(id)}}));
    EXPECT_FALSE(motion.loop);
    EXPECT_EQ(motion.fps, 50);
    EXPECT_EQ(motion.durationMs, c.times.back());
    ASSERT_EQ(motion.keyframes.size(), c.times.size());
    const JointAngleArray base = basePose();
    for (std::size_t i = 0; i < c.times.size(); ++i) {
        EXPECT_EQ(motion.keyframes[i].timeMs, c.times[i]);
        EXPECT_EQ(motion.keyframes[i].easing, "cubic_in_out");
    }
    EXPECT_EQ(motion.keyframes.front().angles, base);
    EXPECT_EQ(motion.keyframes.back().angles, base);

    // Finds the peak keyframe by the position of peakMs in times, so peakMs must be one of the
    // listed times.
    const auto& peak =
        motion.keyframes[std::find(c.times.begin(), c.times.end(), c.peakMs) - c.times.begin()];
    for (int ch = 0; ch < kServoCount; ++ch) {
        const auto changed = c.peak.find(ch);
        // Listed channels are converted to radians and then clamped (for example, 35 degrees is
        // 0.6109 rad before clamping), so a listed target past a limit is expected at that limit.
        const double expected = changed == c.peak.end()
                                    ? base[ch]
                                    : JointCalibration::instance()->clamp(ch, changed->second * kDeg, 0);
        EXPECT_DOUBLE_EQ(peak.angles[ch], expected) << "channel " << ch << " at " << c.peakMs;
    }
}

TEST(Gestures, EachGestureHasItsTimingTextsAndPoses)
{
    for (const GestureCase& c : kGestures) {
        SCOPED_TRACE(c.id);
        expectGesture(ParametricGait::generateGesture(c.id), c, c.id);
    }
}

TEST(Gestures, UnknownIdsFallBackToGuardAndAreRecordedAsPassed)
{
    // Matching is exact: a capital letter, an empty id or a trailing space all miss and fall back
    // to guard.
    for (const std::string id : {"Wave", "", "BOW", "wave ", "dance"}) {
        SCOPED_TRACE("id '" + id + "'");
        expectGesture(ParametricGait::generateGesture(id), guardCase(), id);
    }
}

// Targets beyond a joint's range are stored at the limit, and the PWM written
// for them follows the shipped calibration (right elbow: centre 163, one degree
// per step, upper limit 0.9599 rad).
TEST(Gestures, OutOfRangeTargetsAreClampedToTheJointLimit)
{
    const MotionSequence wave = ParametricGait::generateGesture("wave");
    const auto& raised = wave.keyframes[1];
    ASSERT_EQ(raised.timeMs, 500);
    // 0.9599 rad is about 55 degrees, so at one step per degree the PWM is 163 + 55 = 218.
    EXPECT_DOUBLE_EQ(raised.angles[8], 0.9599);
    EXPECT_EQ(raised.pwm[8], 218);
    // The keyframe at 1300 ms holds the same clamped elbow target.
    EXPECT_DOUBLE_EQ(wave.keyframes[3].angles[8], 0.9599);
}

} // namespace

// Baking a show: repeats, mirrored clips, blends, gaps and overlaps against keyframes and
// poses worked out by hand, and the shows that cannot become a motion.

#include "motion/ShowBaker.h"
#include "robot/JointMirror.h"
#include "robot/RobotModel.h"
#include "robot/JointCalibration.h"

#include <gtest/gtest.h>

#include <map>

namespace {

constexpr int kLeftHipPitch = 3;
constexpr int kLeftHipRoll = 4;
constexpr int kLeftElbow = 7;
constexpr int kRightHipRoll = 11;
constexpr int kRightHipPitch = 12;

// A pose as a motion file holds it: in whole PWM units.
JointAngleArray pose(std::initializer_list<std::pair<int, double>> angles)
{
    const JointCalibration& limits = *JointCalibration::instance();
    JointAngleArray out{};
    for (const auto& [channel, angle] : angles)
        out[channel] = limits.pwmToAngle(channel, limits.angleToPwm(channel, angle, 0.0));
    return out;
}

// Whole degrees: on these channels one PWM unit is one degree. Made once the model is
// loaded.
const double kDegree = 0.017453292519943295;
JointAngleArray p0()
{
    return pose({});
}
JointAngleArray p1()
{
    return pose({{kLeftHipPitch, 23 * kDegree}, {kLeftElbow, 34 * kDegree}});
}
JointAngleArray p2()
{
    return pose({{kLeftHipRoll, 17 * kDegree}});
}
JointAngleArray p3()
{
    return pose({{kLeftHipPitch, -11 * kDegree}, {kLeftHipRoll, 6 * kDegree}});
}

struct Key
{
    int timeMs;
    const char* easing;
    JointAngleArray angles;
};

MotionSequence motionOf(std::initializer_list<Key> keys, int durationMs)
{
    MotionSequence motion;
    for (const Key& key : keys)
        motion.addKeyframe(key.timeMs, key.angles, key.easing);
    motion.durationMs = durationMs;
    return motion;
}

// Two keyframes, then 100 ms held: 0 P0, 400 P1, lasting 500 ms.
MotionSequence step()
{
    return motionOf({{0, "linear", p0()}, {400, "linear", p1()}}, 500);
}
// 0 P2, 300 P3, lasting 300 ms.
MotionSequence turn()
{
    return motionOf({{0, "linear", p2()}, {300, "cubic_in", p3()}}, 300);
}

class ShowBakerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_model = RobotModel::loadShared(QStringLiteral(":/model/kolvanto.urdf"),
                                         *JointCalibration::instance());
        ASSERT_TRUE(m_model);
        m_mirror = std::make_unique<JointMirror>(*m_model);
    }

    ShowBaker::Result bake(const std::vector<ShowClip>& clips)
    {
        Show show;
        show.name = "Dance";
        show.clips = clips;
        return ShowBaker::bake(show, m_loader, *m_mirror);
    }

    std::map<std::string, MotionSequence> m_motions{{"step", step()}, {"turn", turn()}};
    ShowMotions::Loader m_loader = [this](const std::string& name, MotionSequence& motion,
                                          std::string& error) {
        const auto found = m_motions.find(name);
        if (found == m_motions.end()) {
            error = "cannot be opened: No such file or directory";
            return false;
        }
        motion = found->second;
        return true;
    };
    std::shared_ptr<const RobotModel> m_model;
    std::unique_ptr<JointMirror> m_mirror;
};

void expectKeyframes(const MotionSequence& motion, const std::vector<Key>& expected)
{
    ASSERT_EQ(motion.keyframes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const MotionSequence::Keyframe& key = motion.keyframes[i];
        EXPECT_EQ(key.timeMs, expected[i].timeMs) << "keyframe " << i;
        EXPECT_EQ(key.easing, expected[i].easing) << "keyframe " << i;
        EXPECT_EQ(key.angles, expected[i].angles) << "keyframe " << i;
        EXPECT_EQ(key.pwm, JointCalibration::instance()->anglesToPwm(expected[i].angles))
            << "keyframe " << i;
    }
}

ServoPwmArray pwmAt(const MotionSequence& motion, int timeMs)
{
    JointAngleArray angles{};
    ServoPwmArray pwm{};
    motion.evaluate(timeMs, angles, pwm);
    return pwm;
}

JointAngleArray halfway(const JointAngleArray& a, const JointAngleArray& b)
{
    JointAngleArray out{};
    for (int ch = 0; ch < kServoCount; ++ch)
        out[ch] = (a[ch] + b[ch]) / 2;
    return out;
}

TEST_F(ShowBakerTest, RepeatsFollowEachOtherEveryMotionDurationAndMoveIntoTheNextStart)
{
    const ShowBaker::Result result = bake({{"step", 1000, 3, false, 0}});
    ASSERT_TRUE(result.ok) << result.error;
    // Each repetition starts 500 ms after the last; its first pose is reached from P1 over
    // the 100 ms the motion held it, along the join's curve.
    expectKeyframes(result.motion, {{1000, "linear", p0()},
                                    {1400, "linear", p1()},
                                    {1500, "cubic_in_out", p0()},
                                    {1900, "linear", p1()},
                                    {2000, "cubic_in_out", p0()},
                                    {2400, "linear", p1()}});
    EXPECT_EQ(result.motion.durationMs, 2500);
    // Before the first clip the show holds its first pose; the join's middle is halfway
    // (cubic in-out at one half).
    EXPECT_EQ(pwmAt(result.motion, 0), JointCalibration::instance()->anglesToPwm(p0()));
    EXPECT_EQ(pwmAt(result.motion, 1450), JointCalibration::instance()->anglesToPwm(halfway(p1(), p0())));
}

TEST_F(ShowBakerTest, AMotionThatEndsWhereItBeginsRepeatsAsIfItLooped)
{
    MotionSequence cycle =
        motionOf({{0, "linear", p0()}, {250, "cubic_in", p1()}, {500, "cubic_out", p0()}}, 500);
    m_motions["cycle"] = cycle;
    const ShowBaker::Result result = bake({{"cycle", 0, 4, false, 0}});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.motion.keyframes.size(), 9u);
    cycle.loop = true;
    for (int t = 0; t < 2000; ++t)
        ASSERT_EQ(pwmAt(result.motion, t), pwmAt(cycle, t)) << "at " << t << " ms";
}

TEST_F(ShowBakerTest, AMirroredClipTradesLeftAndRight)
{
    const ShowBaker::Result result = bake({{"turn", 0, 1, true, 0}});
    ASSERT_TRUE(result.ok) << result.error;
    // Pitch joints keep their sign on the other side; the hip roll's limits are mirror
    // images (-0.35..1.61 left, -1.61..0.35 right), so a roll changes sign.
    expectKeyframes(result.motion,
                    {{0, "linear", pose({{kRightHipRoll, -0.3}})},
                     {300, "cubic_in", pose({{kRightHipPitch, -0.2}, {kRightHipRoll, -0.1}})}});
}

TEST_F(ShowBakerTest, ABlendHoldsThePoseBeforeItThenMovesForTheBlendTime)
{
    // The step ends at 400 ms; the turn starts at 1000 ms with a 200 ms blend.
    const ShowBaker::Result result =
        bake({{"turn", 1000, 1, false, 200}, {"step", 0, 1, false, 0}});
    ASSERT_TRUE(result.ok) << result.error;
    expectKeyframes(result.motion, {{0, "linear", p0()},
                                    {400, "linear", p1()},
                                    {800, "linear", p1()},
                                    {1000, "cubic_in_out", p2()},
                                    {1300, "cubic_in", p3()}});
    EXPECT_EQ(result.motion.durationMs, 1300);
    EXPECT_EQ(pwmAt(result.motion, 600), JointCalibration::instance()->anglesToPwm(p1()));
    EXPECT_EQ(pwmAt(result.motion, 900), JointCalibration::instance()->anglesToPwm(halfway(p1(), p2())));
}

TEST_F(ShowBakerTest, AClipThatStartsEarlyCutsTheOneBefore)
{
    const struct
    {
        const char* what;
        std::vector<ShowClip> clips;
        std::vector<Key> keyframes;
    } cases[] = {
        // The blend would begin at 200 ms, inside the step: its 400 ms keyframe goes and the
        // move starts at the last keyframe kept.
        {"blend reaches into the clip before",
         {{"step", 0, 1, false, 0}, {"turn", 300, 1, false, 100}},
         {{0, "linear", p0()}, {300, "cubic_in_out", p2()}, {600, "cubic_in", p3()}}},
        // Started together, the later clip in the list plays: nothing of the step is left.
        {"same start",
         {{"step", 0, 1, false, 0}, {"turn", 0, 1, false, 0}},
         {{0, "linear", p2()}, {300, "cubic_in", p3()}}},
        // Touching: the step's keyframe at 400 ms gives way to the turn's first, keeping
        // the step's curve into it.
        {"touching",
         {{"step", 0, 1, false, 0}, {"turn", 400, 1, false, 0}},
         {{0, "linear", p0()}, {400, "linear", p2()}, {700, "cubic_in", p3()}}},
    };
    for (const auto& c : cases) {
        const ShowBaker::Result result = bake(c.clips);
        ASSERT_TRUE(result.ok) << c.what << ": " << result.error;
        SCOPED_TRACE(c.what);
        expectKeyframes(result.motion, c.keyframes);
    }
}

TEST_F(ShowBakerTest, EveryKeyframeIsTheLimitedPose)
{
    // Beyond the left hip pitch's upper limit of 1.5708 rad.
    JointAngleArray reach{};
    reach[kLeftHipPitch] = 2.5;
    m_motions["reach"] = motionOf({{0, "linear", reach}}, 100);
    const ShowBaker::Result result = bake({{"reach", 0, 1, false, 0}});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.motion.keyframes[0].pwm[kLeftHipPitch],
              JointCalibration::instance()->angleToPwm(kLeftHipPitch, 1.5708, 0.0));
}

TEST_F(ShowBakerTest, ShowsThatCannotBecomeAMotionSayWhy)
{
    m_motions["empty"] = MotionSequence();
    m_motions["empty"].keyframes.clear();
    MotionSequence dense;
    for (int t = 0; t < 100; ++t)
        dense.addKeyframe(t * 10, p0(), "linear");
    dense.durationMs = 1000;
    m_motions["dense"] = dense;
    m_motions["long"] = motionOf({{0, "linear", p0()}, {10000, "linear", p1()}}, 10000);
    const struct
    {
        const char* what;
        std::vector<ShowClip> clips;
        const char* reason;
    } cases[] = {
        {"missing motion",
         {{"step", 0, 1, false, 0}, {"gone", 900, 1, false, 0}},
         "clip 2 (\"gone\"): cannot be opened"},
        {"motion without keyframes", {{"empty", 0, 1, false, 0}}, "has no keyframes"},
        {"no clips", {}, "no clips"},
        {"too long", {{"long", 3600000, 1000, false, 0}}, "runs past 7200000 ms"},
        {"too many keyframes", {{"dense", 0, 1000, false, 0}}, "more than 50000 keyframes"},
    };
    for (const auto& c : cases) {
        const ShowBaker::Result result = bake(c.clips);
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_NE(result.error.find(c.reason), std::string::npos) << c.what << ": " << result.error;
    }
}

} // namespace

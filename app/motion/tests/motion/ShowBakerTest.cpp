// Baking a show: repeats, mirrored clips, blends, gaps and overlaps against keyframes and
// poses worked out by hand, and the shows that cannot become a motion.

#include "motion/ShowBaker.h"
#include "robot/JointMirror.h"
#include "robot/RobotModel.h"
#include "robot/UrdfLimits.h"

#include <gtest/gtest.h>

#include <map>

namespace {

constexpr int kLeftHipPitch = 3;
constexpr int kLeftHipRoll = 4;
constexpr int kLeftElbow = 7;
constexpr int kRightHipRoll = 11;
constexpr int kRightHipPitch = 12;

JointAngleArray pose(std::initializer_list<std::pair<int, double>> angles)
{
    JointAngleArray out{};
    for (const auto& [channel, angle] : angles)
        out[channel] = angle;
    return out;
}

const JointAngleArray kP0 = pose({});
const JointAngleArray kP1 = pose({{kLeftHipPitch, 0.4}, {kLeftElbow, 0.6}});
const JointAngleArray kP2 = pose({{kLeftHipRoll, 0.3}});
const JointAngleArray kP3 = pose({{kLeftHipPitch, -0.2}, {kLeftHipRoll, 0.1}});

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
const MotionSequence kStep = motionOf({{0, "linear", kP0}, {400, "linear", kP1}}, 500);
// 0 P2, 300 P3, lasting 300 ms.
const MotionSequence kTurn = motionOf({{0, "linear", kP2}, {300, "cubic_in", kP3}}, 300);

class ShowBakerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_model = RobotModel::loadShared(QStringLiteral(":/model/kolvanto.urdf"),
                                         *UrdfLimits::instance());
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

    std::map<std::string, MotionSequence> m_motions{{"step", kStep}, {"turn", kTurn}};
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
        EXPECT_EQ(key.pwm, UrdfLimits::instance()->anglesToPwm(expected[i].angles))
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
    expectKeyframes(result.motion, {{1000, "linear", kP0},
                                    {1400, "linear", kP1},
                                    {1500, "cubic_in_out", kP0},
                                    {1900, "linear", kP1},
                                    {2000, "cubic_in_out", kP0},
                                    {2400, "linear", kP1}});
    EXPECT_EQ(result.motion.durationMs, 2500);
    // Before the first clip the show holds its first pose; the join's middle is halfway
    // (cubic in-out at one half).
    EXPECT_EQ(pwmAt(result.motion, 0), UrdfLimits::instance()->anglesToPwm(kP0));
    EXPECT_EQ(pwmAt(result.motion, 1450), UrdfLimits::instance()->anglesToPwm(halfway(kP1, kP0)));
}

TEST_F(ShowBakerTest, AMotionThatEndsWhereItBeginsRepeatsAsIfItLooped)
{
    MotionSequence cycle =
        motionOf({{0, "linear", kP0}, {250, "cubic_in", kP1}, {500, "cubic_out", kP0}}, 500);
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
    expectKeyframes(result.motion, {{0, "linear", kP0},
                                    {400, "linear", kP1},
                                    {800, "linear", kP1},
                                    {1000, "cubic_in_out", kP2},
                                    {1300, "cubic_in", kP3}});
    EXPECT_EQ(result.motion.durationMs, 1300);
    EXPECT_EQ(pwmAt(result.motion, 600), UrdfLimits::instance()->anglesToPwm(kP1));
    EXPECT_EQ(pwmAt(result.motion, 900), UrdfLimits::instance()->anglesToPwm(halfway(kP1, kP2)));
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
         {{0, "linear", kP0}, {300, "cubic_in_out", kP2}, {600, "cubic_in", kP3}}},
        // Started together, the later clip in the list plays: nothing of the step is left.
        {"same start",
         {{"step", 0, 1, false, 0}, {"turn", 0, 1, false, 0}},
         {{0, "linear", kP2}, {300, "cubic_in", kP3}}},
        // Touching: the step's keyframe at 400 ms gives way to the turn's first, keeping
        // the step's curve into it.
        {"touching",
         {{"step", 0, 1, false, 0}, {"turn", 400, 1, false, 0}},
         {{0, "linear", kP0}, {400, "linear", kP2}, {700, "cubic_in", kP3}}},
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
    m_motions["reach"] = motionOf({{0, "linear", pose({{kLeftHipPitch, 2.5}})}}, 100);
    const ShowBaker::Result result = bake({{"reach", 0, 1, false, 0}});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_DOUBLE_EQ(result.motion.keyframes[0].angles[kLeftHipPitch], 1.5708);
}

TEST_F(ShowBakerTest, ShowsThatCannotBecomeAMotionSayWhy)
{
    m_motions["empty"] = MotionSequence();
    m_motions["empty"].keyframes.clear();
    MotionSequence dense;
    for (int t = 0; t < 100; ++t)
        dense.addKeyframe(t * 10, kP0, "linear");
    dense.durationMs = 1000;
    m_motions["dense"] = dense;
    m_motions["long"] = motionOf({{0, "linear", kP0}, {10000, "linear", kP1}}, 10000);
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

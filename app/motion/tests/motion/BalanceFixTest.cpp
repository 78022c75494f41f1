// Fix Balance on poses built by leaning the legs: the centre of mass behind, in front of and
// beside the feet, and the built-in bow. Checked with the static-balance computation and the
// soles' forward kinematics through the robot model (the collision boxes of the ankle roll
// links), independently of how the fix moves the legs.
#include "ModelFiles.h"

#include "motion/BalanceFix.h"
#include "robot/Angles.h"
#include "robot/RobotChannels.h"
#include "robot/JointCalibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace {

constexpr double kMargin = 0.010;

struct Sole
{
    Vec3 centre;
    Vec3 normal;
    Vec3 forward;
};

class BalanceFixTest : public ::testing::Test
{
protected:
    std::shared_ptr<const RobotModel> model = RobotModel::loadShared(
        QString::fromStdString(shippedModelPath("kolvanto.urdf")), *JointCalibration::instance());
    StaticBalance balance{model};
    BalanceFix fixer{model};

    // Sole frames from the URDF chain: the bottom face of each ankle roll link's box.
    std::array<RigidTransform, 2> soles(const JointAngleArray& pose) const
    {
        const std::vector<RigidTransform> links = model->linkPoses(pose);
        std::array<RigidTransform, 2> out;
        int foot = 0;
        for (const int ankle : {channel::kLeftAnkleRoll, channel::kRightAnkleRoll}) {
            const RobotModel::Joint* joint = model->jointForChannel(ankle);
            const RobotModel::Box& box =
                *model->links()[std::size_t(joint->childLink)].collisionBox;
            out[std::size_t(foot++)] =
                links[std::size_t(joint->childLink)] *
                RigidTransform::translation(box.centre - Vec3{0, 0, box.size.z / 2});
        }
        return out;
    }

    // Each foot seen from the other: where it stands and which way it points.
    Sole relative(const JointAngleArray& pose, int from, int to) const
    {
        const auto s = soles(pose);
        const RigidTransform r = s[std::size_t(from)].inverse() * s[std::size_t(to)];
        return {r.t, {r.r[2], r.r[5], r.r[8]}, {r.r[0], r.r[3], r.r[6]}};
    }

    // The centre of mass and the support polygon's extent on the ground.
    struct OnGround
    {
        Vec3 centre;
        double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    };
    OnGround onGround(const JointAngleArray& pose) const
    {
        const BalanceReport report = balance.analyze(pose);
        OnGround g;
        g.centre = report.torsoOnGround.apply(report.groundProjection);
        for (const Vec3& corner : report.supportPolygon) {
            const Vec3 p = report.torsoOnGround.apply(corner);
            g.minX = std::min(g.minX, p.x);
            g.maxX = std::max(g.maxX, p.x);
            g.minY = std::min(g.minY, p.y);
            g.maxY = std::max(g.maxY, p.y);
        }
        return g;
    }

    void expectFeetKept(const JointAngleArray& before, const JointAngleArray& after) const
    {
        for (const auto& [from, to] : {std::pair{0, 1}, std::pair{1, 0}}) {
            const Sole a = relative(before, from, to);
            const Sole b = relative(after, from, to);
            EXPECT_NEAR(b.centre.x, a.centre.x, 1e-6);
            EXPECT_NEAR(b.centre.y, a.centre.y, 1e-6);
            EXPECT_NEAR(b.centre.z, a.centre.z, 1e-6);
            EXPECT_NEAR(b.normal.x, a.normal.x, 1e-6);
            EXPECT_NEAR(b.normal.y, a.normal.y, 1e-6);
        }
        // The torso keeps its tilt over the supporting sole, so the sole stays flat under it.
        const auto s0 = soles(before);
        const auto s1 = soles(after);
        for (std::size_t foot = 0; foot < 2; ++foot)
            for (const int i : {2, 5, 8})
                EXPECT_NEAR(s1[foot].r[std::size_t(i)], s0[foot].r[std::size_t(i)], 1e-6);
    }

    JointAngleArray stand() const { return JointCalibration::instance()->defaultAngles(); }
};

TEST_F(BalanceFixTest, BringsTheCentreOfMassTenMillimetresInsideWithTheFeetKept)
{
    ASSERT_TRUE(model);
    // Both ankles pitched back or forward tip the body over the heels or the toes; standing
    // on the left leg with the right one lifted leaves the body beside the left foot.
    JointAngleArray behind = stand();
    behind[channel::kLeftAnklePitch] = behind[channel::kRightAnklePitch] = 18 * kDegToRad;
    JointAngleArray ahead = stand();
    ahead[channel::kLeftAnklePitch] = ahead[channel::kRightAnklePitch] = -28 * kDegToRad;
    JointAngleArray beside = stand();
    beside[channel::kRightHipPitch] = -30 * kDegToRad;
    beside[channel::kRightKneePitch] = 60 * kDegToRad;
    beside[channel::kRightAnklePitch] = -30 * kDegToRad;

    const struct
    {
        const char* name;
        JointAngleArray pose;
    } cases[] = {{"behind", behind}, {"ahead", ahead}, {"beside", beside}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OnGround g = onGround(c.pose);
        std::cout << c.name << ": centre " << g.centre.x * 1000 << ", " << g.centre.y * 1000
                  << " mm; feet x " << g.minX * 1000 << ".." << g.maxX * 1000 << ", y "
                  << g.minY * 1000 << ".." << g.maxY * 1000 << "\n";
        const BalanceFix::Result result = fixer.fixPose(c.pose);
        std::cout << "  " << result.summary.toStdString() << "\n";
        ASSERT_EQ(result.outcome, BalanceFix::Result::Outcome::Fixed);
        const BalanceReport after = balance.analyze(result.pose);
        EXPECT_GE(after.marginM, kMargin);
        EXPECT_NEAR(after.marginM, result.marginAfterM, 1e-12);
        EXPECT_NEAR(result.marginBeforeM, balance.analyze(c.pose).marginM, 1e-12);
        expectFeetKept(c.pose, result.pose);
        for (int ch = 0; ch < kServoCount; ++ch) {
            const bool leg = std::count(channel::kLeftLeg.begin(), channel::kLeftLeg.end(), ch) ||
                             std::count(channel::kRightLeg.begin(), channel::kRightLeg.end(), ch);
            if (!leg) {
                EXPECT_EQ(result.pose[std::size_t(ch)], c.pose[std::size_t(ch)]) << ch;
            }
        }
    }
}

} // namespace

namespace {

TEST_F(BalanceFixTest, TheBowStandsUpOnceFixedAndUnchangedStaysUnchanged)
{
    ASSERT_TRUE(model);
    MotionSequence bow;
    ASSERT_TRUE(bow.loadFromFile(":/motions/bow.kmo.json"));
    const BalanceFix::MotionResult result = fixer.fixKeyframes(bow);
    std::cout << result.summary.toStdString() << "\n";
    ASSERT_TRUE(result.changed);
    EXPECT_EQ(result.unreachable, 0);
    EXPECT_GT(result.fixed, 0);
    ASSERT_EQ(result.motion.keyframes.size(), bow.keyframes.size());
    for (std::size_t i = 0; i < bow.keyframes.size(); ++i) {
        SCOPED_TRACE("keyframe " + std::to_string(i));
        const double before = balance.analyze(bow.keyframes[i].angles).marginM;
        const JointAngleArray& fixed = result.motion.keyframes[i].angles;
        EXPECT_GE(balance.analyze(fixed).marginM, kMargin);
        if (before >= kMargin)
            EXPECT_EQ(fixed, bow.keyframes[i].angles);
        else
            expectFeetKept(bow.keyframes[i].angles, fixed);
    }
    // Stored as whole servo steps and read back, the keyframes still keep the margin.
    MotionSequence reloaded;
    ASSERT_TRUE(reloaded.fromJson(result.motion.toJson()));
    for (const MotionSequence::Keyframe& k : reloaded.keyframes)
        EXPECT_GE(balance.analyze(k.angles).marginM, kMargin);

    const BalanceFix::MotionResult again = fixer.fixKeyframes(result.motion);
    EXPECT_FALSE(again.changed);
    EXPECT_TRUE(again.summary.startsWith("Nothing to fix"));
}

TEST_F(BalanceFixTest, FixingChosenKeyframesLeavesTheOthersAsTheyAre)
{
    ASSERT_TRUE(model);
    MotionSequence bow;
    ASSERT_TRUE(bow.loadFromFile(":/motions/bow.kmo.json"));
    std::vector<int> tipping;
    for (std::size_t i = 0; i < bow.keyframes.size(); ++i)
        if (balance.analyze(bow.keyframes[i].angles).marginM < kMargin)
            tipping.push_back(int(i));
    ASSERT_GE(tipping.size(), 2u) << "the bow must have two keyframes off balance";

    // One chosen keyframe, and indices that name none.
    const int chosen = tipping.back();
    const BalanceFix::MotionResult result =
        fixer.fixKeyframes(bow, {-1, chosen, int(bow.keyframes.size())}, false);
    EXPECT_EQ(result.indices, std::vector<int>{chosen});
    ASSERT_EQ(result.keyframes.size(), 1u);
    EXPECT_EQ(result.fixed, 1);
    for (std::size_t i = 0; i < bow.keyframes.size(); ++i) {
        const JointAngleArray& angles = result.motion.keyframes[i].angles;
        if (int(i) == chosen)
            EXPECT_GE(balance.analyze(angles).marginM, kMargin);
        else
            EXPECT_EQ(angles, bow.keyframes[i].angles) << i;
    }
}

TEST_F(BalanceFixTest, SaysHowCloseItGetsWhenTheJointLimitsStopItAndChangesNothing)
{
    ASSERT_TRUE(model);
    // Standing on the left foot, the right leg lifted forward near its hip limit: the hips
    // cannot move over the stance foot without pushing that leg past its limit.
    JointAngleArray pose = stand();
    pose[channel::kRightHipPitch] = -39.5 * kDegToRad;
    pose[channel::kRightKneePitch] = 60 * kDegToRad;
    pose[channel::kRightAnklePitch] = -20 * kDegToRad;
    pose[channel::kRightHipRoll] = 19.5 * kDegToRad;
    const double before = balance.analyze(pose).marginM;
    ASSERT_LT(before, kMargin);
    const BalanceFix::Result result = fixer.fixPose(pose);
    std::cout << result.summary.toStdString() << "\n";
    ASSERT_EQ(result.outcome, BalanceFix::Result::Outcome::Unreachable);
    EXPECT_LT(result.marginAfterM, kMargin);
    EXPECT_NEAR(balance.analyze(result.pose).marginM, result.marginAfterM, 1e-12);
    EXPECT_TRUE(result.summary.contains(QString::number(result.marginAfterM * 1000, 'f', 1)));

    MotionSequence motion;
    motion.addKeyframe(0, pose);
    const BalanceFix::MotionResult kept = fixer.fixKeyframes(motion);
    EXPECT_FALSE(kept.changed);
    EXPECT_EQ(kept.unreachable, 1);
    EXPECT_EQ(kept.motion.keyframes[0].angles, pose);
    const BalanceFix::MotionResult taken = fixer.fixKeyframes(motion, true);
    EXPECT_EQ(taken.changed, result.marginAfterM > before);
    EXPECT_EQ(taken.motion.keyframes[0].angles, result.pose);
}

} // namespace

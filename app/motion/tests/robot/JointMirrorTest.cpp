// Mirroring a pose through the robot's sagittal plane. The expected pairs and signs are
// read off the shipped URDF by hand: every joint turns about x (roll), y (pitch) or z (yaw)
// with the same axis on both sides, so roll and yaw change sign and pitch does not.
#include "ModelFiles.h"

#include "robot/JointMirror.h"
#include "robot/RobotChannels.h"
#include "robot/RobotModel.h"
#include "robot/JointCalibration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace {

using namespace channel;

RobotModel shippedModel()
{
    std::string error;
    auto model = RobotModel::load(QString::fromStdString(shippedModelPath("kolvanto.urdf")),
                                  *JointCalibration::instance(), &error);
    EXPECT_TRUE(model) << error;
    return model ? std::move(*model) : RobotModel();
}

class JointMirrorTest : public ::testing::Test
{
protected:
    RobotModel model = shippedModel();
    JointMirror mirror{model};

    // The range a channel can hold so that its mirror image fits its partner's limits.
    std::pair<double, double> mirrorSafeRange(int ch) const
    {
        const RobotModel::Joint* own = model.jointForChannel(ch);
        const RobotModel::Joint* partner = model.jointForChannel(mirror.sourceChannel(ch));
        const double s = mirror.sign(ch);
        const double a = s * partner->lower;
        const double b = s * partner->upper;
        return {std::max(own->lower, std::min(a, b)), std::min(own->upper, std::max(a, b))};
    }
};

TEST_F(JointMirrorTest, PairsLeftWithRightAndFlipsRollAndYawOnly)
{
    const struct
    {
        int channel;
        int source;
        double sign;
    } table[] = {
        {kLeftAnkleRoll, kRightAnkleRoll, -1},
        {kLeftAnklePitch, kRightAnklePitch, 1},
        {kLeftKneePitch, kRightKneePitch, 1},
        {kLeftHipPitch, kRightHipPitch, 1},
        {kLeftHipRoll, kRightHipRoll, -1},
        {kLeftShoulderPitch, kRightShoulderPitch, 1},
        {kLeftShoulderRoll, kRightShoulderRoll, -1},
        {kLeftElbow, kRightElbow, -1},
        {kRightElbow, kLeftElbow, -1},
        {kRightShoulderRoll, kLeftShoulderRoll, -1},
        {kRightShoulderPitch, kLeftShoulderPitch, 1},
        {kRightHipRoll, kLeftHipRoll, -1},
        {kRightHipPitch, kLeftHipPitch, 1},
        {kRightKneePitch, kLeftKneePitch, 1},
        {kRightAnklePitch, kLeftAnklePitch, 1},
        {kRightAnkleRoll, kLeftAnkleRoll, -1},
        {kHeadYaw, kHeadYaw, -1},
    };
    ASSERT_EQ(std::size(table), std::size_t(kServoCount));
    for (const auto& row : table) {
        SCOPED_TRACE(mirror.jointName(row.channel));
        EXPECT_EQ(mirror.sourceChannel(row.channel), row.source);
        EXPECT_EQ(mirror.sign(row.channel), row.sign);
    }
}

// The left arm raised forward and out, elbow bent, head turned left: the right arm takes
// the same pitch, the opposite roll and elbow, the head turns right; nothing else moves.
TEST_F(JointMirrorTest, RaisedLeftArmBecomesRaisedRightArm)
{
    JointAngleArray pose{};
    pose[kLeftShoulderPitch] = -1.2;
    pose[kLeftShoulderRoll] = 0.9;
    pose[kLeftElbow] = 0.5;
    pose[kHeadYaw] = 0.3;
    JointAngleArray expected{};
    expected[kRightShoulderPitch] = -1.2;
    expected[kRightShoulderRoll] = -0.9;
    expected[kRightElbow] = -0.5;
    expected[kHeadYaw] = -0.3;

    const JointMirror::Result result = mirror.mirror(pose);
    EXPECT_EQ(result.angles, expected);
    EXPECT_TRUE(result.clampedChannels.empty());
}

// Inside the range whose mirror image fits the partner joint, mirroring twice gives back
// exactly the pose it started from, and nothing is clamped on the way.
TEST_F(JointMirrorTest, MirroringTwiceGivesBackEveryPose)
{
    std::mt19937 random(15);
    for (int n = 0; n < 2000; ++n) {
        JointAngleArray pose{};
        for (int ch = 0; ch < kServoCount; ++ch) {
            const auto [lower, upper] = mirrorSafeRange(ch);
            ASSERT_LT(lower, upper) << mirror.jointName(ch);
            pose[ch] = std::uniform_real_distribution<double>(lower, upper)(random);
        }
        const JointMirror::Result once = mirror.mirror(pose);
        const JointMirror::Result twice = mirror.mirror(once.angles);
        ASSERT_EQ(twice.angles, pose) << "pose " << n;
        ASSERT_TRUE(once.clampedChannels.empty());
        ASSERT_TRUE(twice.clampedChannels.empty());
    }
}

// The joints are not built symmetrically: the right elbow bends back only to 0.9599 rad
// and the head turns right only to 0.9233. A mirrored angle past a limit stops at it and
// is reported.
TEST_F(JointMirrorTest, AngleBeyondThePartnersLimitIsClampedAndReported)
{
    JointAngleArray pose{};
    pose[kLeftElbow] = -1.2;
    pose[kHeadYaw] = -0.95;
    pose[kLeftHipPitch] = 0.4;
    const JointMirror::Result result = mirror.mirror(pose);
    EXPECT_DOUBLE_EQ(result.angles[kRightElbow], 0.9599);
    EXPECT_DOUBLE_EQ(result.angles[kHeadYaw], 0.9233);
    EXPECT_DOUBLE_EQ(result.angles[kRightHipPitch], 0.4);
    EXPECT_EQ(result.clampedChannels, (std::vector<int>{kRightElbow, kHeadYaw}));
}

// A robot whose right joints were modelled with reversed axes: the signs follow the axes,
// so a right roll joint about -x takes the left angle unchanged and a right pitch joint
// about -y takes it negated. A joint turning about a tilted axis in the sagittal plane is
// its own mirror and changes sign.
TEST(JointMirrorAxes, SignsFollowTheAxesOfEachPair)
{
    const QByteArray urdf = R"(<robot name="axes">
  <link name="base"/><link name="a"/><link name="b"/><link name="c"/><link name="d"/>
  <link name="e"/>
  <joint name="left_roll_joint" type="revolute"><parent link="base"/><child link="a"/>
    <origin xyz="0 0.02 0"/><axis xyz="1 0 0"/><limit lower="-1" upper="1"/></joint>
  <joint name="right_roll_joint" type="revolute"><parent link="base"/><child link="b"/>
    <origin xyz="0 -0.02 0"/><axis xyz="-1 0 0"/><limit lower="-1" upper="1"/></joint>
  <joint name="left_pitch_joint" type="revolute"><parent link="a"/><child link="c"/>
    <axis xyz="0 1 0"/><limit lower="-1" upper="1"/></joint>
  <joint name="right_pitch_joint" type="revolute"><parent link="b"/><child link="d"/>
    <axis xyz="0 -1 0"/><limit lower="-1" upper="1"/></joint>
  <joint name="neck_joint" type="revolute"><parent link="base"/><child link="e"/>
    <axis xyz="1 0 1"/><limit lower="-1" upper="1"/></joint>
</robot>)";
    const std::map<std::string, int> channels{{"left_roll_joint", 0},
                                              {"right_roll_joint", 1},
                                              {"left_pitch_joint", 2},
                                              {"right_pitch_joint", 3},
                                              {"neck_joint", 4}};
    std::string error;
    const auto model = RobotModel::fromUrdf(urdf, channels, &error);
    ASSERT_TRUE(model) << error;
    const JointMirror mirror(*model);

    JointAngleArray pose{};
    pose[0] = 0.3;
    pose[2] = 0.5;
    pose[4] = 0.2;
    pose[5] = 0.7; // no joint: left as it is
    const JointAngleArray mirrored = mirror.mirror(pose).angles;
    EXPECT_DOUBLE_EQ(mirrored[0], 0.0);
    EXPECT_DOUBLE_EQ(mirrored[1], 0.3);
    EXPECT_DOUBLE_EQ(mirrored[2], 0.0);
    EXPECT_DOUBLE_EQ(mirrored[3], -0.5);
    EXPECT_DOUBLE_EQ(mirrored[4], -0.2);
    EXPECT_DOUBLE_EQ(mirrored[5], 0.7);
    EXPECT_EQ(mirror.mirror(mirrored).angles, pose);
}

// Both arms' upper joints are turned a quarter about z, the same way on both sides, so each
// elbow's axis (x in its own frame) points along y of the robot: +y on the left, and on the
// right, whose elbow axis is written reversed, -y. Worked by hand: a bend of a about +y
// mirrors to a bend of a about +y (pitch keeps its sign), which is -a about the right
// elbow's -y axis. Read in the joints' own frames the axes would look opposite, and the
// sign would come out wrong.
TEST(JointMirrorAxes, AxesAreComparedInTheRobotsFrameUnderARotatedParent)
{
    const QByteArray urdf = R"(<robot name="turned">
  <link name="base"/><link name="la"/><link name="lb"/><link name="ra"/><link name="rb"/>
  <joint name="left_upper_joint" type="revolute"><parent link="base"/><child link="la"/>
    <origin xyz="0 0.05 0" rpy="0 0 1.5707963267948966"/><axis xyz="0 0 1"/>
    <limit lower="-2" upper="2"/></joint>
  <joint name="left_elbow_joint" type="revolute"><parent link="la"/><child link="lb"/>
    <origin xyz="0.03 0 0"/><axis xyz="1 0 0"/><limit lower="-2" upper="2"/></joint>
  <joint name="right_upper_joint" type="revolute"><parent link="base"/><child link="ra"/>
    <origin xyz="0 -0.05 0" rpy="0 0 1.5707963267948966"/><axis xyz="0 0 1"/>
    <limit lower="-2" upper="2"/></joint>
  <joint name="right_elbow_joint" type="revolute"><parent link="ra"/><child link="rb"/>
    <origin xyz="-0.03 0 0"/><axis xyz="-1 0 0"/><limit lower="-2" upper="2"/></joint>
</robot>)";
    const std::map<std::string, int> channels{{"left_upper_joint", 0},
                                              {"left_elbow_joint", 1},
                                              {"right_upper_joint", 2},
                                              {"right_elbow_joint", 3}};
    std::string error;
    const auto model = RobotModel::fromUrdf(urdf, channels, &error);
    ASSERT_TRUE(model) << error;
    const JointMirror mirror(*model);

    JointAngleArray pose{};
    pose[1] = 0.4;
    pose[2] = 0.25;
    const JointAngleArray mirrored = mirror.mirror(pose).angles;
    EXPECT_DOUBLE_EQ(mirrored[3], -0.4) << "the left elbow's bend on the right";
    EXPECT_DOUBLE_EQ(mirrored[1], 0.0);
    EXPECT_DOUBLE_EQ(mirrored[0], -0.25) << "yaw about the same z turns the other way";
    EXPECT_EQ(mirror.mirror(mirrored).angles, pose);
}

} // namespace

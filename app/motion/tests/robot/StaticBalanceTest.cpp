// Forward kinematics, centre of mass and support polygon of the shipped robot, against
// values worked out by hand from the URDF (link masses sum to 0.574 kg; a sole is
// 0.076 x 0.048 m, centred 0.010 m ahead of the ankle; standing straight the soles lie
// 0.180 m below the torso origin, 0.028 m to each side).
#include "ModelFiles.h"

#include "robot/RobotChannels.h"
#include "robot/RobotModel.h"
#include "robot/StaticBalance.h"
#include "robot/JointCalibration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

constexpr double kTotalMass = 0.574;
constexpr double kTight = 1e-9;

std::shared_ptr<const RobotModel> shippedModel()
{
    std::string error;
    auto model = RobotModel::load(QString::fromStdString(shippedModelPath("kolvanto.urdf")),
                                  *JointCalibration::instance(), &error);
    EXPECT_TRUE(model) << error;
    return model ? std::make_shared<const RobotModel>(std::move(*model)) : nullptr;
}

// Right thigh forward 0.6 rad, knee bent 1.2, ankle back 0.6: the right sole stays level
// and rises 0.096 * (1 - cos 0.6) = 16.8 mm, straight up, off the ground.
JointAngleArray rightLegLifted()
{
    JointAngleArray angles{};
    angles[channel::kRightHipPitch] = -0.6;
    angles[channel::kRightKneePitch] = 1.2;
    angles[channel::kRightAnklePitch] = -0.6;
    return angles;
}

bool contains(const std::vector<Vec3>& corners, double x, double y, double z)
{
    return std::any_of(corners.begin(), corners.end(), [&](const Vec3& c) {
        return std::abs(c.x - x) < 1e-9 && std::abs(c.y - y) < 1e-9 && std::abs(c.z - z) < 1e-9;
    });
}

class StaticBalanceTest : public ::testing::Test
{
protected:
    std::shared_ptr<const RobotModel> model = shippedModel();
    StaticBalance balance{model};
};

TEST_F(StaticBalanceTest, ShippedModelHasEveryChannelMassesAndVelocityLimits)
{
    ASSERT_TRUE(model);
    EXPECT_EQ(model->links().size(), 18u);
    EXPECT_EQ(model->links()[std::size_t(model->rootLink())].name, "base_link");
    EXPECT_NEAR(model->totalMass(), kTotalMass, kTight);
    for (int ch = 0; ch < kServoCount; ++ch) {
        const RobotModel::Joint* joint = model->jointForChannel(ch);
        ASSERT_NE(joint, nullptr) << "channel " << ch;
        EXPECT_EQ(joint->name, JointCalibration::instance()->getCalibration(ch).name);
        EXPECT_DOUBLE_EQ(joint->velocity, 3.14);
        EXPECT_DOUBLE_EQ(joint->lower, JointCalibration::instance()->getLimit(ch).lower);
    }
}

TEST_F(StaticBalanceTest, StandingStraightPutsTheCentreOfMassBetweenBothFeet)
{
    const BalanceReport report = balance.analyze(JointAngleArray{});
    ASSERT_TRUE(report.valid);
    EXPECT_TRUE(report.leftFootDown);
    EXPECT_TRUE(report.rightFootDown);
    // Only the feet sit off the centre line in x (0.010 m, 0.025 kg each).
    const double comX = 2 * 0.025 * 0.010 / kTotalMass;
    EXPECT_NEAR(report.centreOfMass.x, comX, kTight);
    EXPECT_NEAR(report.centreOfMass.y, 0.0, kTight);
    EXPECT_NEAR(report.groundProjection.z, -0.180, kTight);
    // One rectangle around both soles; the heel edge is the nearest.
    ASSERT_EQ(report.supportPolygon.size(), 4u);
    for (const double x : {-0.028, 0.048})
        for (const double y : {-0.052, 0.052})
            EXPECT_TRUE(contains(report.supportPolygon, x, y, -0.180)) << x << ", " << y;
    EXPECT_NEAR(report.marginM, comX + 0.028, kTight);
    EXPECT_EQ(report.stability, BalanceStability::Stable);
}

TEST_F(StaticBalanceTest, OneLegLiftedLeavesOnlyTheStandingFootAsSupport)
{
    const BalanceReport report = balance.analyze(rightLegLifted());
    ASSERT_TRUE(report.valid);
    EXPECT_TRUE(report.leftFootDown);
    EXPECT_FALSE(report.rightFootDown);
    ASSERT_EQ(report.supportPolygon.size(), 4u);
    for (const Vec3& corner : report.supportPolygon)
        EXPECT_GE(corner.y, 0.004 - kTight);
    // The leg folds in the sagittal plane, so the centre of mass stays on the centre line,
    // 4 mm beside the inner edge of the left sole.
    EXPECT_NEAR(report.centreOfMass.y, 0.0, kTight);
    EXPECT_NEAR(report.marginM, -0.004, kTight);
    EXPECT_EQ(report.stability, BalanceStability::Outside);
}

TEST_F(StaticBalanceTest, ShiftingOverTheStandingFootMakesTheLiftedPoseStable)
{
    // Hip roll -0.2 with ankle roll +0.2 keeps the left sole parallel to the torso and
    // moves it 0.130 * sin(0.2) towards the centre line; the left leg's own masses swing
    // with it (moment 0.00983 kg m about the hip roll axis).
    JointAngleArray angles = rightLegLifted();
    angles[channel::kLeftHipRoll] = -0.2;
    angles[channel::kLeftAnkleRoll] = 0.2;
    const BalanceReport report = balance.analyze(angles);
    ASSERT_TRUE(report.valid);
    EXPECT_TRUE(report.leftFootDown);
    EXPECT_FALSE(report.rightFootDown);
    const double s = std::sin(0.2);
    const double comY = -s * 0.00983 / kTotalMass;
    const double innerEdge = 0.004 - 0.130 * s;
    EXPECT_NEAR(report.centreOfMass.y, comY, 1e-9);
    EXPECT_NEAR(report.marginM, comY - innerEdge, 1e-6);
    EXPECT_EQ(report.stability, BalanceStability::Stable);
}

TEST_F(StaticBalanceTest, LeaningForwardOverTheAnklesReachesTheToesThenFallsOver)
{
    // Feet flat, everything above the ankle pitch axes (0.484 kg, centre of mass 0.128579 m
    // above the axes) tips forward; the ankle links and feet (0.040 + 0.050 kg) stay.
    struct Case
    {
        double anklePitch;
        BalanceStability expected;
    };
    for (const Case& c :
         {Case{-0.4, BalanceStability::NearEdge}, Case{-0.7, BalanceStability::Outside}}) {
        JointAngleArray angles{};
        angles[channel::kLeftAnklePitch] = c.anklePitch;
        angles[channel::kRightAnklePitch] = c.anklePitch;
        const BalanceReport report = balance.analyze(angles);
        ASSERT_TRUE(report.valid);
        EXPECT_TRUE(report.leftFootDown && report.rightFootDown);
        const double comX =
            (0.484 * 0.128579 * std::sin(-c.anklePitch) + 0.050 * 0.010) / kTotalMass;
        EXPECT_NEAR(report.marginM, 0.048 - comX, 1e-5) << c.anklePitch;
        EXPECT_EQ(report.stability, c.expected) << c.anklePitch;
    }
}

// The grounded placement: the support sole flat on z = 0 below where it hangs. Legs are
// 0.120 m from the hip pitch axes (0.060 m below the torso origin) to the soles.
class GroundedPlacementTest : public StaticBalanceTest
{
protected:
    // Every sole corner of both feet, placed on the ground.
    std::vector<Vec3> soleCorners(const JointAngleArray& angles, const BalanceReport& report)
    {
        const std::vector<RigidTransform> poses = model->linkPoses(angles);
        std::vector<Vec3> corners;
        for (const int ankle : {channel::kLeftAnkleRoll, channel::kRightAnkleRoll}) {
            const int foot = model->jointForChannel(ankle)->childLink;
            const RobotModel::Box& box = *model->links()[std::size_t(foot)].collisionBox;
            for (const double sx : {-0.5, 0.5})
                for (const double sy : {-0.5, 0.5}) {
                    const Vec3 local =
                        box.centre + Vec3{sx * box.size.x, sy * box.size.y, -0.5 * box.size.z};
                    corners.push_back(
                        report.torsoOnGround.apply(poses[std::size_t(foot)].apply(local)));
                }
        }
        return corners;
    }
};

TEST_F(GroundedPlacementTest, StandingStraightOnlyLiftsTheTorsoAboveTheSoles)
{
    const BalanceReport report = balance.analyze(JointAngleArray{});
    ASSERT_TRUE(report.valid);
    const RigidTransform identity;
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_NEAR(report.torsoOnGround.r[i], identity.r[i], kTight) << i;
    EXPECT_NEAR(report.torsoOnGround.t.x, 0.0, kTight);
    EXPECT_NEAR(report.torsoOnGround.t.y, 0.0, kTight);
    EXPECT_NEAR(report.torsoOnGround.t.z, 0.180, kTight);
}

TEST_F(GroundedPlacementTest, ABowKeepsBothFeetFlatOnTheFloor)
{
    // Both hips pitch 0.5 rad with straight legs: hanging from the torso the feet swing
    // back and up; standing, the legs are upright and the torso leans by 0.5 rad.
    const double a = 0.5;
    JointAngleArray angles{};
    angles[channel::kLeftHipPitch] = a;
    angles[channel::kRightHipPitch] = a;
    const BalanceReport report = balance.analyze(angles);
    ASSERT_TRUE(report.valid);
    EXPECT_TRUE(report.leftFootDown);
    EXPECT_TRUE(report.rightFootDown);
    for (const Vec3& corner : soleCorners(angles, report))
        EXPECT_NEAR(corner.z, 0.0, kTight);
    EXPECT_NEAR(report.torsoOnGround.t.z, 0.120 + 0.060 * std::cos(a), kTight);
    EXPECT_NEAR(report.torsoOnGround.rotate({0, 0, 1}).z, std::cos(a), kTight);
    // The sole centre (0.010 m ahead of the ankle) stays where it hangs: x = 0.010 cos a -
    // 0.120 sin a, beside the torso by 0.028 m.
    const Vec3 soleCentre =
        report.torsoOnGround.apply({0.010 * std::cos(a) - 0.120 * std::sin(a), 0.028,
                                    -0.060 - 0.010 * std::sin(a) - 0.120 * std::cos(a)});
    EXPECT_NEAR(soleCentre.x, 0.010 * std::cos(a) - 0.120 * std::sin(a), kTight);
    EXPECT_NEAR(soleCentre.z, 0.0, kTight);
}

TEST_F(GroundedPlacementTest, ALiftedLegHangsAboveTheFloorBesideTheStandingFoot)
{
    const JointAngleArray angles = rightLegLifted();
    const BalanceReport report = balance.analyze(angles);
    ASSERT_TRUE(report.valid);
    const std::vector<Vec3> corners = soleCorners(angles, report);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(corners[i].z, 0.0, kTight) << "left corner " << i;
    // 0.096 m from the knee axis to the sole: 0.096 (1 - cos 0.6) off the floor, level.
    for (std::size_t i = 4; i < 8; ++i)
        EXPECT_NEAR(corners[i].z, 0.096 * (1 - std::cos(0.6)), kTight) << "right corner " << i;
}

TEST(RobotModelUrdfTest, ReadsNumbersTheSameUnderADecimalCommaLocale)
{
    const DecimalCommaLocale german;
    if (!german.active())
        GTEST_SKIP() << "no decimal-comma locale installed";
    const auto model = shippedModel();
    ASSERT_TRUE(model);
    EXPECT_NEAR(model->totalMass(), kTotalMass, kTight);
    EXPECT_DOUBLE_EQ(model->jointForChannel(channel::kLeftHipRoll)->origin.t.y, 0.028);
}

TEST(RobotModelUrdfTest, RejectsDocumentsThatDoNotDescribeOneTree)
{
    const QByteArray link = "<link name='a'><inertial><mass value='1'/></inertial></link>"
                            "<link name='b'><inertial><mass value='1'/></inertial></link>";
    const QByteArray joint = "<joint name='j'><parent link='a'/><child link='b'/>";
    struct Case
    {
        const char* what;
        QByteArray xml;
        bool accepted;
    };
    const Case cases[] = {
        {"valid", "<robot>" + link + joint + "<axis xyz='0 0 1'/></joint></robot>", true},
        {"not XML", "<robot>" + link, false},
        {"no robot", "<model/>", false},
        {"unknown child link",
         "<robot>" + link +
             "<joint name='j'><parent link='a'/>"
             "<child link='c'/></joint></robot>",
         false},
        {"two roots", "<robot>" + link + "</robot>", false},
        {"decimal comma", "<robot>" + link + joint + "<origin xyz='0,1 0 0'/></joint></robot>",
         false},
        {"short vector", "<robot>" + link + joint + "<axis xyz='0 1'/></joint></robot>", false},
        {"zero axis", "<robot>" + link + joint + "<axis xyz='0 0 0'/></joint></robot>", false},
        {"material colour not numbers",
         "<robot><material name='m'><color rgba='red'/></material>" + link + joint +
             "</joint></robot>",
         false},
        {"visual box without a size of three",
         "<robot><link name='a'><visual><geometry><box size='0.1 0.1'/></geometry></visual>"
         "</link></robot>",
         false},
        {"negative mass",
         "<robot><link name='a'><inertial><mass value='-1'/></inertial></link>"
         "</robot>",
         false},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto model = RobotModel::fromUrdf(c.xml, {}, &error);
        EXPECT_EQ(model.has_value(), c.accepted) << c.what;
        EXPECT_EQ(error.empty(), c.accepted) << c.what << ": " << error;
    }
}

// A tensor written in an inertial frame turned a quarter turn about z reads, in the link's
// axes, with ixx and iyy swapped and the product term's sign flipped.
TEST(RobotModelUrdfTest, InertiaIsTurnedIntoTheLinkAxes)
{
    const QByteArray xml = "<robot><link name='a'><inertial><origin rpy='0 0 1.5707963267948966'/>"
                           "<mass value='1'/><inertia ixx='1' iyy='2' izz='3' ixy='0.5'/>"
                           "</inertial></link></robot>";
    const auto model = RobotModel::fromUrdf(xml, {});
    ASSERT_TRUE(model);
    const std::array<double, 9> expected{2, -0.5, 0, -0.5, 1, 0, 0, 0, 3};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(model->links()[0].inertia[i], expected[i], kTight) << "entry " << i;
}

TEST(RobotModelUrdfTest, VisualBoxesKeepTheirPlaceAndMaterialColour)
{
    const QByteArray xml =
        "<robot><material name='gold'><color rgba='0.9 0.7 0.5 1'/></material>"
        "<link name='a'>"
        "<visual><origin xyz='0.03 0 0.01'/><geometry><box size='0.004 0.05 0.04'/></geometry>"
        "<material name='gold'/></visual>"
        "<visual><geometry><box size='0.01 0.02 0.03'/></geometry>"
        "<material name='own'><color rgba='0.1 0.2 0.3 0.5'/></material></visual>"
        "<visual><geometry><cylinder radius='0.01' length='0.02'/></geometry></visual>"
        "</link></robot>";
    const auto model = RobotModel::fromUrdf(xml, {});
    ASSERT_TRUE(model);
    const std::vector<RobotModel::VisualBox>& boxes = model->links()[0].visualBoxes;
    ASSERT_EQ(boxes.size(), 2u); // the cylinder is not a box
    EXPECT_DOUBLE_EQ(boxes[0].origin.t.x, 0.03);
    EXPECT_DOUBLE_EQ(boxes[0].origin.t.z, 0.01);
    EXPECT_DOUBLE_EQ(boxes[0].size.y, 0.05);
    EXPECT_FLOAT_EQ(boxes[0].colour[0], 0.9f);
    EXPECT_FLOAT_EQ(boxes[0].colour[2], 0.5f);
    EXPECT_DOUBLE_EQ(boxes[1].size.z, 0.03);
    EXPECT_FLOAT_EQ(boxes[1].colour[1], 0.2f);
    EXPECT_FLOAT_EQ(boxes[1].colour[3], 0.5f);
}

TEST(RobotModelUrdfTest, ModelWithoutFeetGivesNoBalance)
{
    const QByteArray xml = "<robot><link name='a'><inertial><mass value='1'/></inertial></link>"
                           "</robot>";
    auto model = RobotModel::fromUrdf(xml, {});
    ASSERT_TRUE(model);
    const StaticBalance balance(std::make_shared<const RobotModel>(std::move(*model)));
    EXPECT_FALSE(balance.analyze(JointAngleArray{}).valid);
}

} // namespace

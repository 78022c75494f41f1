// Standing and falling, with expectations from the static balance of the pose (centre of
// mass against the support polygon), not from the code under test.
#include "PhysicsTestSupport.h"

#include "robot/Angles.h"
#include "robot/RobotChannels.h"
#include "robot/StaticBalance.h"
#include "robot/JointCalibration.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Direction = PhysicsReport::Direction;

// The pose as the player sends it: within the limits, in whole PWM units.
JointAngleArray asSent(const JointAngleArray& pose)
{
    const JointCalibration& limits = *JointCalibration::instance();
    JointAngleArray out{};
    for (int ch = 0; ch < kServoCount; ++ch)
        out[ch] = limits.pwmToAngle(ch, limits.angleToPwm(ch, pose[ch], 0.0));
    return out;
}

// Where the centre of mass lies beyond the support polygon: the side of the polygon's
// centre it is furthest from, on the ground the pose stands on (x forward, y left).
Direction sideOf(const BalanceReport& balance)
{
    double cx = 0, cy = 0;
    for (const Vec3& corner : balance.supportPolygon) {
        const Vec3 c = balance.torsoOnGround.apply(corner);
        cx += c.x / double(balance.supportPolygon.size());
        cy += c.y / double(balance.supportPolygon.size());
    }
    const Vec3 com = balance.torsoOnGround.apply(balance.groundProjection);
    const double dx = com.x - cx;
    const double dy = com.y - cy;
    if (std::fabs(dx) >= std::fabs(dy))
        return dx > 0 ? Direction::Forward : Direction::Backward;
    return dy > 0 ? Direction::Left : Direction::Right;
}

double tiltDeg(const PhysicsTraceSample& s)
{
    // The torso's up axis from the quaternion (w, x, y, z): its z component.
    const auto& q = s.torsoOrientation;
    return radToDeg(std::acos(std::clamp(1 - 2 * (q[1] * q[1] + q[2] * q[2]), -1.0, 1.0)));
}

TEST(PhysicsStandingTest, StandbyStandsStill)
{
    PhysicsAnalysis::Options options = nominalOnly(1);
    options.keepTrace = true;
    const JointAngleArray standby = JointCalibration::instance()->defaultAngles();
    const PhysicsReport report =
        PhysicsAnalysis(shippedPhysics()).run(holdPose(standby, 20, 5000), options);
    ASSERT_TRUE(report.error.empty()) << report.error;
    const auto& trace = report.nominal()->trace;
    const auto start =
        std::find_if(trace.begin(), trace.end(), [](const auto& s) { return s.timeS >= 0.0; });
    ASSERT_NE(start, trace.end());
    for (auto s = start; s != trace.end() && s->timeS <= 5.0; ++s) {
        const double drift = std::hypot(s->torsoPosition[0] - start->torsoPosition[0],
                                        s->torsoPosition[1] - start->torsoPosition[1]);
        ASSERT_LT(drift, 0.001) << "at " << s->timeS << " s";
        ASSERT_LT(tiltDeg(*s), 1.0) << "at " << s->timeS << " s";
    }
    EXPECT_FALSE(report.nominal()->falls);
}

TEST(PhysicsStandingTest, APoseFallsTowardWhereItsCentreOfMassLeavesTheFeet)
{
    const StaticBalance balance(shippedRobot());
    const JointAngleArray standby = JointCalibration::instance()->defaultAngles();
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, double>> joints;
        bool falls;
    };
    using namespace channel;
    // Standing on levelled soles, tilted ankles tip the body over the toes or heels. (Within
    // the joint limits no pose with both soles flat leans far enough sideways.)
    const Case cases[] = {
        {"ankles tipping the body one way",
         {{kLeftAnklePitch, 0.6}, {kRightAnklePitch, 0.6}},
         true},
        {"ankles tipping it the other way",
         {{kLeftAnklePitch, -0.75}, {kRightAnklePitch, -0.75}},
         true},
        {"a slight crouch",
         {{kLeftKneePitch, 0.3},
          {kRightKneePitch, 0.3},
          {kLeftHipPitch, -0.15},
          {kRightHipPitch, -0.15},
          {kLeftAnklePitch, -0.15},
          {kRightAnklePitch, -0.15}},
         false},
    };
    for (const Case& c : cases) {
        JointAngleArray pose = standby;
        for (const auto& [ch, angle] : c.joints)
            pose[ch] = angle;
        pose = asSent(pose);
        const BalanceReport statics = balance.analyze(pose);
        ASSERT_TRUE(statics.valid) << c.what;
        // Well outside or well inside: beyond the balance label's near-edge band.
        ASSERT_GT(std::fabs(statics.marginM), StaticBalance::kNearEdgeMarginM) << c.what;
        ASSERT_EQ(statics.marginM < 0, c.falls) << c.what << ": margin " << statics.marginM;
        const PhysicsReport report =
            PhysicsAnalysis(shippedPhysics()).run(holdPose(pose, 600, 4000), nominalOnly(1));
        ASSERT_TRUE(report.error.empty()) << c.what << ": " << report.error;
        EXPECT_EQ(report.nominal()->falls, c.falls) << c.what;
        const Direction expected = c.falls ? sideOf(statics) : Direction::None;
        EXPECT_EQ(report.nominal()->fallDirection, expected) << c.what;
    }
}

} // namespace

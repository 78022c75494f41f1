/*
 * Tests the leg and arm inverse kinematics of ParametricGait by feeding the solved angles back
 * through small forward models built here from the link lengths. legForward and armHand rebuild
 * the foot pose and the hand position, so every reachable target must come back to within 1e-12.
 * clampOf, insideLimits and strictlyInside check the results against the joint calibration. Other
 * tests pin the neutral stance, the foot-pitch geometry and the near and far reach limits. A final
 * sweep checks that any finite target, however far off, still succeeds with each angle inside its
 * joint limits.
 */
#include "gait/ParametricGait.h"
#include "robot/JointCalibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Thigh and shin length in metres; fully stretched, the two reach 0.096 m.
constexpr double kSegment = 0.048;
constexpr double kSole = 0.024;
// Upper and lower arm length in metres, so the hand can be at most 0.088 m from the shoulder.
constexpr double kArmSegment = 0.044;

// Channel for each LegAngles slot, in slot order ankle roll, ankle pitch, knee, hip pitch, hip
// roll (as legForward reads them); the right leg lists its own channels in the same slot order.
const std::array<int, 5> kLeftLeg{0, 1, 2, 3, 4};
const std::array<int, 5> kRightLeg{15, 14, 13, 12, 11};
// Channels for ArmAngles slots 0 to 2; armHand reads slot 2 as the elbow flexion.
const std::array<int, 3> kLeftArm{5, 6, 7};
const std::array<int, 3> kRightArm{10, 9, 8};

struct Pose
{
    // Position in metres relative to the hip, with z negative downwards, plus roll and pitch in
    // radians.
    double x, y, z, roll, pitch;
};

// Walks the leg chain from the hip: hip roll tilts the leg plane, the thigh
// leans forward by -hipPitch, the shin by that minus the knee bend, and the
// sole hangs 24 mm below the ankle along the foot's own vertical.
Pose legForward(const ParametricGait::LegAngles& a)
{
    const double ankleRoll = a[0], anklePitch = a[1], knee = a[2], hipPitch = a[3], hipRoll = a[4];
    const double thigh = -hipPitch;
    const double shin = thigh - knee;
    const double forward = kSegment * (std::sin(thigh) + std::sin(shin));
    const double down = kSegment * (std::cos(thigh) + std::cos(shin));
    const double footRoll = ankleRoll + hipRoll;
    // Neutral stance trace: the ankle pitch -0.20448, minus the thigh 0.20448, plus the knee
    // 0.40896 gives 0, so the foot is flat.
    const double footPitch = anklePitch - thigh + knee;
    return {forward - kSole * std::sin(footPitch),
            down * std::sin(hipRoll) - kSole * std::sin(footRoll),
            -down * std::cos(hipRoll) - kSole * std::cos(footRoll) * std::cos(footPitch), footRoll,
            footPitch};
}

// Clamps an angle to the channel's calibrated limits; the expected outputs are compared after this
// clamp.
double clampOf(int channel, double angle)
{
    return JointCalibration::instance()->clamp(channel, angle, 0);
}

bool insideLimits(int channel, double angle)
{
    const auto limit = JointCalibration::instance()->getLimit(channel);
    // Using min and max accepts limits stored in either order.
    return angle >= std::min(limit.lower, limit.upper) &&
           angle <= std::max(limit.lower, limit.upper);
}

bool strictlyInside(int channel, double angle)
{
    // An angle sitting on a limit equals the clamp of a nudge past that limit (angle == upper
    // gives clamp(upper + 1e-9) == upper), so this is false exactly for angles at a limit.
    return angle != clampOf(channel, angle - 1e-9) && angle != clampOf(channel, angle + 1e-9);
}

TEST(LegIk, ReachableTargetsRoundTripThroughForwardKinematics)
{
    const std::vector<Pose> targets{
        {0, 0, -0.118, 0, 0},        {0.02, 0, -0.109, 0, 0},
        {-0.02, 0.01, -0.112, 0, 0}, {0.01, -0.015, -0.11, 0, 0},
        {0, 0, -0.118, 0, -0.0349},  {0.015, 0.005, -0.11, 0, -0.0524},
        {0, 0.01, -0.115, 0.05, 0},  {-0.01, -0.01, -0.108, -0.05, 0.03},
    };
    for (bool isLeft : {true, false}) {
        for (const Pose& t : targets) {
            SCOPED_TRACE(::testing::Message()
                         << (isLeft ? "left" : "right") << " target " << t.x << "," << t.y << ","
                         << t.z << " roll " << t.roll << " pitch " << t.pitch);
            ParametricGait::LegAngles angles{};
            // These targets are within reach for both legs, and the loop below asserts that none
            // of the solved angles sits on a joint limit, so the round trip can be exact.
            ASSERT_TRUE(ParametricGait::solveLegIk(isLeft, t.x, t.y, t.z, t.roll, t.pitch, angles));
            // Only targets that need no clamping can come back exactly.
            for (int i = 0; i < 5; ++i) {
                ASSERT_TRUE(strictlyInside((isLeft ? kLeftLeg : kRightLeg)[i], angles[i])) << i;
            }
            const Pose reached = legForward(angles);
            EXPECT_NEAR(reached.x, t.x, 1e-12);
            EXPECT_NEAR(reached.y, t.y, 1e-12);
            EXPECT_NEAR(reached.z, t.z, 1e-12);
            EXPECT_NEAR(reached.roll, t.roll, 1e-12);
            EXPECT_NEAR(reached.pitch, t.pitch, 1e-12);
        }
    }
}

TEST(LegIk, NeutralStanceGivesTheSameAnglesOnBothLegs)
{
    for (bool isLeft : {true, false}) {
        ParametricGait::LegAngles angles{};
        // At 0.118 m straight down, the sole lies 0.024 m below the ankle, which leaves 0.094 m
        // from hip to ankle. 0.096 * cos(0.20448) ≈ 0.094, with the thigh leaning forward and the
        // shin leaning back by the same 0.20448.
        ParametricGait::solveLegIk(isLeft, 0, 0, -0.118, 0, 0, angles);
        EXPECT_DOUBLE_EQ(angles[0], 0.0);
        EXPECT_NEAR(angles[1], -0.20448, 1e-5);
        EXPECT_NEAR(angles[2], 0.40896, 1e-5);
        EXPECT_NEAR(angles[3], -0.20448, 1e-5);
        EXPECT_DOUBLE_EQ(angles[4], 0.0);
    }
}

TEST(LegIk, FootPitchMovesTheAnkleForwardOfTheSole)
{
    for (double pitch : {-0.1, 0.05, 0.2}) {
        ParametricGait::LegAngles flat{};
        ParametricGait::LegAngles pitched{};
        ParametricGait::solveLegIk(true, 0, 0, -0.118, 0, 0, flat);
        ParametricGait::solveLegIk(true, 0, 0, -0.118, 0, pitch, pitched);
        const Pose reached = legForward(pitched);
        // The ankle sits 24 mm * sin(p) forward of the sole, which stays under the hip.
        const double thigh = -pitched[3];
        const double ankleForward = kSegment * (std::sin(thigh) + std::sin(thigh - pitched[2]));
        EXPECT_NEAR(ankleForward, kSole * std::sin(pitch), 1e-12);
        // The sole, not the ankle, stays under the hip, so the reached x is 0 for every pitch.
        EXPECT_NEAR(reached.x, 0.0, 1e-12);
        EXPECT_NEAR(reached.pitch, pitch, 1e-12);
    }
}

// The reach limits: a target at the hip folds the knee completely (and the
// knee joint saturates), a target far below it leaves the leg almost straight.
TEST(LegIk, ReachIsLimitedAtBothEnds)
{
    struct Case
    {
        const char* what;
        Pose target;
        double rawKnee;
        double rawHipPitch;
    };
    const double foldedKnee = kPi - std::acos(0.9991319444444445);
    // For far targets, a knee of 2 * alpha and a hip pitch of -alpha give thigh = alpha and shin =
    // -alpha, so their forward offsets cancel and the ankle stays straight below the hip.
    const double straightAlpha = std::acos(0.0959904 / 0.096);
    // The raw knee and hip pitch values are compared after clampOf, so a raw value past a joint
    // limit is expected at that limit.
    const std::vector<Case> cases{
        {"ankle at the hip", {0, 0, -0.024, 0, 0}, foldedKnee, -std::acos(0.002 / 0.096)},
        {"ankle next to the hip",
         {0.0003, 0, -0.0242, 0, 0},
         foldedKnee,
         -(std::acos(0.002 / 0.096) + std::atan2(0.0003, 0.0002))},
        {"far below", {0, 0, -0.5, 0, 0}, 2 * straightAlpha, -straightAlpha},
        {"far below and ahead",
         {0.3, 0, -0.4, 0, 0},
         2 * straightAlpha,
         -(straightAlpha + std::atan2(0.3, 0.376))},
    };
    // These check the expected constants themselves, so that a mistake in the case table shows up
    // on its own.
    EXPECT_NEAR(foldedKnee, 3.09992, 1e-5);
    EXPECT_NEAR(2 * straightAlpha, 0.028285, 1e-6);
    EXPECT_NEAR(straightAlpha, 0.014142, 1e-6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool isLeft : {true, false}) {
            const auto& channels = isLeft ? kLeftLeg : kRightLeg;
            ParametricGait::LegAngles angles{};
            ParametricGait::solveLegIk(isLeft, c.target.x, c.target.y, c.target.z, 0, 0, angles);
            EXPECT_NEAR(angles[2], clampOf(channels[2], c.rawKnee), 1e-12);
            EXPECT_NEAR(angles[3], clampOf(channels[3], c.rawHipPitch), 1e-12);
        }
    }
    const auto kneeLimit = JointCalibration::instance()->getLimit(2);
    ParametricGait::LegAngles folded{};
    ParametricGait::solveLegIk(true, 0, 0, -0.024, 0, 0, folded);
    // The folded knee ends exactly on the upper limit of channel 2, the left knee.
    EXPECT_DOUBLE_EQ(folded[2], kneeLimit.upper);
}

// Inverts the arm model: the elbow bend fixes the shoulder-to-hand distance,
// shoulder pitch and roll aim that line.
std::array<double, 3> armHand(bool isLeft, const ParametricGait::ArmAngles& a)
{
    // The left arm's flexion and the right arm's roll enter with opposite signs, so mirrored
    // joints give the same hand position for the same target.
    const double flexion = isLeft ? -a[2] : a[2];
    const double roll = isLeft ? a[1] : -a[1];
    // Law of cosines for two 44 mm segments: a flexion of 0 gives 0.088 m, and a flexion of pi
    // gives 0.
    const double distance = std::sqrt(2 * kArmSegment * kArmSegment * (1 + std::cos(flexion)));
    return {distance * std::cos(roll) * std::sin(a[0]), distance * std::sin(roll),
            -distance * std::cos(roll) * std::cos(a[0])};
}

TEST(ArmIk, ReachableTargetsRoundTrip)
{
    const std::vector<std::array<double, 3>> targets{
        {0.02, 0.0, -0.08}, {0.0, 0.01, -0.082}, {0.03, 0.02, -0.07}, {-0.02, 0.005, -0.083}};
    for (bool isLeft : {true, false}) {
        for (const auto& t : targets) {
            SCOPED_TRACE(::testing::Message() << (isLeft ? "left" : "right") << " " << t[0] << ","
                                              << t[1] << "," << t[2]);
            ParametricGait::ArmAngles angles{};
            // Every target here lies between the near and far reach limits; only being inside the
            // limits is asserted, not being strictly inside.
            ASSERT_TRUE(ParametricGait::solveArmIk(isLeft, t[0], t[1], t[2], angles));
            const auto& channels = isLeft ? kLeftArm : kRightArm;
            for (int i = 0; i < 3; ++i) {
                ASSERT_TRUE(insideLimits(channels[i], angles[i]));
            }
            const auto hand = armHand(isLeft, angles);
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(hand[i], t[i], 1e-12);
            }
        }
    }
}

TEST(ArmIk, ReachIsLimitedAtBothEnds)
{
    struct Case
    {
        const char* what;
        std::array<double, 3> target;
        double flexion;
    };
    // The near case folds the elbow, and the far case leaves it almost straight; each side's
    // expected flexion is clamped to its own elbow channel.
    const std::vector<Case> cases{
        {"at the shoulder", {0, 0, 0}, kPi - std::acos(0.9741735537190083)},
        {"beyond reach", {0.1, 0.05, -0.2}, kPi - std::acos(-0.9960019999999998)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParametricGait::ArmAngles left{};
        ParametricGait::ArmAngles right{};
        ParametricGait::solveArmIk(true, c.target[0], c.target[1], c.target[2], left);
        ParametricGait::solveArmIk(false, c.target[0], c.target[1], c.target[2], right);
        // The left elbow expects the negated flexion, which matches the sign flip in armHand.
        EXPECT_DOUBLE_EQ(left[2], clampOf(7, -c.flexion));
        EXPECT_DOUBLE_EQ(right[2], clampOf(8, c.flexion));
    }
}

TEST(LimbIk, AnyFiniteTargetSucceedsWithinJointLimits)
{
    // Coordinates run from a million metres out down to a nanometre either side of zero; all 11^3
    // combinations are tried for each side.
    const std::vector<double> coordinates{-1e6, -1.0, -0.12, -0.05, -1e-9, 0.0,
                                          1e-9, 0.03, 0.09,  2.0,   1e6};
    const std::vector<double> orientations{-3.0, -0.3, 0.0, 0.4, 3.0};
    for (bool isLeft : {true, false}) {
        for (double x : coordinates) {
            for (double y : coordinates) {
                for (double z : coordinates) {
                    SCOPED_TRACE(::testing::Message() << x << "," << y << "," << z);
                    ParametricGait::ArmAngles arm{};
                    ASSERT_TRUE(ParametricGait::solveArmIk(isLeft, x, y, z, arm));
                    for (int i = 0; i < 3; ++i) {
                        ASSERT_TRUE(insideLimits((isLeft ? kLeftArm : kRightArm)[i], arm[i]));
                    }
                    for (double o : orientations) {
                        ParametricGait::LegAngles leg{};
                        // Each leg target is also tried with five roll values, each paired with
                        // the opposite pitch.
                        ASSERT_TRUE(ParametricGait::solveLegIk(isLeft, x, y, z, o, -o, leg));
                        for (int i = 0; i < 5; ++i) {
                            ASSERT_TRUE(insideLimits((isLeft ? kLeftLeg : kRightLeg)[i], leg[i]));
                        }
                    }
                }
            }
        }
    }
}

} // namespace

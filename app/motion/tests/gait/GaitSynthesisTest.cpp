/*
 * Tests ParametricGait's output against expectations worked out here. It covers timing across
 * parameter edge cases and the recorded metadata. It re-derives leg angles from a local
 * foot-trajectory model through solveLegIk and checks head and arm channels per mode and stance.
 * It also checks left-right and forward-backward symmetry. Every test relies on keyframes being 40
 * ms apart, so a keyframe's index is timeMs / 40.
 */
#include "gait/ParametricGait.h"
#include "robot/JointCalibration.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QJsonValue>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180;

using Params = ParametricGait::GaitParameters;

// Limits an expected angle with the calibration's clamp for that channel before comparison, so
// values beyond a joint's range compare with what the gait can hold.
double clampOf(int channel, double angle)
{
    return JointCalibration::instance()->clamp(channel, angle, 0);
}

// One timing case: a change to the default parameters, and the duration, keyframe count and last
// keyframe time it must produce.
struct Timing
{
    const char* what;
    std::function<void(Params&)> change;
    int durationMs;
    int keyframes;
    int lastTimeMs;
};

TEST(GaitTiming, KeyframesEvery40MsAcrossTheCycles)
{
    // Defaults are a 600 ms step and two cycles of two steps, so 2 × 2 × 600 = 2400 ms and 2400 /
    // 40 + 1 = 61 keyframes. A 150 ms step is raised to 200 (800 ms), and zero or negative counts
    // give one 1200 ms cycle. A 510 ms step lasts 1020 ms, but the last 40 ms keyframe is at 1000.
    // The caps give 2 × 2 × 60000 = 240000 and 100 × 1200 = 120000.
    const std::vector<Timing> cases{
        {"defaults", [](Params&) {}, 2400, 61, 2400},
        {"step below the minimum", [](Params& p) { p.stepDurationMs = 150; }, 800, 21, 800},
        {"zero cycles", [](Params& p) { p.cycleCount = 0; }, 1200, 31, 1200},
        {"negative cycles", [](Params& p) { p.cycleCount = -3; }, 1200, 31, 1200},
        {"step not a multiple of 40",
         [](Params& p) {
             p.stepDurationMs = 510;
             p.cycleCount = 1;
         },
         1020, 26, 1000},
        {"preset walk",
         [](Params& p) {
             p.stepDurationMs = 500;
             p.cycleCount = 1;
         },
         1000, 26, 1000},
        // Step x cycle products used to overflow int into negative durations; the step
        // is capped at a minute and the count at 100 cycles.
        {"step near INT_MAX", [](Params& p) { p.stepDurationMs = INT_MAX; }, 240000, 6001, 240000},
        {"cycle count near INT_MAX", [](Params& p) { p.cycleCount = INT_MAX; }, 120000, 3001,
         120000},
    };
    for (const Timing& c : cases) {
        SCOPED_TRACE(c.what);
        Params params;
        c.change(params);
        const MotionSequence gait = ParametricGait::generateGait(params);
        EXPECT_EQ(gait.durationMs, c.durationMs);
        ASSERT_EQ(static_cast<int>(gait.keyframes.size()), c.keyframes);
        for (int i = 0; i < c.keyframes; ++i) {
            // Keyframe times follow a 40 ms grid from 0 whatever the step length, and every
            // keyframe uses the same easing.
            EXPECT_EQ(gait.keyframes[i].timeMs, 40 * i);
            EXPECT_EQ(gait.keyframes[i].easing, "cubic_in_out");
        }
        EXPECT_EQ(gait.keyframes.back().timeMs, c.lastTimeMs);
        EXPECT_TRUE(gait.loop);
        // Parameters are recorded as passed, not as limited.
        EXPECT_EQ(gait.generatorParameters.value("step_duration_ms"),
                  QJsonValue(params.stepDurationMs));
        EXPECT_EQ(gait.generatorParameters.value("cycle_count"), QJsonValue(params.cycleCount));
    }
}

// With a whole number of cycles the last keyframe falls on the cycle end, and it must equal the
// first keyframe so a looping gait has no jump at the seam.
TEST(GaitTiming, CycleEndRepeatsTheFirstPose)
{
    const MotionSequence gait = ParametricGait::generateGait(Params());
    for (int ch = 0; ch < kServoCount; ++ch) {
        EXPECT_NEAR(gait.keyframes.back().angles[ch], gait.keyframes.front().angles[ch], 1e-12)
            << "channel " << ch;
    }
}

TEST(GaitMetadata, DescribesTheGeneratorAndRecordsTheParameters)
{
    Params params;
    // The mixed-case mode must be recorded as given. elbowBendDeg and armStance are set here, yet
    // the expected parameter object leaves them out.
    params.mode = "Forward";
    params.elbowBendDeg = 40;
    params.armStance = "guard";
    const MotionSequence gait = ParametricGait::generateGait(params);
    EXPECT_EQ(gait.name, "Parametric Biped Gait");
    EXPECT_EQ(gait.description,
              "Synthesized 5-DOF bipedal walking gait with analytical IK and sway balancing");
    EXPECT_EQ(gait.generatorType, "parametric_biped");
    EXPECT_EQ(gait.fps, 50);

    const QJsonObject expected{{"mode", "Forward"},           {"stride_length_mm", 40.0},
                               {"step_height_mm", 25.0},      {"sway_amplitude_mm", 18.0},
                               {"turn_angle_deg", 10.0},      {"step_duration_ms", 600},
                               {"double_support_ratio", 0.2}, {"torso_pitch_deg", 3.0},
                               {"arm_swing_deg", 20.0},       {"cycle_count", 2}};
    EXPECT_EQ(gait.generatorParameters, expected);
    // step_duration_ms must be stored as an integer JSON value, whose variant type is LongLong
    // rather than double.
    EXPECT_TRUE(gait.generatorParameters.value("step_duration_ms").toVariant().typeId() ==
                QMetaType::LongLong);
}

// The expected effect of each mode on footTargets: stride direction, the swing foot's sideways
// offset and a turn sign.
struct ModeCase
{
    std::string mode;
    double strideSign;
    double leftOffset;  // times the sway amplitude, while the left foot swings
    double rightOffset; // times the sway amplitude, while the right foot swings
    int turn;           // +1 left, -1 right
};

// "Forward" and "march" are expected to give exactly the forward gait.
const std::vector<ModeCase> kModes{
    {"forward", 1, 0, 0, 0},     {"backward", -1, 0, 0, 0},       {"turn_left", 1, 0, 0, 1},
    {"turn_right", 1, 0, 0, -1}, {"sidestep_left", 1, 0.5, 0, 0}, {"sidestep_right", 1, 0, -0.5, 0},
    {"Forward", 1, 0, 0, 0},     {"march", 1, 0, 0, 0},
};

struct Target
{
    double x, y, z;
};

// Foot targets straight from the walking model: the stance foot slides back
// over the half cycle, the swing foot follows a cycloid with a sine lift.
void footTargets(const ModeCase& mode, const Params& p, int t, Target& left, Target& right)
{
    // Millimetre parameters become metres before they reach the IK.
    const double stride = mode.strideSign * p.strideLengthMm / 1000;
    const double lift = p.stepHeightMm / 1000;
    const double sway = p.swayAmplitudeMm / 1000;
    // A cycle is two steps, and a step lasts at least 200 ms, as in the step-below-the-minimum
    // timing case.
    const double period = 2.0 * std::max(p.stepDurationMs, 200);
    const double phase = std::fmod(t, period) / period;
    const double lateral = sway * std::sin(2 * kPi * phase);
    // In the first half of the cycle the right foot swings, and u runs from 0 to 1 within each
    // half. For example, with a 520 ms step and t = 780, the phase is 0.75, the left foot swings
    // with u = 0.5, its x is stride·0.5 − stride/2 = 0, and its lift is at its peak.
    const bool rightSwings = phase < 0.5;
    const double u = rightSwings ? 2 * phase : 2 * phase - 1;
    // The stance foot slides linearly from +stride/2 to −stride/2 while the swing foot travels
    // from −stride/2 to +stride/2 on a cycloid. Both feet share the same sideways offset,
    // −lateral.
    const Target stance{stride / 2 - stride * u, -lateral, -0.118};
    Target swing{stride * (u - std::sin(2 * kPi * u) / (2 * kPi)) - stride / 2, -lateral,
                 lift * std::sin(kPi * u) - 0.118};
    // Sidestep modes shift only the swing foot sideways. Turn modes move the right swing foot
    // forward by a fifth of the stride and the left swing foot back by the same amount, with the
    // reverse for a right turn.
    swing.y += (rightSwings ? mode.rightOffset : mode.leftOffset) * sway;
    swing.x += mode.turn * (rightSwings ? 0.2 : -0.2) * stride;
    left = rightSwings ? stance : swing;
    right = rightSwings ? swing : stance;
}

TEST(GaitModes, LegsFollowTheFootTrajectoriesOfEachMode)
{
    Params params;
    params.strideLengthMm = 30;
    params.stepHeightMm = 15;
    params.swayAmplitudeMm = 14;
    params.stepDurationMs = 520;
    params.torsoPitchDeg = 2;
    for (const ModeCase& mode : kModes) {
        params.mode = mode.mode;
        const MotionSequence gait = ParametricGait::generateGait(params);
        for (const auto& key : gait.keyframes) {
            SCOPED_TRACE(::testing::Message() << mode.mode << " at " << key.timeMs);
            Target left, right;
            footTargets(mode, params, key.timeMs, left, right);
            ParametricGait::LegAngles l{}, r{};
            ParametricGait::solveLegIk(true, left.x, left.y, left.z, 0, -2 * kDeg, l);
            ParametricGait::solveLegIk(false, right.x, right.y, right.z, 0, -2 * kDeg, r);
            // Left-leg joint i is channel i, and the right leg is mirrored, so its joint i is
            // channel 15 − i.
            for (int i = 0; i < 5; ++i) {
                EXPECT_NEAR(key.angles[i], l[i], 1e-12) << "left leg joint " << i;
                EXPECT_NEAR(key.angles[15 - i], r[i], 1e-12) << "right leg joint " << i;
            }
        }
    }
}

TEST(GaitModes, HeadTurnsOnlyInTurningModesAndArmsNeverDependOnMode)
{
    Params params;
    params.turnAngleDeg = 30;
    params.mode = "forward";
    const MotionSequence reference = ParametricGait::generateGait(params);
    for (const ModeCase& mode : kModes) {
        params.mode = mode.mode;
        const MotionSequence gait = ParametricGait::generateGait(params);
        ASSERT_EQ(gait.keyframes.size(), reference.keyframes.size());
        for (std::size_t k = 0; k < gait.keyframes.size(); ++k) {
            const auto& key = gait.keyframes[k];
            SCOPED_TRACE(::testing::Message() << mode.mode << " at " << key.timeMs);
            const double sine = std::sin(2 * kPi * key.timeMs / 1200.0);
            // The head on channel 16 follows a sine over the 1200 ms default cycle at half the
            // turn angle, signed by turn direction and zero for modes that do not turn. Channels 5
            // to 10 must match the forward gait in every mode.
            EXPECT_NEAR(key.angles[16], clampOf(16, mode.turn * 0.5 * 30 * kDeg * sine), 1e-12);
            for (int ch = 5; ch <= 10; ++ch) {
                EXPECT_DOUBLE_EQ(key.angles[ch], reference.keyframes[k].angles[ch]);
            }
        }
    }
}

// 0 x a non-finite turn angle is NaN: the head of a gait that does not turn stays at 0.
TEST(GaitModes, NonFiniteTurnAngleLeavesTheHeadOfNonTurningModesAtZero)
{
    const double inf = std::numeric_limits<double>::infinity();
    for (const double turn : {std::nan(""), inf, -inf}) {
        for (const char* mode : {"forward", "backward", "sidestep_left", "sidestep_right"}) {
            SCOPED_TRACE(::testing::Message() << mode << " turn " << turn);
            Params params;
            params.mode = mode;
            params.turnAngleDeg = turn;
            const MotionSequence gait = ParametricGait::generateGait(params);
            for (const auto& key : gait.keyframes) {
                ASSERT_EQ(key.angles[16], 0.0) << "at " << key.timeMs;
                // The head PWM must also be exactly that channel's calibrated centre.
                ASSERT_EQ(key.pwm[16], JointCalibration::instance()->getCalibration(16).center);
            }
        }
    }
}

struct StanceCase
{
    std::string stance;
    // Degrees for channels 5..10; swing adds -/+ arm swing on 5 and 10.
    std::array<double, 6> degrees;
    bool swings;
};

TEST(GaitArms, EachStanceSetsItsArmPose)
{
    // "swinging" is expected to behave like natural_swing. Only swinging stances add the default
    // 20° arm swing, in opposite directions on channels 5 and 10.
    const std::vector<StanceCase> cases{
        {"natural_swing", {0, 12, -25, 25, -12, 0}, true},
        {"held", {0, 12, -10, 10, -12, 0}, false},
        {"guard", {-45, 20, -70, 70, -20, -45}, false},
        {"swinging", {0, 12, -25, 25, -12, 0}, true},
    };
    for (const StanceCase& c : cases) {
        Params params;
        params.armStance = c.stance;
        const MotionSequence gait = ParametricGait::generateGait(params);
        for (const auto& key : gait.keyframes) {
            SCOPED_TRACE(::testing::Message() << c.stance << " at " << key.timeMs);
            const double swing =
                c.swings ? 20 * kDeg * std::sin(2 * kPi * key.timeMs / 1200.0) : 0.0;
            for (int ch = 5; ch <= 10; ++ch) {
                double expected = c.degrees[ch - 5] * kDeg;
                // For example, natural_swing at 300 ms gives swing = 20° · sin(π/2) = 20°, so
                // channel 5 expects −20° and channel 10 expects +20°, each clamped.
                expected += ch == 5 ? -swing : ch == 10 ? swing : 0.0;
                EXPECT_NEAR(key.angles[ch], clampOf(ch, expected), 1e-12) << "channel " << ch;
            }
        }
    }
}

// Half a cycle later the other leg repeats the same motion mirrored across the
// sagittal plane: pitch joints equal, roll joints opposite. Ankle pitch is left
// out because the two ankles have different joint ranges.
TEST(GaitSymmetry, SecondStepMirrorsTheFirst)
{
    struct Pair
    {
        int left;
        int right;
        double sign;
    };
    // Pairs with sign +1 must be equal half a cycle apart and pairs with −1 opposite. Channels 1,
    // 14 and 16 are not checked.
    const std::vector<Pair> pairs{{3, 12, 1}, {2, 13, 1}, {4, 11, -1}, {0, 15, -1},
                                  {5, 10, 1}, {6, 9, -1}, {7, 8, -1}};
    const MotionSequence gait = ParametricGait::generateGait(Params());
    // 600 ms is half the default 1200 ms cycle, which is one step.
    const int half = 600;
    for (const auto& key : gait.keyframes) {
        // The loop stops once the shifted time passes the end. The ASSERT below confirms that
        // index timeMs / 40 holds the shifted keyframe.
        if (key.timeMs + half > gait.durationMs) {
            break;
        }
        const auto& later = gait.keyframes[(key.timeMs + half) / 40];
        ASSERT_EQ(later.timeMs, key.timeMs + half);
        for (const Pair& p : pairs) {
            EXPECT_NEAR(key.angles[p.left], p.sign * later.angles[p.right], 1e-12)
                << "channels " << p.left << "/" << p.right << " at " << key.timeMs;
        }
    }
}

TEST(GaitSymmetry, BackwardIsForwardWithTheFeetReversed)
{
    Params forward;
    Params backward;
    backward.mode = "backward";
    const MotionSequence f = ParametricGait::generateGait(forward);
    const MotionSequence b = ParametricGait::generateGait(backward);
    ASSERT_EQ(f.keyframes.size(), b.keyframes.size());
    bool legsDiffer = false;
    for (std::size_t k = 0; k < f.keyframes.size(); ++k) {
        // These channels must match the forward gait exactly in every keyframe. Channel 3 must
        // differ in at least one keyframe, which shows that the backward mode had an effect.
        for (int ch : {0, 4, 5, 6, 7, 8, 9, 10, 11, 15, 16}) {
            EXPECT_DOUBLE_EQ(f.keyframes[k].angles[ch], b.keyframes[k].angles[ch]);
        }
        legsDiffer = legsDiffer || f.keyframes[k].angles[3] != b.keyframes[k].angles[3];
    }
    EXPECT_TRUE(legsDiffer);
}

} // namespace

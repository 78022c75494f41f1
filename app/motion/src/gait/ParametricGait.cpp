/*
 * Turns gait parameters into a looping keyframed walk, and gesture ids into keyframed poses, both
 * returned as MotionSequence objects. A walk goes from parameters to a GaitShape (metres, radians,
 * mode terms and cycle length). For each keyframe it computes foot targets from stanceFoot and
 * swingFoot, solves each leg with solveLegIk, then adds the arms and head yaw. A gesture is a list
 * of timed PoseDelta frames, each laid on its own over the calibration's default pose. Every angle
 * written here passes through JointCalibration's clamp, and nothing is kept between calls.
 */
#include "gait/ParametricGait.h"

#include "robot/Angles.h"
#include "robot/RobotChannels.h"
#include "robot/JointCalibration.h"

#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

// Leg geometry: equal thigh and shin, so the law-of-cosines terms collapse.
constexpr double kSoleOffset = 0.024;
constexpr double kLegSegmentSq = 0.002304;    // L^2
constexpr double kLegTwoSegmentSq = 0.004608; // 2 L^2
constexpr double kLegTwoSegment = 0.096;      // 2 L
// The hip-to-ankle distance is held inside these bounds. The lower one keeps the later thigh-angle
// division away from zero, and the upper one sits just under 2L = 0.096, so the knee cosine stays
// above -1.
constexpr double kLegReachMin = 0.002;
constexpr double kLegReachMax = 0.0959904;
// Knee cosine terms at the reach bounds, kept exact so both ends agree bit for bit.
constexpr double kLegCosAtMin = 0.9991319444444445;
constexpr double kLegCosAtMax = -0.9996000200000003;

// The arm counterpart has 2L^2 with L = 0.044 m, and its two cosines are the same formula taken at
// the arm's reach bounds.
constexpr double kArmTwoSegmentSq = 0.003872;
constexpr double kArmReachMin = 0.01;
constexpr double kArmReachMax = 0.087912;
constexpr double kArmCosAtMin = 0.9741735537190083;
constexpr double kArmCosAtMax = -0.9960019999999998;

// A gait keyframe goes out every 40 ms, and step durations below 200 ms are raised to 200.
constexpr int kKeyframeSpacingMs = 40;
constexpr int kMinStepDurationMs = 200;
// Far beyond any real gait (the generator panel stops at 1500 ms and 10 cycles); the caps
// keep step x cycle products inside int and the keyframe count bounded.
constexpr int kMaxStepDurationMs = 60000;
constexpr int kMaxCycleCount = 100;
constexpr double kStandHeight = 0.118;
// The same easing name goes with every keyframe, gait and gesture alike.
const char* const kEasing = "cubic_in_out";

// All joint limits come from the JointCalibration singleton, and every angle this file produces
// goes through here.
double clampJoint(int channel, double angle)
{
    return JointCalibration::instance()->clamp(channel, angle, 0);
}

// Pairs each solver output with its channel by position and clamps raw[i] against the range of
// channels[i].
template <std::size_t N>
void writeClamped(const std::array<int, N>& channels, const std::array<double, N>& raw,
                  std::array<double, N>& result)
{
    for (std::size_t i = 0; i < N; ++i) {
        result[i] = clampJoint(channels[i], raw[i]);
    }
}

// Cosine of the interior knee angle for a hip-to-ankle distance.
double legKneeCosine(double& distance)
{
    // The distance is clamped in place, so the caller's thigh-angle step later uses the same
    // reachable distance the cosine was computed from.
    if (distance < kLegReachMin) {
        distance = kLegReachMin;
        return kLegCosAtMin;
    }
    if (distance > kLegReachMax) {
        distance = kLegReachMax;
        return kLegCosAtMax;
    }
    // This is the law of cosines with equal segments: d = 0.048 (one segment) gives (0.004608 -
    // 0.002304) / 0.004608 = 0.5, an interior angle of 60 degrees.
    return (kLegTwoSegmentSq - distance * distance) / kLegTwoSegmentSq;
}

// Same formula for the arm, but the distance is not written back, because the arm solver uses it
// only for the elbow.
double armElbowCosine(double distance)
{
    if (distance < kArmReachMin) {
        return kArmCosAtMin;
    }
    if (distance > kArmReachMax) {
        return kArmCosAtMax;
    }
    return (kArmTwoSegmentSq - distance * distance) / kArmTwoSegmentSq;
}

// Sole target relative to the hip; the default puts the foot straight below the hip at stand
// height.
struct FootTarget
{
    double x = 0;
    double y = 0;
    double z = -kStandHeight;
};

// What the walking mode adds on top of plain forward walking.
struct ModeTerms
{
    // A negative sign mirrors the stride for walking backwards. The lateral offsets push only the
    // named side's swing foot outward, by half the sway.
    double strideSign = 1.0;
    double leftLateralOffset = 0;
    double rightLateralOffset = 0;
    int turn = 0; // +1 turning left, -1 turning right
};

// Any mode not matched here, "forward" included, keeps the defaults, which is a plain forward
// walk.
ModeTerms modeTerms(const std::string& mode, double sway)
{
    ModeTerms terms;
    if (mode == "backward") {
        terms.strideSign = -1.0;
    } else if (mode == "sidestep_left") {
        terms.leftLateralOffset = 0.5 * sway;
    } else if (mode == "sidestep_right") {
        terms.rightLateralOffset = -0.5 * sway;
    } else if (mode == "turn_left") {
        terms.turn = 1;
    } else if (mode == "turn_right") {
        terms.turn = -1;
    }
    return terms;
}

// All parameters are converted once into metres, radians and a full two-step cycle length, so
// gaitPose only does per-frame work.
struct GaitShape
{
    ModeTerms terms;
    double stride = 0;
    double stepHeight = 0;
    double sway = 0;
    double turnAngle = 0;
    double footPitch = 0;
    double armSwing = 0;
    double elbowBend = 0;
    std::string armStance;
    int cycleMs = 0;
};

GaitShape gaitShape(const ParametricGait::GaitParameters& params)
{
    GaitShape shape;
    shape.sway = params.swayAmplitudeMm / 1000.0;
    shape.terms = modeTerms(params.mode, shape.sway);
    shape.stride = shape.terms.strideSign * params.strideLengthMm / 1000.0;
    shape.stepHeight = params.stepHeightMm / 1000.0;
    shape.turnAngle = params.turnAngleDeg * kDegToRad;
    shape.footPitch = -params.torsoPitchDeg * kDegToRad;
    shape.armSwing = params.armSwingDeg * kDegToRad;
    shape.elbowBend = params.elbowBendDeg * kDegToRad;
    shape.armStance = params.armStance;
    // One cycle is a right step plus a left step. The default 600 ms step gives 1200 ms, and a 50
    // ms step is raised to 200, giving 400.
    shape.cycleMs = 2 * std::clamp(params.stepDurationMs, kMinStepDurationMs, kMaxStepDurationMs);
    return shape;
}

// The planted foot slides from +stride/2 to -stride/2 as u goes from 0 to 1, carrying the body
// forward over it, and it follows the sway sideways.
FootTarget stanceFoot(const GaitShape& shape, double u, double lateral)
{
    return {shape.stride / 2 - shape.stride * u, -lateral, -kStandHeight};
}

// x follows a cycloid from -s/2 to +s/2 whose speed s(1 - cos 2pi u) is zero at u = 0 and at u =
// 1, so lift-off and landing are smooth. Height peaks at u = 0.5. Example: u = 0.5 gives x = 0 and
// z = stepHeight - 0.118.
FootTarget swingFoot(const GaitShape& shape, double u, double lateral, double footOffset)
{
    const double s = shape.stride;
    return {s * (u - std::sin(2 * kPi * u) / (2 * kPi)) - s / 2, footOffset - lateral,
            shape.stepHeight * std::sin(kPi * u) - kStandHeight};
}

// The arms swing opposite each other, in step with the sway sine. "held" and "guard" replace the
// swing with fixed poses, and any other stance keeps the swing. The left elbow and right shoulder
// roll are written negated, mirroring the two sides.
void setArms(const GaitShape& shape, double swaySine, JointAngleArray& angles)
{
    double leftPitch = -shape.armSwing * swaySine;
    double rightPitch = shape.armSwing * swaySine;
    double shoulderRoll = 12 * kDegToRad;
    double elbow = shape.elbowBend;
    if (shape.armStance == "held") {
        leftPitch = rightPitch = 0;
        elbow = 10 * kDegToRad;
    } else if (shape.armStance == "guard") {
        leftPitch = rightPitch = -45 * kDegToRad;
        shoulderRoll = 20 * kDegToRad;
        elbow = 70 * kDegToRad;
    }
    const auto set = [&angles](int joint, double angle) {
        angles[joint] = clampJoint(joint, angle);
    };
    set(channel::kLeftShoulderPitch, leftPitch);
    set(channel::kLeftShoulderRoll, shoulderRoll);
    set(channel::kLeftElbow, -elbow);
    set(channel::kRightElbow, elbow);
    set(channel::kRightShoulderRoll, -shoulderRoll);
    set(channel::kRightShoulderPitch, rightPitch);
}

JointAngleArray gaitPose(const GaitShape& shape, int timeMs)
{
    // phase lies in [0, 1) within the current cycle. Example with a 1200 ms cycle at 300 ms: phase
    // is 0.25, swaySine is 1, and the right foot swings with u = 0.5. Both feet then sit at x = 0,
    // with the right foot at its peak height.
    const double phase = static_cast<double>(timeMs % shape.cycleMs) / shape.cycleMs;
    const double swaySine = std::sin(2 * kPi * phase);
    const double lateral = shape.sway * swaySine;
    // In the first half the right foot swings while the left supports; the second half swaps them.
    // u restarts at 0 each half, and the new swing foot starts at -stride/2, where its stance
    // ended, so the feet do not jump at the switch.
    const bool rightSwings = phase < 0.5;
    const double u = rightSwings ? 2 * phase : 2 * (phase - 0.5);

    // In turn modes the swing foot shifts by 20% of the stride. The sign is set by the turn
    // direction and by which foot is swinging.
    const double turnShift = shape.terms.turn * 0.2 * shape.stride * (rightSwings ? 1 : -1);
    FootTarget left;
    FootTarget right;
    if (rightSwings) {
        left = stanceFoot(shape, u, lateral);
        right = swingFoot(shape, u, lateral, shape.terms.rightLateralOffset);
        right.x += turnShift;
    } else {
        right = stanceFoot(shape, u, lateral);
        left = swingFoot(shape, u, lateral, shape.terms.leftLateralOffset);
        left.x += turnShift;
    }

    // Both legs use the same foot pitch and zero foot roll. The solver's result is not checked,
    // since it returns true on every path.
    ParametricGait::LegAngles leftLeg{};
    ParametricGait::LegAngles rightLeg{};
    ParametricGait::solveLegIk(true, left.x, left.y, left.z, 0, shape.footPitch, leftLeg);
    ParametricGait::solveLegIk(false, right.x, right.y, right.z, 0, shape.footPitch, rightLeg);

    JointAngleArray angles{};
    // Leg angle i goes to channel kLeftLeg[i] or kRightLeg[i]; every other channel stays 0 until
    // the arms and head are set.
    for (int i = 0; i < 5; ++i) {
        angles[channel::kLeftLeg[i]] = leftLeg[i];
        angles[channel::kRightLeg[i]] = rightLeg[i];
    }
    setArms(shape, swaySine, angles);
    // Only turns move the head; 0 x a non-finite turn angle would be NaN.
    const double headYaw =
        shape.terms.turn == 0 ? 0.0 : shape.terms.turn * 0.5 * shape.turnAngle * swaySine;
    angles[channel::kHeadYaw] = clampJoint(channel::kHeadYaw, headYaw);
    return angles;
}

// Records the input parameters in their original units alongside the generated sequence.
QJsonObject recordedParameters(const ParametricGait::GaitParameters& params)
{
    QJsonObject json;
    json.insert("mode", QString::fromStdString(params.mode));
    json.insert("stride_length_mm", params.strideLengthMm);
    json.insert("step_height_mm", params.stepHeightMm);
    json.insert("sway_amplitude_mm", params.swayAmplitudeMm);
    json.insert("turn_angle_deg", params.turnAngleDeg);
    json.insert("step_duration_ms", params.stepDurationMs);
    json.insert("double_support_ratio", params.doubleSupportRatio);
    json.insert("torso_pitch_deg", params.torsoPitchDeg);
    json.insert("arm_swing_deg", params.armSwingDeg);
    json.insert("cycle_count", params.cycleCount);
    return json;
}

// A gesture pose lists (channel, whole degrees) pairs over the base pose; a
// later pair for the same channel wins, so a variant is its parent plus changes.
using PoseDelta = std::vector<std::pair<int, int>>;

// Takes the parent by value and appends to it, so the parent is unchanged. When applied in order,
// the appended pairs override the parent's pairs for the same channels.
PoseDelta with(PoseDelta pose, std::initializer_list<std::pair<int, int>> changes)
{
    pose.insert(pose.end(), changes.begin(), changes.end());
    return pose;
}

struct GestureFrame
{
    int timeMs;
    PoseDelta pose;
};

struct Gesture
{
    const char* name;
    const char* description;
    std::vector<GestureFrame> frames;
};

// Frame times are absolute, and an empty delta is the plain base pose, so the gesture starts and
// ends at rest. The wave alternates one channel between 35 and 75 degrees over a fixed raised
// pose.
Gesture wave()
{
    const PoseDelta raised{{10, -45}, {9, -75}, {8, 65}, {16, -15}};
    const PoseDelta in = with(raised, {{8, 35}});
    const PoseDelta out = with(raised, {{8, 75}});
    return {"Friendly Wave",
            "Right arm raises and waves hand back and forth smoothly",
            {{0, {}}, {500, raised}, {900, in}, {1300, out}, {1700, in}, {2100, out}, {2800, {}}}};
}

Gesture clap()
{
    const PoseDelta forward{{5, -50}, {10, -50}, {6, 25}, {9, -25}, {7, -45}, {8, 45}};
    const PoseDelta together = with(forward, {{6, 12}, {9, -12}});
    const PoseDelta apart = with(forward, {{6, 35}, {9, -35}});
    return {"Applause Clap",
            "Both arms come forward to clap hands in rhythm",
            {{0, {}},
             {600, forward},
             {900, together},
             {1200, apart},
             {1500, together},
             {1800, apart},
             {2400, {}}}};
}

Gesture bow()
{
    const PoseDelta bowed{{3, -28}, {12, -28}, {2, 10}, {13, 10},
                          {1, 18},  {14, 18},  {5, 25}, {10, 25}};
    return {"Respectful Bow",
            "Torso pitches forward with slight knee flex, holds, and returns",
            {{0, {}}, {1000, bowed}, {2000, bowed}, {3000, {}}}};
}

Gesture squat()
{
    const PoseDelta low{{3, -35}, {12, -35}, {2, 60},  {13, 60},
                        {1, 25},  {14, 25},  {5, -35}, {10, -35}};
    return {"Athletic Squat",
            "Symmetrical deep squat bending knees and hips, then rising",
            {{0, {}}, {1000, low}, {2000, {}}}};
}

Gesture guard()
{
    const PoseDelta ready{{5, -45}, {10, -45}, {6, 20},  {9, -20},  {7, 75}, {8, 75},
                          {2, 20},  {13, 20},  {3, -10}, {12, -10}, {1, 10}, {14, 10}};
    return {"Martial Arts Guard",
            "Defensive ready stance with fists raised and knees flexed",
            {{0, {}}, {800, ready}, {1500, ready}, {2000, {}}}};
}

// Any id other than the four named here falls through to the guard stance.
Gesture selectGesture(const std::string& id)
{
    if (id == "wave") {
        return wave();
    }
    if (id == "clap") {
        return clap();
    }
    if (id == "bow") {
        return bow();
    }
    if (id == "squat") {
        return squat();
    }
    return guard();
}

// The delta is laid over the given base pose, not over the previous frame, so each frame fully
// defines its pose. Pairs apply in order, so a later pair for a channel overwrites an earlier one.
JointAngleArray applyDelta(JointAngleArray pose, const PoseDelta& delta)
{
    for (const auto& [channel, degrees] : delta) {
        pose[channel] = clampJoint(channel, degrees * kDegToRad);
    }
    return pose;
}

} // namespace

// The defaults describe a forward walk of two 1200 ms cycles.
ParametricGait::GaitParameters::GaitParameters()
    : mode("forward"), strideLengthMm(40.0), stepHeightMm(25.0), swayAmplitudeMm(18.0),
      turnAngleDeg(10.0), stepDurationMs(600), doubleSupportRatio(0.2), torsoPitchDeg(3.0),
      armSwingDeg(20.0), elbowBendDeg(25.0), armStance("natural_swing"), cycleCount(2)
{}

// Roll is solved first in the frontal plane, then pitch in the plane of the leg.
bool ParametricGait::solveLegIk(bool isLeft, double x, double y, double z, double footRoll,
                                double footPitch, LegAngles& result)
{
    // Ankle pitch axis relative to the hip.
    const double ax = x + kSoleOffset * std::sin(footPitch);
    const double ay = y + kSoleOffset * std::sin(footRoll);
    const double az = z + kSoleOffset * std::cos(footRoll) * std::cos(footPitch);

    // z is negative below the hip, so -az is positive, and a centred foot with no roll gives a hip
    // roll of 0. Ankle roll undoes the hip roll so that the foot ends at the requested roll.
    const double hipRoll = std::atan2(ay, -az);
    const double ankleRoll = footRoll - hipRoll;

    // The hip-to-ankle distance combines the frontal-plane length with the forward offset.
    const double frontalLength = std::sqrt(ay * ay + az * az);
    double distance = std::sqrt(ax * ax + frontalLength * frontalLength);
    const double kneeCosine = legKneeCosine(distance);

    // Knee flexion is pi minus the interior angle, so a straight leg gives 0.
    double knee = kPi - std::acos(kneeCosine);
    const double inclination = std::atan2(ax, frontalLength);
    // With equal segments, the law of cosines for the thigh reduces to d / 2L, and min(1, ...)
    // guards against rounding. Example: d = 0.048 gives acos(0.5), 60 degrees between the thigh
    // and the hip-ankle line, with a knee of 180 - 60 = 120 degrees.
    const double thighToLine = std::acos(std::min(
        1.0, (distance * distance + kLegSegmentSq - kLegSegmentSq) / (kLegTwoSegment * distance)));
    const double hipPitch = -(thighToLine + inclination);
    // The ankle pitch takes back the thigh angle and inclination minus the knee, plus the foot
    // pitch, so the sole ends at the requested pitch.
    const double anklePitch = thighToLine + inclination + footPitch - knee;
    if (knee <= 0) {
        knee = 0;
    }

    const LegAngles raw{ankleRoll, anklePitch, knee, hipPitch, hipRoll};
    writeClamped(isLeft ? channel::kLeftLeg : channel::kRightLeg, raw, result);
    return true;
}

// Same closed form for the arm. Elbow flexion comes from the distance and shoulder pitch from the
// sagittal direction. Roll comes from the sideways component, mirrored for the right arm, and the
// elbow sign is flipped for the left arm.
bool ParametricGait::solveArmIk(bool isLeft, double x, double y, double z, ArmAngles& result)
{
    const double distance = std::sqrt(x * x + y * y + z * z);
    const double flexion = kPi - std::acos(armElbowCosine(distance));
    const double shoulderPitch = std::atan2(x, -z);
    const double sagittal = std::sqrt(x * x + z * z);
    const double shoulderRoll = std::atan2(isLeft ? y : -y, sagittal);
    const double elbow = isLeft ? -flexion : flexion;

    const ArmAngles raw{shoulderPitch, shoulderRoll, elbow};
    writeClamped(isLeft ? channel::kLeftArm : channel::kRightArm, raw, result);
    return true;
}

// Keyframes cover cycles x cycleMs, with cycles held in 1..100. Example: the defaults give 2 x
// 1200 = 2400 ms and keyframes at 0, 40, ..., 2400, 61 in all. The last pose equals the first
// because 2400 % 1200 = 0, so the loop closes.
MotionSequence ParametricGait::generateGait(const GaitParameters& params)
{
    const GaitShape shape = gaitShape(params);
    const int cycles = std::clamp(params.cycleCount, 1, kMaxCycleCount);
    const int durationMs = cycles * shape.cycleMs;

    MotionSequence motion;
    motion.name = "Parametric Biped Gait";
    motion.description =
        "Synthesized 5-DOF bipedal walking gait with analytical IK and sway balancing";
    motion.generatorType = "parametric_biped";
    motion.loop = true;
    motion.fps = 50;
    motion.durationMs = durationMs;
    motion.generatorParameters = recordedParameters(params);

    // When the duration is not a multiple of 40, the last keyframe falls on the last multiple
    // below it.
    const int lastIndex = durationMs / kKeyframeSpacingMs;
    for (int i = 0; i <= lastIndex; ++i) {
        const int timeMs = std::min(i * kKeyframeSpacingMs, durationMs);
        motion.addKeyframe(timeMs, gaitPose(shape, timeMs), kEasing);
    }
    return motion;
}

MotionSequence ParametricGait::generateGesture(const std::string& gestureId)
{
    MotionSequence motion;
    motion.generatorType = "gesture";
    motion.loop = false;
    motion.fps = 50;
    motion.generatorParameters = QJsonObject{{"gesture", QString::fromStdString(gestureId)}};

    // Every gesture frame starts from the calibration's default angles.
    const JointAngleArray base = JointCalibration::instance()->defaultAngles();
    const Gesture gesture = selectGesture(gestureId);
    motion.name = gesture.name;
    motion.description = gesture.description;
    // The duration is the last frame's time; each gesture built here has at least one frame.
    motion.durationMs = gesture.frames.back().timeMs;
    for (const GestureFrame& frame : gesture.frames) {
        motion.addKeyframe(frame.timeMs, applyDelta(base, frame.pose), kEasing);
    }
    return motion;
}

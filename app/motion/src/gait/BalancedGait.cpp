#include "gait/BalancedGait.h"

#include "robot/Angles.h"
#include "robot/JointCalibration.h"
#include "robot/RobotChannels.h"

#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace {

constexpr int kKeyframeSpacingMs = 40;
constexpr int kMinStepDurationMs = 200;
constexpr int kMaxStepDurationMs = 60000;
constexpr int kMaxCycleCount = 100;
// Lower than the other gaits' stance: with the weight over one foot the other reaches far
// behind and ahead of its hip, which straighter legs cannot do; lower, the hips run out of
// flexion for the front foot.
constexpr double kStandHeight = 0.110;
// Sidesteps stand lower: a lower hip reaches further sideways, and they need little reach
// forward, where a low hip runs out of hip flexion.
constexpr double kSidestepStandHeight = 0.098;
// In single support the centre of mass glides this far either side of its centre (in the
// walking direction), which shortens the swing foot's reach by as much. It also stays this
// far inward of the sole's middle, which lessens the hips' roll.
constexpr double kGlideM = 0.012;
constexpr double kAnkleBehindSoleM = 0.010;
constexpr double kInwardM = 0.008;
constexpr double kHipHalfSpacing = 0.028;
// Feet a little wider than the hips, so the swing foot passes the stance foot with room.
constexpr double kStanceWidening = 0.002;
constexpr double kGravity = 9.81;
// The centre of mass is placed with the swing foot at least this high, so the balance
// model stands the robot on the stance foot alone.
constexpr double kPlanningLiftM = 0.02;
constexpr double kSagAllowanceM = 0.020;
// Turning, the scissored stance leg sags further and the swing foot, stepping in place,
// needs no reach, so it is asked to go higher; above kMaxTurnLiftM the weaker servos tip the
// robot over.
constexpr double kTurnSagAllowanceM = 0.030;
constexpr double kMaxTurnLiftM = 0.058;
constexpr int kCentreOfMassIterations = 12;
constexpr int kSpeedSamples = 100;
// From standby into the walking crouch and back.
constexpr double kRampMs = 1200;
// Shares of the step duration: weight transfer, lift, swing, set-down.
constexpr double kTransferShare = 0.4;
constexpr double kLiftShare = 0.15;
constexpr double kSwingShare = 0.3;
constexpr int kLeft = 0;
constexpr int kRight = 1;

struct Vec2
{
    double x = 0;
    double y = 0;
};

Vec2 operator+(Vec2 a, Vec2 b)
{
    return {a.x + b.x, a.y + b.y};
}

struct Foot
{
    Vec2 position;
    double lift = 0;
    // Forward offset under the hip that a turn adds, relative to where the foot stands.
    double twist = 0;
};

bool isSidestep(const std::string& mode)
{
    return mode == "balanced_sidestep_left" || mode == "balanced_sidestep_right";
}

bool isTurn(const std::string& mode)
{
    return mode == "balanced_turn_left" || mode == "balanced_turn_right";
}

// One step: which foot swings, how far it moves, and its turning offset once set down.
struct Step
{
    int side = kRight;
    Vec2 move;
    double twistAfter = 0;
};

double lerp(double a, double b, double s)
{
    return a + (b - a) * s;
}

// Zero velocity at both ends.
double smoothStep(double u)
{
    return 0.5 * (1.0 - std::cos(kPi * u));
}

// The steps of a walk that starts and ends with the feet side by side. Forward and backward:
// each step puts the swing foot half a stride ahead of the other (a closing step brings the
// feet together again), so each gait cycle carries the body one stride. Sidestep: the
// leading foot steps half a stride out and the other follows, twice per cycle. Turn: the feet step
// in place.
std::vector<Step> walkSteps(const ParametricGait::GaitParameters& params, int cycles)
{
    const double stride = params.strideLengthMm / 1000.0;
    const std::string& mode = params.mode;
    std::vector<Step> steps;
    if (isSidestep(mode)) {
        const bool left = mode == "balanced_sidestep_left";
        // Two half-stride pairs per cycle: with the weight on one foot the other reaches
        // little further out than it stands.
        const Vec2 move{0, left ? 0.5 * stride : -0.5 * stride};
        for (int i = 0; i < 2 * cycles; ++i) {
            steps.push_back({left ? kLeft : kRight, move, 0});
            steps.push_back({left ? kRight : kLeft, move, 0});
        }
        return steps;
    }
    if (isTurn(mode)) {
        for (int i = 0; i < cycles; ++i) {
            steps.push_back({kRight, {}, 0});
            steps.push_back({kLeft, {}, 0});
        }
        return steps;
    }
    const double half = (mode == "balanced_backward" ? -0.5 : 0.5) * stride;
    steps.push_back({kRight, {half, 0}, 0});
    for (int i = 1; i < 2 * cycles; ++i)
        steps.push_back({i % 2 == 1 ? kLeft : kRight, {2 * half, 0}, 0});
    steps.push_back({kRight, {half, 0}, 0});
    return steps;
}

// The soles slide back part of each scissor (more on a slippery floor); this much more
// scissor makes up for it.
constexpr double kScissorGain = 1.5;

// Turning scissor per weight transfer: the left foot goes this far forward under its hip
// and the right foot as far back, which turns the body by half the turn angle about the
// point between the feet when the soles pivot on the floor.
double turnScissor(const ParametricGait::GaitParameters& params, double footSpacing)
{
    const double sign = params.mode == "balanced_turn_left"    ? 1.0
                        : params.mode == "balanced_turn_right" ? -1.0
                                                               : 0.0;
    return sign * kScissorGain * footSpacing * 0.5 *
           std::sin(0.5 * params.turnAngleDeg * kDegToRad);
}

QJsonObject recordedParameters(const ParametricGait::GaitParameters& params)
{
    return {
        {"mode", QString::fromStdString(params.mode)}, {"stride_length_mm", params.strideLengthMm},
        {"step_height_mm", params.stepHeightMm},       {"turn_angle_deg", params.turnAngleDeg},
        {"step_duration_ms", params.stepDurationMs},   {"cycle_count", params.cycleCount}};
}

void setHeldArms(JointAngleArray& angles)
{
    const std::array<std::pair<int, double>, 6> arms{{{channel::kLeftShoulderPitch, 0},
                                                      {channel::kLeftShoulderRoll, 12},
                                                      {channel::kLeftElbow, -10},
                                                      {channel::kRightElbow, 10},
                                                      {channel::kRightShoulderRoll, -12},
                                                      {channel::kRightShoulderPitch, 0}}};
    for (const auto& [joint, degrees] : arms)
        angles[joint] = JointCalibration::instance()->clamp(joint, degrees * kDegToRad, 0);
}

} // namespace

struct BalancedGait::BodyState
{
    Vec2 pelvis;
    std::array<Foot, 2> feet;
    double standHeight = kStandHeight;

    static BodyState between(const BodyState& a, const BodyState& b, double s)
    {
        BodyState out;
        out.standHeight = a.standHeight;
        out.pelvis = {lerp(a.pelvis.x, b.pelvis.x, s), lerp(a.pelvis.y, b.pelvis.y, s)};
        for (int side = 0; side < 2; ++side) {
            const Foot& fa = a.feet[side];
            const Foot& fb = b.feet[side];
            out.feet[side] = {
                {lerp(fa.position.x, fb.position.x, s), lerp(fa.position.y, fb.position.y, s)},
                lerp(fa.lift, fb.lift, s),
                lerp(fa.twist, fb.twist, s)};
        }
        return out;
    }
};

struct BalancedGait::Plan
{
    struct Phase
    {
        BodyState from;
        BodyState to;
        // Ramps from and to standby move joint by joint; the rest moves the body.
        std::optional<std::array<JointAngleArray, 2>> joints;
        int durationMs = 0;
    };
    std::vector<Phase> phases;
    int durationMs = 0;
};

const std::vector<std::pair<const char*, std::string>>& BalancedGait::modeTitles()
{
    static const std::vector<std::pair<const char*, std::string>> titles{
        {"Balanced Forward", "balanced_forward"},
        {"Balanced Backward", "balanced_backward"},
        {"Balanced Sidestep Left", "balanced_sidestep_left"},
        {"Balanced Sidestep Right", "balanced_sidestep_right"},
        {"Balanced Turn Left", "balanced_turn_left"},
        {"Balanced Turn Right", "balanced_turn_right"}};
    return titles;
}

bool BalancedGait::isBalancedMode(const std::string& mode)
{
    const auto& titles = modeTitles();
    return std::any_of(titles.begin(), titles.end(),
                       [&](const auto& title) { return title.second == mode; });
}
BalancedGait::BalancedGait(std::shared_ptr<const RobotModel> model)
    : m_model(model), m_balance(std::move(model))
{}

JointAngleArray BalancedGait::pose(const BodyState& state) const
{
    JointAngleArray angles{};
    for (int side = 0; side < 2; ++side) {
        const Foot& foot = state.feet[side];
        const double hipY = side == kLeft ? kHipHalfSpacing : -kHipHalfSpacing;
        ParametricGait::LegAngles leg{};
        ParametricGait::solveLegIk(side == kLeft, foot.position.x - state.pelvis.x + foot.twist,
                                   foot.position.y - state.pelvis.y - hipY,
                                   foot.lift - state.standHeight, 0, 0, leg);
        const auto& channels = side == kLeft ? channel::kLeftLeg : channel::kRightLeg;
        for (std::size_t i = 0; i < leg.size(); ++i)
            angles[channels[i]] = leg[i];
    }
    setHeldArms(angles);
    angles[channel::kHeadYaw] = JointCalibration::instance()->clamp(channel::kHeadYaw, 0.0, 0);
    return angles;
}

// The state with the pelvis placed so that the centre of mass stands over the stance sole,
// aheadX ahead of the sole's middle and a little inward, found with the whole-body balance model.
BalancedGait::BodyState BalancedGait::balancedOver(BodyState state, int stance, double aheadX) const
{
    const Vec2 sole = state.feet[stance].position;
    const double inwardY = stance == kLeft ? -kInwardM : kInwardM;
    Vec2 offset;
    for (int i = 0; i < kCentreOfMassIterations; ++i) {
        state.pelvis = sole + offset;
        const BalanceReport report = m_balance.analyze(pose(state));
        if (!report.valid || report.supportPolygon.empty())
            break;
        Vec3 centre;
        for (const Vec3& corner : report.supportPolygon)
            centre = centre + corner * (1.0 / double(report.supportPolygon.size()));
        offset.x -= report.groundProjection.x - centre.x - aheadX;
        offset.y -= report.groundProjection.y - centre.y - inwardY;
    }
    state.pelvis = sole + offset;
    return state;
}

double BalancedGait::shortestPhaseMs(const BodyState& from, const BodyState& to) const
{
    double shortest = 0.0;
    JointAngleArray previous = pose(from);
    for (int i = 1; i <= kSpeedSamples; ++i) {
        const double u = double(i) / kSpeedSamples;
        const JointAngleArray current = pose(BodyState::between(from, to, smoothStep(u)));
        for (int ch = 0; ch < kServoCount; ++ch) {
            const RobotModel::Joint* joint = m_model->jointForChannel(ch);
            if (!joint || joint->velocity <= 0.0)
                continue;
            const double perPhase = std::fabs(current[ch] - previous[ch]) * kSpeedSamples;
            shortest = std::max(shortest, 1000.0 * perPhase / (kSpeedShare * joint->velocity));
        }
        previous = current;
    }
    return shortest;
}

double BalancedGait::centreOfMassHeight() const
{
    BodyState standing;
    standing.feet[kLeft].position = {0, kHipHalfSpacing};
    standing.feet[kRight].position = {0, -kHipHalfSpacing};
    const BalanceReport report = m_balance.analyze(pose(standing));
    return report.valid ? report.torsoOnGround.apply(report.centreOfMass).z : kStandHeight;
}

BalancedGait::Plan BalancedGait::plan(const ParametricGait::GaitParameters& params) const
{
    const int cycles = std::clamp(params.cycleCount, 1, kMaxCycleCount);
    const double stepMs = std::clamp(params.stepDurationMs, kMinStepDurationMs, kMaxStepDurationMs);
    // The stance hip sags under the body's weight and lowers the swing side by about this.
    const double stepHeight = params.stepHeightMm / 1000.0;
    const double lift = isTurn(params.mode)
                            ? std::min(stepHeight + kTurnSagAllowanceM, kMaxTurnLiftM)
                            : stepHeight + kSagAllowanceM;
    const double width = kHipHalfSpacing + kStanceWidening;
    const double scissor = turnScissor(params, 2 * width);
    const std::array<double, 2> twistPerTransfer{2 * scissor, -2 * scissor};
    const double comHeight = centreOfMassHeight();

    Plan plan;
    BodyState state;
    state.standHeight = isSidestep(params.mode) ? kSidestepStandHeight : kStandHeight;
    state.feet[kLeft].position = {0, width};
    state.feet[kRight].position = {0, -width};
    const JointAngleArray standby = JointCalibration::instance()->defaultAngles();
    const auto addPhase = [&](const BodyState& to, double nominalMs) {
        // A cosine move of the pelvis: the zero-moment point leads the centre of mass by
        // z/g times its acceleration, largest at both ends.
        const double distance =
            std::hypot(to.pelvis.x - state.pelvis.x, to.pelvis.y - state.pelvis.y);
        const double zmpShortestMs =
            1000.0 * kPi * std::sqrt(0.5 * distance * comHeight / kGravity / kZmpExcursionM);
        const double ms = std::max({nominalMs, zmpShortestMs, shortestPhaseMs(state, to)});
        plan.phases.push_back({state, to, std::nullopt, int(std::ceil(ms))});
        state = to;
    };
    const auto ramp = [&](const JointAngleArray& from, const JointAngleArray& to) {
        double ms = kRampMs;
        for (int ch = 0; ch < kServoCount; ++ch) {
            const RobotModel::Joint* joint = m_model->jointForChannel(ch);
            if (joint && joint->velocity > 0.0)
                // The cosine's steepest slope is pi/2 times its mean.
                ms = std::max(ms, 1000.0 * 0.5 * kPi * std::fabs(to[ch] - from[ch]) /
                                      (kSpeedShare * joint->velocity));
        }
        plan.phases.push_back(
            {state, state, std::array<JointAngleArray, 2>{from, to}, int(std::ceil(ms))});
    };

    ramp(standby, pose(state));
    for (const Step& step : walkSteps(params, cycles)) {
        const int stance = 1 - step.side;
        BodyState landed = state;
        landed.feet[step.side].position = state.feet[step.side].position + step.move;
        BodyState midway = BodyState::between(state, landed, 0.5);
        midway.feet[step.side].lift = std::max(kPlanningLiftM, lift);
        const double direction = step.move.x > 0 ? 1.0 : step.move.x < 0 ? -1.0 : 0.0;
        const double glide = direction * std::min(kGlideM, 0.25 * std::fabs(step.move.x));
        // Walking forward, the glide centres on the ankle; walking backward, on the sole's
        // middle, where the front foot's hip needs less flexion.
        const double glideCentre = direction > 0 ? -kAnkleBehindSoleM : 0.0;

        BodyState to = state;
        to.pelvis = balancedOver(midway, stance, glideCentre - glide).pelvis;
        for (int side = 0; side < 2; ++side)
            to.feet[side].twist += twistPerTransfer[side];
        addPhase(to, kTransferShare * stepMs);
        to.feet[step.side].lift = lift;
        addPhase(to, kLiftShare * stepMs);
        to.feet[step.side].position = landed.feet[step.side].position;
        to.feet[step.side].twist = step.twistAfter;
        to.pelvis = balancedOver(midway, stance, glideCentre + glide).pelvis;
        addPhase(to, kSwingShare * stepMs);
        to.feet[step.side].lift = 0;
        addPhase(to, kLiftShare * stepMs);
    }
    BodyState centred = state;
    centred.pelvis = {0.5 * (state.feet[kLeft].position.x + state.feet[kRight].position.x),
                      0.5 * (state.feet[kLeft].position.y + state.feet[kRight].position.y)};
    for (Foot& foot : centred.feet)
        foot.twist = 0;
    addPhase(centred, kTransferShare * stepMs);
    ramp(pose(state), standby);

    for (const Plan::Phase& phase : plan.phases)
        plan.durationMs += phase.durationMs;
    return plan;
}

JointAngleArray BalancedGait::poseAt(const Plan& plan, int timeMs) const
{
    int t = timeMs;
    for (const Plan::Phase& phase : plan.phases) {
        if (t < phase.durationMs) {
            const double s = smoothStep(double(t) / phase.durationMs);
            if (!phase.joints)
                return pose(BodyState::between(phase.from, phase.to, s));
            JointAngleArray angles{};
            for (int ch = 0; ch < kServoCount; ++ch)
                angles[ch] = lerp((*phase.joints)[0][ch], (*phase.joints)[1][ch], s);
            return angles;
        }
        t -= phase.durationMs;
    }
    return JointCalibration::instance()->defaultAngles();
}

MotionSequence BalancedGait::generate(const ParametricGait::GaitParameters& params) const
{
    const Plan walk = plan(params);

    MotionSequence motion;
    motion.name = "Balanced Biped Gait";
    motion.description = "Static walk from standby and back: the centre of mass over the "
                         "stance foot, the weight moved between the feet within the "
                         "zero-moment point's margin";
    motion.generatorType = kGeneratorType;
    motion.loop = true;
    motion.fps = 50;
    motion.durationMs = walk.durationMs;
    motion.generatorParameters = recordedParameters(params);
    for (int t = 0; t < walk.durationMs; t += kKeyframeSpacingMs)
        motion.addKeyframe(t, poseAt(walk, t), "linear");
    // Ends in standby, where it starts, so the loop's wrap does not jump.
    motion.addKeyframe(walk.durationMs, JointCalibration::instance()->defaultAngles(), "linear");
    return motion;
}

#pragma once

#include "gait/ParametricGait.h"
#include "motion/MotionSequence.h"
#include "robot/RobotModel.h"
#include "robot/StaticBalance.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// A slow static walk: in single support the centre of mass stands over the middle of the
// stance sole, and the weight moves from foot to foot in double support no faster than
// keeps the zero-moment point (linear inverted pendulum) inside the sole it heads for. The
// swing foot lifts straight up, moves, and sets down straight. Each phase lasts at least as
// long as the step duration asks and as the joints' velocity limits need, so the motion is
// within servo speed by construction. Without a hip yaw joint, a turn scissors the feet in
// double support (the body pivots on its soles) and resets each foot while it is in the air.
//
// Modes: "balanced_forward", "balanced_backward", "balanced_sidestep_left",
// "balanced_sidestep_right", "balanced_turn_left", "balanced_turn_right". Uses stride
// length (for a sidestep the sideways travel per gait cycle), step height, turn angle (per
// gait cycle), step duration and cycle count; the arms hang still.
class BalancedGait
{
public:
    static constexpr const char* kGeneratorType = "balanced_biped";
    // Joints move at most this share of their velocity limit.
    static constexpr double kSpeedShare = 0.8;
    // The planned centre of mass keeps at least this much inside the support in single
    // support; the zero-moment point moves at most this far past the centre of mass.
    static constexpr double kZmpExcursionM = 0.012;

    // The modes with the titles a menu shows.
    static const std::vector<std::pair<const char*, std::string>>& modeTitles();
    static bool isBalancedMode(const std::string& mode);

    explicit BalancedGait(std::shared_ptr<const RobotModel> model);

    // A looping walk, one keyframe every 40 ms, linear between keyframes.
    MotionSequence generate(const ParametricGait::GaitParameters& params) const;

private:
    struct Plan;
    struct BodyState;

    Plan plan(const ParametricGait::GaitParameters& params) const;
    JointAngleArray pose(const BodyState& state) const;
    JointAngleArray poseAt(const Plan& plan, int timeMs) const;
    BodyState balancedOver(BodyState state, int stance, double aheadX) const;
    double centreOfMassHeight() const;
    double shortestPhaseMs(const BodyState& from, const BodyState& to) const;

    std::shared_ptr<const RobotModel> m_model;
    StaticBalance m_balance;
};

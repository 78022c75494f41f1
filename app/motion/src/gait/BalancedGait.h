#pragma once

#include "gait/ParametricGait.h"
#include "motion/MotionSequence.h"
#include "robot/RobotModel.h"
#include "robot/StaticBalance.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// A slow static walk from standby and back: in single support the centre of mass stands
// over the stance sole, and the weight moves from foot to foot in double support no faster
// than keeps the zero-moment point (linear inverted pendulum) inside the sole it heads for.
// The swing foot lifts straight up (by the step height plus what the stance hip sags under
// load), moves, and sets down straight. Each phase lasts at least as long as the step
// duration asks and as the joints' velocity limits need, so the motion is within servo
// speed by construction. Each gait cycle carries the body one stride: forward and backward
// in half-stride steps, a sidestep in two half-stride pairs. Without a hip yaw joint, a
// turn scissors the feet in double support (the body pivots on its soles) and resets each
// foot while it is in the air.
//
// Uses stride length, step height, turn angle (per gait cycle), step duration and cycle
// count; the arms hang still.
class BalancedGait
{
public:
    static constexpr const char* kGeneratorType = "balanced_biped";
    // Joints move at most this share of their velocity limit.
    static constexpr double kSpeedShare = 0.8;
    // While the body moves, the zero-moment point runs at most this far ahead of the centre
    // of mass (the stance sole reaches 24 mm either side of its middle).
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

#pragma once

#include "motion/MotionSequence.h"
#include "robot/StaticBalance.h"

#include <QString>

#include <memory>
#include <vector>

// Fix Balance: moves the hips over the feet until the centre of mass lies at least 10 mm
// inside the support polygon (15 mm where the joints allow, see kSagAllowanceM). The torso keeps
// its tilt over the ground and its height where the legs reach (it sinks as little as needed where
// they do not); the smallest horizontal shift that reaches the margin is sought, and both legs
// follow it through the URDF's kinematic chain (hip roll and pitch, knee, ankle pitch and roll) so
// that each sole stays flat and where it was. The margin also holds once the pose is stored
// as whole servo steps.
class BalanceFix
{
public:
    static constexpr double kTargetMarginM = StaticBalance::kNearEdgeMarginM;
    // A pose that needs fixing is moved this much further in where the joints allow, since
    // the servos sag under load: the bow fixed to 10 mm falls in the physics preview with
    // 20 % weaker servos, fixed to 15 mm it stands in every model variant.
    static constexpr double kSagAllowanceM = 0.005;

    struct JointChange
    {
        int channel = 0;
        std::string jointName;
        double fromRad = 0.0;
        double toRad = 0.0;
    };

    struct Result
    {
        enum class Outcome
        {
            // The margin was there already; nothing changed.
            Balanced,
            Fixed,
            // The joint limits stop short of the margin: pose is the best reached, for the
            // caller to accept or not.
            Unreachable,
            // The model has no feet to stand on.
            NotApplicable,
        };
        Outcome outcome = Outcome::NotApplicable;
        JointAngleArray pose{};
        double marginBeforeM = 0.0;
        double marginAfterM = 0.0;
        std::vector<JointChange> changes;
        QString summary;
    };

    struct MotionResult
    {
        MotionSequence motion;
        bool changed = false;
        // The keyframes examined, ascending, and what each one's fix found.
        std::vector<int> indices;
        std::vector<Result> keyframes;
        int fixed = 0;
        int unreachable = 0;
        QString summary;
    };

    explicit BalanceFix(std::shared_ptr<const RobotModel> model);

    Result fixPose(const JointAngleArray& pose) const;
    // Every keyframe short of the margin; unreachable ones change only with acceptBest.
    MotionResult fixKeyframes(const MotionSequence& motion, bool acceptBest = false) const;
    // The same for the keyframes `indices` (ascending) only; other indices are ignored.
    MotionResult fixKeyframes(const MotionSequence& motion, const std::vector<int>& indices,
                              bool acceptBest) const;
    // The pose into a keyframe, its servo values derived as an edit derives them.
    static void applyPose(MotionSequence::Keyframe& keyframe, const JointAngleArray& pose);

private:
    struct Stance;
    struct Trial;

    Trial tryShift(const Stance& stance, double dx, double dy) const;
    bool placeFeet(const Stance& stance, const Vec3& shift, JointAngleArray& pose) const;
    bool solveLeg(int foot, const RigidTransform& target, JointAngleArray& angles) const;
    Result search(const Stance& stance, double targetMarginM) const;
    double storedMargin(const JointAngleArray& pose) const;

    std::shared_ptr<const RobotModel> m_model;
    StaticBalance m_balance;
};

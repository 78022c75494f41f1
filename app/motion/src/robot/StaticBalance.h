#pragma once

#include "robot/RigidTransform.h"
#include "robot/RobotModel.h"
#include "robot/RobotTypes.h"

#include <array>
#include <memory>
#include <vector>

enum class BalanceStability
{
    Stable,
    NearEdge,
    Outside,
};

// The static balance of one pose. Points are in the torso frame (as the viewer draws the
// robot); the ground is the sole plane of the supporting foot.
struct BalanceReport
{
    bool valid = false;
    BalanceStability stability = BalanceStability::Stable;
    // Signed distance of the centre of mass's ground projection to the support polygon's
    // edge: positive inside, negative outside.
    double marginM = 0.0;
    Vec3 centreOfMass;
    // The centre of mass dropped onto the ground along gravity.
    Vec3 groundProjection;
    // Corners of the support polygon on the ground, counter-clockwise seen from above.
    std::vector<Vec3> supportPolygon;
    bool leftFootDown = false;
    bool rightFootDown = false;
    // The pose as it stands: maps torso-frame points into a frame whose z = 0 is the ground,
    // with the support sole flat on it where the sole hangs below the torso in x and y.
    RigidTransform torsoOnGround;
};

// Whole-robot centre of mass from the link masses and the pose, the support polygon of the
// soles that touch the ground, and the static margin between them. The robot is taken to
// stand on its lowest foot with that sole flat on the ground.
class StaticBalance
{
public:
    // A sole corner this close to the ground (or below it) carries weight.
    static constexpr double kContactToleranceM = 0.005;
    // Inside the polygon but closer than this to its edge reads as "near the edge".
    static constexpr double kNearEdgeMarginM = 0.01;

    // Feet are the links carried by the ankle roll joints; their collision boxes are the
    // soles. A model without them yields invalid reports.
    explicit StaticBalance(std::shared_ptr<const RobotModel> model);

    BalanceReport analyze(const JointAngleArray& angles) const;
    // Left and right sole frames (bottom face centre, z out of the sole) in the torso frame,
    // from the link poses of RobotModel::linkPoses; the identity for a model without feet.
    std::array<RigidTransform, 2> soles(const std::vector<RigidTransform>& linkPoses) const;
    const RobotModel& model() const { return *m_model; }

private:
    struct Sole
    {
        int link = -1;
        // Sole frame in the link frame: the bottom face's centre, z along the link's z.
        RigidTransform frame;
        Vec3 halfSize;
    };

    static Sole findSole(const RobotModel& model, int ankleRollChannel);

    std::shared_ptr<const RobotModel> m_model;
    // Left, then right.
    std::array<Sole, 2> m_soles;
};

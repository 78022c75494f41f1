#pragma once

#include "robot/RigidTransform.h"
#include "robot/RobotTypes.h"

#include <QString>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class JointCalibration;

// The robot's kinematic tree and masses as the URDF describes them: links with their mass,
// centre of mass and collision box, revolute joints with origin, axis and limits. Joints are
// tied to servo channels by the calibration's joint names.
class RobotModel
{
public:
    struct Box
    {
        Vec3 centre;
        Vec3 size;
    };

    // A box as drawn: placed in the link frame, coloured by its material (RGBA, 0..1).
    struct VisualBox
    {
        RigidTransform origin;
        Vec3 size;
        std::array<float, 4> colour{0.5f, 0.5f, 0.5f, 1.0f};
    };

    struct Link
    {
        std::string name;
        double mass = 0.0;
        Vec3 centreOfMass;
        // Inertia tensor about the centre of mass in the link's axes (row-major 3x3); all
        // zero when the URDF gives none.
        std::array<double, 9> inertia{};
        std::optional<Box> collisionBox;
        std::vector<VisualBox> visualBoxes;
    };

    struct Joint
    {
        std::string name;
        int channel = -1;
        int parentLink = -1;
        int childLink = -1;
        RigidTransform origin;
        Vec3 axis{1, 0, 0};
        double lower = 0.0;
        double upper = 0.0;
        // Radians per second; 0 when the URDF gives none.
        double velocity = 0.0;
    };

    // Parses a URDF document. Fails (with a reason) on malformed XML, a missing <robot>,
    // joints that name unknown links, or a tree without a single root.
    static std::optional<RobotModel> fromUrdf(const QByteArray& xml,
                                              const std::map<std::string, int>& channelByJoint,
                                              std::string* error = nullptr);
    // The file (or resource) at path, channels named by the calibration in limits.
    static std::optional<RobotModel> load(const QString& path, const JointCalibration& limits,
                                          std::string* error = nullptr);

    // The same, shared; null, with a warning, when the file cannot be used.
    static std::shared_ptr<const RobotModel> loadShared(const QString& path,
                                                        const JointCalibration& limits);

    const std::vector<Link>& links() const { return m_links; }
    // Parents before children, so a pose is computed in one pass.
    const std::vector<Joint>& joints() const { return m_joints; }
    int rootLink() const { return m_rootLink; }
    double totalMass() const { return m_totalMass; }
    // The joint driven by a channel, or nullptr.
    const Joint* jointForChannel(int channel) const;

    // Forward kinematics: each link's frame in the root link's frame, indexed like links().
    std::vector<RigidTransform> linkPoses(const JointAngleArray& angles) const;

private:
    std::vector<Link> m_links;
    std::vector<Joint> m_joints;
    int m_rootLink = 0;
    double m_totalMass = 0.0;
};

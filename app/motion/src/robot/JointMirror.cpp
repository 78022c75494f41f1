/*
 * Builds a per-channel table once from a RobotModel: which channel each channel copies in a
 * mirrored pose, with which sign, plus each joint's limits. mirror then applies that table and
 * clamps to the limits. The signs come from the joint axes expressed in the root frame at the
 * all-zero pose.
 */
#include "robot/JointMirror.h"

#include "robot/RobotModel.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

const std::string kLeft = "left_";
const std::string kRight = "right_";

// Swaps a leading "left_" for "right_" and the reverse; a name with neither prefix is its own
// partner.
std::string partnerName(const std::string& name)
{
    if (name.rfind(kLeft, 0) == 0)
        return kRight + name.substr(kLeft.size());
    if (name.rfind(kRight, 0) == 0)
        return kLeft + name.substr(kRight.size());
    return name;
}

Vec3 mirrored(const Vec3& v)
{
    // Reflection through the x-z plane negates y.
    return {v.x, -v.y, v.z};
}

double dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

double length(const Vec3& v)
{
    return std::sqrt(dot(v, v));
}

} // namespace

// Reflecting a rotation by angle a about axis u gives a rotation by -a about the reflected
// axis; the partner joint turns about its own axis v, so it takes -a * (v . reflected u).
// Axes are compared in the root frame of the robot standing straight.
JointMirror::JointMirror(const RobotModel& model)
{
    // A channel with no joint or no partner keeps this default: it copies itself with sign +1.
    for (int channel = 0; channel < kServoCount; ++channel) {
        m_source[channel] = channel;
        m_sign[channel] = 1.0;
    }
    JointAngleArray straight{};
    const std::vector<RigidTransform> links = model.linkPoses(straight);
    std::map<std::string, const RobotModel::Joint*> byName;
    std::map<std::string, Vec3> axisInRoot;
    for (const RobotModel::Joint& joint : model.joints()) {
        byName[joint.name] = &joint;
        const Vec3 axis =
            links[std::size_t(joint.parentLink)].rotate(joint.origin.rotate(joint.axis));
        const double norm = length(axis);
        axisInRoot[joint.name] = norm > 0.0 ? axis * (1.0 / norm) : axis;
    }
    for (const RobotModel::Joint& joint : model.joints()) {
        // A joint not driven by a servo channel gets no entry.
        if (joint.channel < 0 || joint.channel >= kServoCount)
            continue;
        m_names[joint.channel] = joint.name;
        m_lower[joint.channel] = joint.lower;
        m_upper[joint.channel] = joint.upper;
        // When lower is not below upper, clamping is turned off for that channel.
        m_limited[joint.channel] = joint.lower < joint.upper;
        const auto partner = byName.find(partnerName(joint.name));
        if (partner == byName.end() || partner->second->channel < 0)
            continue;
        // Example: if both axes are (0,1,0), the reflected partner axis is (0,-1,0), the dot
        // product is -1 and the sign is +1. If both are (1,0,0), the dot product is +1 and the
        // sign is -1.
        const double alignment = dot(axisInRoot[joint.name], mirrored(axisInRoot[partner->first]));
        m_source[joint.channel] = partner->second->channel;
        m_sign[joint.channel] = alignment >= 0.0 ? -1.0 : 1.0;
    }
}

JointMirror::Result JointMirror::mirror(const JointAngleArray& pose) const
{
    Result result;
    for (int channel = 0; channel < kServoCount; ++channel) {
        const double angle = m_sign[channel] * pose[m_source[channel]];
        const double clamped =
            m_limited[channel] ? std::clamp(angle, m_lower[channel], m_upper[channel]) : angle;
        // Compared exactly, so only values the clamp actually moved are reported.
        if (clamped != angle)
            result.clampedChannels.push_back(channel);
        result.angles[channel] = clamped;
    }
    return result;
}

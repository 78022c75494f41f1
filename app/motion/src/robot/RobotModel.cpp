/*
 * Parses a URDF document into a RobotModel. It reads link masses, inertias and boxes, puts the
 * joints in breadth-first order from the single root link, and tags each joint with the servo
 * channel its name maps to, or -1. Malformed numbers, dangling link names, a link with two
 * parents, or anything other than one root make loading fail with a reason instead of returning a
 * partial model. linkPoses walks that ordered joint list once, and the order set in fromUrdf is
 * what lets each child's pose be built from an already finished parent pose.
 */
#include "robot/RobotModel.h"

#include "robot/JointCalibration.h"

#include <QFile>
#include <QtGlobal>

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>

namespace {

// Writes the reason only when the caller asked for one; std::nullopt converts to any std::optional
// return type.
std::nullopt_t fail(std::string* error, const std::string& reason)
{
    if (error)
        *error = reason;
    return std::nullopt;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Blank-separated numbers, read without the C library's locale (which follows the user's).
// Fewer than count numbers, or anything that is not one, fails.
template <std::size_t N> bool parseNumbers(const char* text, std::array<double, N>& out)
{
    // Reads exactly N numbers. For N = 3, " 0.1 +2 -3 " succeeds, "1 2" fails for being short, "1
    // 2 3 4" fails for trailing text, and "1e999" or "nan" fail as not finite.
    const char* end = text + std::strlen(text);
    for (double& value : out) {
        while (text != end && isBlank(*text))
            ++text;
        // std::from_chars rejects a leading '+', so one is skipped.
        if (text != end && *text == '+')
            ++text;
        const std::from_chars_result result = std::from_chars(text, end, value);
        if (result.ec != std::errc() || !std::isfinite(value))
            return false;
        text = result.ptr;
    }
    while (text != end && isBlank(*text))
        ++text;
    return text == end;
}

// A missing attribute gives fallback; one that is there must be well-formed.
bool readVec3(const pugi::xml_node& node, const char* attribute, Vec3 fallback, Vec3& out)
{
    const pugi::xml_attribute attr = node.attribute(attribute);
    // pugixml returns an empty attribute for a null node, so a missing parent element also gives
    // the fallback.
    if (!attr) {
        out = fallback;
        return true;
    }
    std::array<double, 3> v{};
    if (!parseNumbers(attr.value(), v))
        return false;
    out = {v[0], v[1], v[2]};
    return true;
}

bool readNumber(const pugi::xml_node& node, const char* attribute, double& out)
{
    const pugi::xml_attribute attr = node.attribute(attribute);
    // A missing attribute leaves out as it was, so callers preset their defaults.
    if (!attr)
        return true;
    std::array<double, 1> v{};
    if (!parseNumbers(attr.value(), v))
        return false;
    out = v[0];
    return true;
}

bool readOrigin(const pugi::xml_node& parent, RigidTransform& out)
{
    const pugi::xml_node origin = parent.child("origin");
    Vec3 xyz;
    Vec3 rpy;
    // Without <origin>, both vectors are zero and the result is the identity transform.
    if (!readVec3(origin, "xyz", {}, xyz) || !readVec3(origin, "rpy", {}, rpy))
        return false;
    out = RigidTransform::fromRpy(rpy);
    out.t = xyz;
    return true;
}

// The tensor as the URDF writes it in the inertial frame, turned into the link's axes
// (R I R^T). Missing entries are zero.
bool readInertia(const pugi::xml_node& inertia, const RigidTransform& frame,
                 std::array<double, 9>& out)
{
    double xx = 0, yy = 0, zz = 0, xy = 0, xz = 0, yz = 0;
    if (!readNumber(inertia, "ixx", xx) || !readNumber(inertia, "iyy", yy) ||
        !readNumber(inertia, "izz", zz) || !readNumber(inertia, "ixy", xy) ||
        !readNumber(inertia, "ixz", xz) || !readNumber(inertia, "iyz", yz))
        return false;
    // The symmetric tensor is rebuilt from its six entries and then rotated as R I R^T.
    const std::array<double, 9> local{xx, xy, xz, xy, yy, yz, xz, yz, zz};
    const std::array<double, 9>& r = frame.r;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            double sum = 0.0;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    sum += r[row * 3 + i] * local[i * 3 + j] * r[col * 3 + j];
            out[row * 3 + col] = sum;
        }
    return true;
}

using Colour = std::array<float, 4>;
using MaterialColours = std::map<std::string, Colour>;

bool readColour(const pugi::xml_node& material, Colour& out)
{
    const pugi::xml_attribute rgba = material.child("color").attribute("rgba");
    // Without rgba, the colour already in out is kept; each channel read is clamped into 0..1.
    if (!rgba)
        return true;
    std::array<double, 4> v{};
    if (!parseNumbers(rgba.value(), v))
        return false;
    for (std::size_t i = 0; i < v.size(); ++i)
        out[i] = float(std::clamp(v[i], 0.0, 1.0));
    return true;
}

bool readMaterials(const pugi::xml_node& robot, MaterialColours& out)
{
    for (const pugi::xml_node& material : robot.children("material")) {
        // Opaque mid grey for a material with no rgba; a repeated name replaces the earlier
        // colour.
        Colour colour{0.5f, 0.5f, 0.5f, 1.0f};
        if (!readColour(material, colour))
            return false;
        out[material.attribute("name").as_string()] = colour;
    }
    return true;
}

// Only box geometry is drawn; other visuals are skipped.
bool readVisualBoxes(const pugi::xml_node& node, const MaterialColours& materials,
                     std::vector<RobotModel::VisualBox>& out)
{
    for (const pugi::xml_node& visual : node.children("visual")) {
        const pugi::xml_node box = visual.child("geometry").child("box");
        if (!box)
            continue;
        RobotModel::VisualBox drawn;
        if (!readOrigin(visual, drawn.origin) || !readVec3(box, "size", {}, drawn.size))
            return false;
        const pugi::xml_node material = visual.child("material");
        // Colour precedence runs from the box's default, to a named top-level material, to the
        // visual's own rgba, which wins.
        const auto named = materials.find(material.attribute("name").as_string());
        if (named != materials.end())
            drawn.colour = named->second;
        if (!readColour(material, drawn.colour))
            return false;
        out.push_back(drawn);
    }
    return true;
}

bool readLink(const pugi::xml_node& node, const MaterialColours& materials, RobotModel::Link& link)
{
    link.name = node.attribute("name").as_string();
    const pugi::xml_node inertial = node.child("inertial");
    RigidTransform inertialOrigin;
    // A missing <inertial> gives an identity origin, leaves the mass unchanged and gives zero
    // inertia. A negative mass fails.
    if (!readOrigin(inertial, inertialOrigin) ||
        !readNumber(inertial.child("mass"), "value", link.mass) || link.mass < 0.0 ||
        !readInertia(inertial.child("inertia"), inertialOrigin, link.inertia))
        return false;
    link.centreOfMass = inertialOrigin.t;
    if (!readVisualBoxes(node, materials, link.visualBoxes))
        return false;

    // Only the first <collision> element is read, and only when it is a box; its offset is kept
    // and its rotation is dropped.
    const pugi::xml_node collision = node.child("collision");
    const pugi::xml_node box = collision.child("geometry").child("box");
    if (!box)
        return true;
    RigidTransform boxOrigin;
    Vec3 size;
    if (!readOrigin(collision, boxOrigin) || !readVec3(box, "size", {}, size))
        return false;
    link.collisionBox = RobotModel::Box{boxOrigin.t, size};
    return true;
}

bool readJointGeometry(const pugi::xml_node& node, RobotModel::Joint& joint)
{
    // A missing <axis> defaults to x. A zero-length axis fails; any other is normalised, because
    // RigidTransform::rotation needs a unit vector.
    Vec3 axis{1, 0, 0};
    if (!readOrigin(node, joint.origin) || !readVec3(node.child("axis"), "xyz", axis, axis))
        return false;
    const double length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    if (length <= 0.0)
        return false;
    joint.axis = axis * (1.0 / length);
    const pugi::xml_node limit = node.child("limit");
    // Missing limit attributes leave the joint's preset values.
    return readNumber(limit, "lower", joint.lower) && readNumber(limit, "upper", joint.upper) &&
           readNumber(limit, "velocity", joint.velocity);
}

int linkIndex(const std::vector<RobotModel::Link>& links, const char* name)
{
    // Returns the first link with the name, or -1 when none matches, which fromUrdf rejects.
    for (std::size_t i = 0; i < links.size(); ++i)
        if (links[i].name == name)
            return int(i);
    return -1;
}

} // namespace

std::optional<RobotModel> RobotModel::fromUrdf(const QByteArray& xml,
                                               const std::map<std::string, int>& channelByJoint,
                                               std::string* error)
{
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(xml.constData(), std::size_t(xml.size()));
    if (!parsed)
        return fail(error, std::string("XML parse failed: ") + parsed.description());
    const pugi::xml_node robot = doc.child("robot");
    if (!robot)
        return fail(error, "missing <robot>");

    MaterialColours materials;
    if (!readMaterials(robot, materials))
        return fail(error, "malformed material");
    RobotModel model;
    for (const pugi::xml_node& node : robot.children("link")) {
        Link link;
        if (!readLink(node, materials, link))
            return fail(error, "malformed link " + link.name);
        model.m_totalMass += link.mass;
        model.m_links.push_back(std::move(link));
    }

    std::vector<Joint> unordered;
    std::vector<bool> isChild(model.m_links.size(), false);
    for (const pugi::xml_node& node : robot.children("joint")) {
        Joint joint;
        joint.name = node.attribute("name").as_string();
        joint.parentLink = linkIndex(model.m_links, node.child("parent").attribute("link").value());
        joint.childLink = linkIndex(model.m_links, node.child("child").attribute("link").value());
        // A child already claimed by an earlier joint would have two parents, which a tree
        // forbids.
        if (joint.parentLink < 0 || joint.childLink < 0 || isChild[std::size_t(joint.childLink)])
            return fail(error, "joint " + joint.name + " does not fit the link tree");
        if (!readJointGeometry(node, joint))
            return fail(error, "malformed joint " + joint.name);
        const auto channel = channelByJoint.find(joint.name);
        // A joint whose name the calibration does not know gets channel -1 and stays at angle 0 in
        // linkPoses.
        joint.channel = channel == channelByJoint.end() ? -1 : channel->second;
        isChild[std::size_t(joint.childLink)] = true;
        unordered.push_back(std::move(joint));
    }

    // Exactly one link may be nobody's child; with several such links the count check fails.
    int roots = 0;
    for (std::size_t i = 0; i < isChild.size(); ++i)
        if (!isChild[i]) {
            model.m_rootLink = int(i);
            ++roots;
        }
    if (roots != 1)
        return fail(error, "the links do not form one tree");

    // Breadth-first from the root: every joint after the one that carries its parent link.
    std::deque<int> open{model.m_rootLink};
    while (!open.empty()) {
        const int parent = open.front();
        open.pop_front();
        for (const Joint& joint : unordered)
            if (joint.parentLink == parent) {
                model.m_joints.push_back(joint);
                open.push_back(joint.childLink);
            }
    }
    // A cycle detached from the root leaves its joints unvisited, so the counts differ. For
    // example, joints A->B and B->A beside a root R.
    if (model.m_joints.size() != unordered.size())
        return fail(error, "the links do not form one tree");
    return model;
}

std::optional<RobotModel> RobotModel::load(const QString& path, const JointCalibration& limits,
                                           std::string* error)
{
    QFile file(path);
    // Opened without the Text flag, so pugixml receives the file's bytes as stored.
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, "cannot open " + path.toStdString());
    std::map<std::string, int> channelByJoint;
    // The joint-to-channel map inverts the calibration names; when two channels share a name, the
    // higher channel is kept.
    for (const auto& [channel, calibration] : limits.getAllCalibrations())
        channelByJoint[calibration.name] = channel;
    return fromUrdf(file.readAll(), channelByJoint, error);
}

std::shared_ptr<const RobotModel> RobotModel::loadShared(const QString& path,
                                                         const JointCalibration& limits)
{
    std::string error;
    std::optional<RobotModel> model = load(path, limits, &error);
    // Failure is logged and reported as nullptr; the error text goes only to the log.
    if (!model) {
        qWarning("robot model unavailable: %s", error.c_str());
        return nullptr;
    }
    return std::make_shared<const RobotModel>(std::move(*model));
}

const RobotModel::Joint* RobotModel::jointForChannel(int channel) const
{
    // The first joint in tree order with this channel, or nullptr if there is none.
    for (const Joint& joint : m_joints)
        if (joint.channel == channel)
            return &joint;
    return nullptr;
}

std::vector<RigidTransform> RobotModel::linkPoses(const JointAngleArray& angles) const
{
    // Every pose starts as identity, which is the root's pose. The breadth-first joint order
    // guarantees that poses[parentLink] is final before it is used.
    std::vector<RigidTransform> poses(m_links.size());
    for (const Joint& joint : m_joints) {
        const bool driven = joint.channel >= 0 && joint.channel < kServoCount;
        // A channel outside 0..kServoCount-1, including -1, holds its joint at angle 0.
        const double angle = driven ? angles[std::size_t(joint.channel)] : 0.0;
        // Child pose = parent pose * the joint's fixed origin * rotation about the joint axis by
        // its angle.
        poses[std::size_t(joint.childLink)] = poses[std::size_t(joint.parentLink)] * joint.origin *
                                              RigidTransform::rotation(joint.axis, angle);
    }
    return poses;
}

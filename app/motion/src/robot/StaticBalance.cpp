/*
 * Computes the static balance of a pose. Forward kinematics from RobotModel give each link's pose,
 * and the mass-weighted link centres give the centre of mass. The sole boxes are found once in the
 * constructor and give the contact corners. analyze takes the lower sole as the ground and puts
 * everything in that sole's frame. It builds the convex hull of the corners that lie within
 * tolerance of that plane and measures the signed distance from the projected centre of mass to
 * the hull's edge. The 2D geometry helpers work in that frame, and results are mapped back to the
 * torso frame for drawing.
 */
#include "robot/StaticBalance.h"

#include "robot/RobotChannels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

struct Point2
{
    double x = 0.0;
    double y = 0.0;
};

// Positive when o -> a -> b turns counter-clockwise.
double cross(const Point2& o, const Point2& a, const Point2& b)
{
    // This is the z of the 2D cross product of (a - o) and (b - o). It is zero for collinear
    // points, which is why convexHull drops them with <= 0.
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Andrew's monotone chain; counter-clockwise, collinear points dropped.
std::vector<Point2> convexHull(std::vector<Point2> points)
{
    // Fewer than three points come back unsorted and unchanged, and signedMargin then treats them
    // as no polygon at all.
    if (points.size() < 3)
        return points;
    std::sort(points.begin(), points.end(), [](const Point2& a, const Point2& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    // The two chains together never hold more than 2n points. Example: the square
    // (0,0),(1,0),(0,1),(1,1) sorts to (0,0),(0,1),(1,0),(1,1). The lower pass keeps
    // (0,0),(1,0),(1,1) and the upper pass adds (0,1),(0,0). With k = 5 the result trims to the
    // counter-clockwise (0,0),(1,0),(1,1),(0,1).
    std::vector<Point2> hull(2 * points.size());
    std::size_t k = 0;
    for (const Point2& p : points) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0)
            --k;
        hull[k++] = p;
    }
    // The upper pass may not pop below this size, so it never removes the lower chain's last
    // point, which it starts from.
    const std::size_t lowerSize = k + 1;
    for (auto it = points.rbegin() + 1; it != points.rend(); ++it) {
        while (k >= lowerSize && cross(hull[k - 2], hull[k - 1], *it) <= 0)
            --k;
        hull[k++] = *it;
    }
    // The last point pushed repeats the first, so it is cut. Identical points collapse through the
    // <= 0 test and can leave fewer than three.
    hull.resize(k - 1);
    return hull;
}

double distanceToSegment(const Point2& p, const Point2& a, const Point2& b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double lengthSq = dx * dx + dy * dy;
    // Projects p onto the line through a and b, clamped to the segment; a zero-length segment
    // measures to a. Example: a = (0,0), b = (2,0) and p = (3,1) give t = 1.5, clamped to 1, so
    // the distance is hypot(1,1) ≈ 1.414.
    const double t = lengthSq > 0.0
                         ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSq, 0.0, 1.0)
                         : 0.0;
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Distance to the nearest edge, negative when p lies outside the counter-clockwise hull.
double signedMargin(const Point2& p, const std::vector<Point2>& hull)
{
    if (hull.size() < 3)
        return -std::numeric_limits<double>::infinity();
    bool inside = true;
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < hull.size(); ++i) {
        const Point2& a = hull[i];
        const Point2& b = hull[(i + 1) % hull.size()];
        // For a counter-clockwise hull, p is inside when it lies left of or on every edge. A point
        // exactly on an edge therefore gets margin 0.
        inside = inside && cross(a, b, p) >= 0.0;
        nearest = std::min(nearest, distanceToSegment(p, a, b));
    }
    return inside ? nearest : -nearest;
}

BalanceStability classify(double margin)
{
    if (margin < 0.0)
        return BalanceStability::Outside;
    // Example: a margin of 0.02 m is Stable, 0.004 m is NearEdge and -0.002 m is Outside. A point
    // on the edge (0) reads as NearEdge.
    if (margin < StaticBalance::kNearEdgeMarginM)
        return BalanceStability::NearEdge;
    return BalanceStability::Stable;
}

} // namespace

StaticBalance::StaticBalance(std::shared_ptr<const RobotModel> model) : m_model(std::move(model))
{
    m_soles = {findSole(*m_model, channel::kLeftAnkleRoll),
               findSole(*m_model, channel::kRightAnkleRoll)};
}

StaticBalance::Sole StaticBalance::findSole(const RobotModel& model, int ankleRollChannel)
{
    const RobotModel::Joint* ankle = model.jointForChannel(ankleRollChannel);
    if (!ankle)
        return {};
    // The sole belongs to the link the ankle roll joint carries, and its collision box gives the
    // sole's size.
    const auto& box = model.links()[std::size_t(ankle->childLink)].collisionBox;
    if (!box)
        return {};
    Sole sole;
    sole.link = ankle->childLink;
    // Moves the origin from the box centre to its bottom face. A centre z of -0.02 with size z
    // 0.01 puts the sole at z = -0.025.
    sole.frame = RigidTransform::translation(box->centre - Vec3{0, 0, box->size.z / 2});
    sole.halfSize = box->size * 0.5;
    return sole;
}

std::array<RigidTransform, 2>
StaticBalance::soles(const std::vector<RigidTransform>& linkPoses) const
{
    std::array<RigidTransform, 2> frames;
    for (std::size_t foot = 0; foot < 2; ++foot)
        if (m_soles[foot].link >= 0)
            frames[foot] = linkPoses[std::size_t(m_soles[foot].link)] * m_soles[foot].frame;
    return frames;
}

BalanceReport StaticBalance::analyze(const JointAngleArray& angles) const
{
    BalanceReport report;
    const RobotModel& model = *m_model;
    // Without both soles or without any mass, the report keeps its defaults with valid false.
    if (m_soles[0].link < 0 || m_soles[1].link < 0 || model.totalMass() <= 0.0)
        return report;

    const std::vector<RigidTransform> poses = model.linkPoses(angles);
    Vec3 weighted;
    // Sums each link's centre of mass, moved into the torso frame and weighted by the link's mass;
    // dividing by totalMass gives the average.
    for (std::size_t i = 0; i < poses.size(); ++i)
        weighted = weighted + poses[i].apply(model.links()[i].centreOfMass) * model.links()[i].mass;
    report.centreOfMass = weighted * (1.0 / model.totalMass());

    const std::array<RigidTransform, 2> soles = this->soles(poses);
    // The lowest sole, seen from the torso, is the one the robot stands on.
    const RigidTransform& ground = soles[0].t.z <= soles[1].t.z ? soles[0] : soles[1];
    // Maps torso-frame points into the ground sole's frame, where z = 0 is the ground.
    const RigidTransform bodyToGround = ground.inverse();
    report.torsoOnGround.r = bodyToGround.r;
    // Keeps bodyToGround's rotation but shifts it so the sole origin lands at (ground.t.x,
    // ground.t.y, 0). rotate(ground.t) plus this translation gives exactly that point.
    report.torsoOnGround.t =
        Vec3{ground.t.x, ground.t.y, 0.0} - report.torsoOnGround.rotate(ground.t);

    std::vector<Point2> contacts;
    std::array<bool, 2> down{};
    for (std::size_t foot = 0; foot < 2; ++foot) {
        const Vec3& half = m_soles[foot].halfSize;
        for (const double sx : {-1.0, 1.0})
            for (const double sy : {-1.0, 1.0}) {
                const Vec3 corner =
                    bodyToGround.apply(soles[foot].apply({sx * half.x, sy * half.y, 0.0}));
                // The supporting sole's corners sit at z = 0, so that foot always counts as down.
                // The other foot counts within 5 mm: a corner at z = 0.004 touches, one at 0.006
                // does not.
                if (corner.z > kContactToleranceM)
                    continue;
                contacts.push_back({corner.x, corner.y});
                down[foot] = true;
            }
    }
    report.leftFootDown = down[0];
    report.rightFootDown = down[1];

    const std::vector<Point2> polygon = convexHull(std::move(contacts));
    for (const Point2& p : polygon)
        report.supportPolygon.push_back(ground.apply({p.x, p.y, 0.0}));
    const Vec3 com = bodyToGround.apply(report.centreOfMass);
    // Dropping z in the sole frame projects along the sole's normal; the point is then mapped back
    // to the torso frame.
    report.groundProjection = ground.apply({com.x, com.y, 0.0});
    report.marginM = signedMargin({com.x, com.y}, polygon);
    report.stability = classify(report.marginM);
    report.valid = true;
    return report;
}

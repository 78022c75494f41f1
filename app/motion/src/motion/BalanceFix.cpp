/*
 * Shifts the torso over the ground and solves both legs again until the centre of mass sits far
 * enough inside the support polygon. fixPose takes the lower sole as ground, and search then
 * measures how the ground projection of the centre of mass follows a torso shift and takes Newton
 * steps toward a point inside the polygon. Each trial goes through tryShift, which puts the soles
 * back with placeFeet and solveLeg and lowers the torso when the legs fall short. fixPose raises
 * its aim until the margin survives rounding to servo steps, and fixKeyframes runs it over a
 * motion's keyframes.
 */
#include "motion/BalanceFix.h"

#include "robot/Angles.h"
#include "robot/RobotChannels.h"
#include "robot/JointCalibration.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr int kFeet = 2;
// Five leg joints against five sole constraints (three of position, two of tilt) keep the Jacobian
// square, and turning about the sole normal is left free.
constexpr int kLegJoints = 5;
// Aim this far past the margin, so that the last Newton step does not land a hair short.
constexpr double kAimPastM = 0.0002;
// Length of the finite-difference probe in search: one millimetre of torso shift along each ground
// axis.
constexpr double kProbeM = 0.001;
constexpr int kShiftSteps = 12;
// Each bisection halves its interval, so 20 of them shrink it about a millionfold; a 1 mm sink
// step narrows to about a nanometre.
constexpr int kBisections = 20;
constexpr int kStorageRetries = 4;
// A straight knee cannot shorten the leg by itself (its Jacobian is singular there): the
// solver starts from this much bend and the torso may sink this far to let the hips move.
constexpr double kKneeStartRad = 0.02;
constexpr double kMaxSinkM = 0.06;
// Up to 60 sink steps of 1 mm are tried before a shift counts as unreachable.
constexpr double kSinkStepM = 0.001;
constexpr double kMaxStepRad = 0.1;
constexpr int kSolverIterations = 100;
// Squared distance (m) and tilt (rad) at which a sole counts as where it should be.
constexpr double kReachToleranceSq = 1e-14;

// In tryShift and search, a point in the ground sole's plane, with x and y along that sole's first
// two axes.
struct Point2
{
    double x = 0.0;
    double y = 0.0;
};

Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Reads entries c, 3+c and 6+c of the rotation, which is its column c when stored row by row: the
// frame's c-th axis. Column 2 serves as the sole's normal.
Vec3 column(const RigidTransform& t, int c)
{
    return {t.r[std::size_t(c)], t.r[std::size_t(3 + c)], t.r[std::size_t(6 + c)]};
}

const channel::LegChannels& legChannels(int foot)
{
    // Foot 0 is the left leg, and any other value gives the right.
    return foot == 0 ? channel::kLeftLeg : channel::kRightLeg;
}

// Solves a x = b in place by Gaussian elimination; false when a is singular.
bool solve(std::array<std::array<double, kLegJoints>, kLegJoints> a,
           std::array<double, kLegJoints>& b)
{
    // a is a copy, so the caller's Jacobian is untouched, and b holds the solution on return. Each
    // column pivots on the row with the largest magnitude.
    for (int col = 0; col < kLegJoints; ++col) {
        int pivot = col;
        for (int row = col + 1; row < kLegJoints; ++row)
            if (std::abs(a[row][col]) > std::abs(a[pivot][col]))
                pivot = row;
        if (std::abs(a[pivot][col]) < 1e-12)
            return false;
        std::swap(a[col], a[pivot]);
        std::swap(b[col], b[pivot]);
        for (int row = col + 1; row < kLegJoints; ++row) {
            const double f = a[row][col] / a[col][col];
            for (int k = col; k < kLegJoints; ++k)
                a[row][k] -= f * a[col][k];
            b[row] -= f * b[col];
        }
    }
    for (int row = kLegJoints - 1; row >= 0; --row) {
        for (int k = row + 1; k < kLegJoints; ++k)
            b[row] -= a[row][k] * b[k];
        b[row] /= a[row][row];
    }
    return true;
}

// The point nearest c at least margin inside the convex polygon, if there is room.
std::optional<Point2> nearestInside(std::vector<Point2> polygon, Point2 c, double margin)
{
    // Twice the signed area by the shoelace sum. A negative value means clockwise, and reversing
    // makes the order counter-clockwise so that each edge's left normal points inward.
    double area = 0.0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Point2& a = polygon[i];
        const Point2& b = polygon[(i + 1) % polygon.size()];
        area += a.x * b.y - b.x * a.y;
    }
    if (area < 0)
        std::reverse(polygon.begin(), polygon.end());
    // Each edge as an inward unit normal n and offset o: inside by margin where n·p ≥ o.
    struct Edge
    {
        Point2 n;
        double o;
    };
    std::vector<Edge> edges;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Point2& a = polygon[i];
        const Point2& b = polygon[(i + 1) % polygon.size()];
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        if (length <= 0.0)
            continue;
        // Left normal of a→b. Example: the edge (0,0)→(1,0) of a counter-clockwise square gets n =
        // (0,1), pointing into the square, and o = margin.
        const Point2 n{-(b.y - a.y) / length, (b.x - a.x) / length};
        edges.push_back({n, n.x * a.x + n.y * a.y + margin});
    }
    // The 1e-12 slack lets points computed exactly on an offset edge still count as inside after
    // rounding.
    const auto inside = [&](const Point2& p) {
        return std::all_of(edges.begin(), edges.end(),
                           [&](const Edge& e) { return e.n.x * p.x + e.n.y * p.y >= e.o - 1e-12; });
    };
    // The nearest point of a convex region is c itself, a projection onto an offset edge line, or
    // a corner where two offset lines cross. All of them are gathered and the inside test filters
    // them, and near-parallel lines make no corner.
    std::vector<Point2> candidates{c};
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const Edge& e = edges[i];
        const double gap = e.o - (e.n.x * c.x + e.n.y * c.y);
        candidates.push_back({c.x + gap * e.n.x, c.y + gap * e.n.y});
        for (std::size_t j = i + 1; j < edges.size(); ++j) {
            const Edge& f = edges[j];
            const double det = e.n.x * f.n.y - e.n.y * f.n.x;
            if (std::abs(det) > 1e-12)
                candidates.push_back(
                    {(e.o * f.n.y - f.o * e.n.y) / det, (e.n.x * f.o - f.n.x * e.o) / det});
        }
    }
    // Stays empty when no candidate is inside, meaning the polygon is too narrow for the margin.
    // With no edges every point passes, so c comes back.
    std::optional<Point2> best;
    for (const Point2& p : candidates)
        if (inside(p) &&
            (!best || std::hypot(p.x - c.x, p.y - c.y) < std::hypot(best->x - c.x, best->y - c.y)))
            best = p;
    return best;
}

QString millimetres(double metres)
{
    // Example: −0.0032 gives "3.2 mm outside".
    return QString::number(std::abs(metres) * 1000.0, 'f', 1) +
           (metres >= 0 ? QStringLiteral(" mm inside") : QStringLiteral(" mm outside"));
}

double worstMargin(const BalanceFix::MotionResult& result, int examined)
{
    // examined indexes result.keyframes, not the motion; result.indices maps it back to the
    // motion.
    return result.keyframes[std::size_t(examined)].marginAfterM;
}

QString changeList(const std::vector<BalanceFix::JointChange>& changes)
{
    QStringList parts;
    for (const BalanceFix::JointChange& change : changes)
        if (std::abs(radToDeg(change.toRad - change.fromRad)) >= 0.05)
            parts << QStringLiteral("%1 %2%3°")
                         .arg(QString::fromStdString(change.jointName))
                         .arg(change.toRad >= change.fromRad ? QStringLiteral("+") : QString())
                         .arg(radToDeg(change.toRad - change.fromRad), 0, 'f', 1);
    return parts.join(QStringLiteral(", "));
}

} // namespace

// The pose being fixed: its angles, the soles in the torso frame, and the ground's axes.
struct BalanceFix::Stance
{
    JointAngleArray pose{};
    // Each sole's pose in the unshifted pose; placeFeet moves these against the torso shift.
    std::array<RigidTransform, kFeet> soles;
    // Index of the lower sole, whose axes define the shift and the frame that centre and polygon
    // are measured in.
    int groundFoot = 0;
};

// The pose with the torso shifted over the ground, and how it stands.
struct BalanceFix::Trial
{
    bool reachable = false;
    JointAngleArray pose{};
    // Torso shift along the ground sole's x and y axes, in metres.
    double dx = 0.0;
    double dy = 0.0;
    double margin = 0.0;
    // Centre and polygon are given in the ground sole's frame, which stays put across trials, so
    // that trials compare directly.
    Point2 centre;
    std::vector<Point2> polygon;
};

// Members initialize in declaration order, so m_model copies the pointer before m_balance takes it
// by move. Declaring them the other way round would leave m_model empty.
BalanceFix::BalanceFix(std::shared_ptr<const RobotModel> model)
    : m_model(model), m_balance(std::move(model))
{}

bool BalanceFix::solveLeg(int foot, const RigidTransform& target, JointAngleArray& angles) const
{
    const RobotModel& model = *m_model;
    const channel::LegChannels& channels = legChannels(foot);
    const Vec3 xs = column(target, 0);
    const Vec3 ys = column(target, 1);
    const Vec3 normal = column(target, 2);
    // A nearly straight knee is set to +kKneeStartRad before solving, in the caller's array.
    double& knee = angles[std::size_t(channels[2])];
    if (std::abs(knee) < kKneeStartRad)
        knee = kKneeStartRad;
    for (int iteration = 0; iteration < kSolverIterations; ++iteration) {
        const std::vector<RigidTransform> poses = model.linkPoses(angles);
        const RigidTransform sole = m_balance.soles(poses)[std::size_t(foot)];
        const Vec3 offset = target.t - sole.t;
        // Zero when the current and target normals agree. Its parts along the target's x and y
        // axes are the two tilt errors the leg can correct.
        const Vec3 tilt = cross(column(sole, 2), normal);
        std::array<double, kLegJoints> error{offset.x, offset.y, offset.z, dot(tilt, xs),
                                             dot(tilt, ys)};
        if (std::sqrt(dot(offset, offset) + dot(tilt, tilt)) < 1e-12)
            break;
        std::array<std::array<double, kLegJoints>, kLegJoints> jacobian{};
        for (int j = 0; j < kLegJoints; ++j) {
            const RobotModel::Joint* joint = model.jointForChannel(channels[std::size_t(j)]);
            if (!joint)
                return false;
            // A revolute joint moves the sole point by axis × (sole − joint origin) and tilts the
            // sole about its axis; these five values fill Jacobian column j.
            const RigidTransform frame = poses[std::size_t(joint->parentLink)] * joint->origin;
            const Vec3 axis = frame.rotate(joint->axis);
            const Vec3 moved = cross(axis, sole.t - frame.t);
            const double entries[kLegJoints] = {moved.x, moved.y, moved.z, dot(axis, xs),
                                                dot(axis, ys)};
            for (int row = 0; row < kLegJoints; ++row)
                jacobian[std::size_t(row)][std::size_t(j)] = entries[row];
        }
        // error now holds the joint steps, and a singular Jacobian ends the solve as unreachable.
        if (!solve(jacobian, error))
            return false;
        // Full Newton steps from far away overshoot into other branches of the chain.
        double largest = 0.0;
        for (const double step : error)
            largest = std::max(largest, std::abs(step));
        // Example: if Newton asks 0.4 rad of one joint, every step is scaled by 0.25, which keeps
        // the direction.
        const double scale = std::min(1.0, kMaxStepRad / largest);
        for (int j = 0; j < kLegJoints; ++j)
            angles[std::size_t(channels[std::size_t(j)])] += scale * error[std::size_t(j)];
    }
    const RigidTransform sole = m_balance.soles(model.linkPoses(angles))[std::size_t(foot)];
    const Vec3 offset = target.t - sole.t;
    const Vec3 tilt = cross(column(sole, 2), normal);
    // The sole must end within about 0.1 µm and 1e-7 rad, the square roots of the tolerance.
    // angles keeps the last iterate even when this fails.
    if (dot(offset, offset) > kReachToleranceSq || dot(tilt, tilt) > kReachToleranceSq)
        return false;
    for (const int ch : channels) {
        const RobotModel::Joint* joint = model.jointForChannel(ch);
        const double angle = angles[std::size_t(ch)];
        // Limits are compared as an interval with 1e-9 slack, so lower and upper may come in
        // either order.
        if (angle < std::min(joint->lower, joint->upper) - 1e-9 ||
            angle > std::max(joint->lower, joint->upper) + 1e-9)
            return false;
    }
    return true;
}

bool BalanceFix::placeFeet(const Stance& stance, const Vec3& shift, JointAngleArray& pose) const
{
    // Every placement starts from the original pose, so trials do not build on each other's
    // solutions.
    pose = stance.pose;
    bool reached = true;
    for (int foot = 0; foot < kFeet; ++foot) {
        RigidTransform target = stance.soles[std::size_t(foot)];
        // Moving the torso by shift is the same as moving each sole by −shift in the torso frame.
        target.t = target.t - shift;
        // solveLeg comes first in the &&, so the second leg is solved even when the first one
        // failed.
        reached = solveLeg(foot, target, pose) && reached;
    }
    return reached;
}

BalanceFix::Trial BalanceFix::tryShift(const Stance& stance, double dx, double dy) const
{
    Trial trial;
    trial.dx = dx;
    trial.dy = dy;
    const RigidTransform& ground = stance.soles[std::size_t(stance.groundFoot)];
    const Vec3 along = column(ground, 0) * dx + column(ground, 1) * dy;
    const Vec3 up = column(ground, 2);
    // At its height if the legs reach, otherwise as little lower as lets them.
    Vec3 shift = along;
    trial.reachable = placeFeet(stance, shift, trial.pose);
    // Sink in steps until the legs reach, then narrow down to the highest height that does.
    double missed = 0.0;
    // Example: if the legs miss at 1 and 2 mm of sink and reach at 3 mm, missed is −2 mm and the
    // bisection narrows between −3 and −2 mm. If nothing within 60 mm reaches, reachable stays
    // false and shift keeps the original height.
    for (double sink = kSinkStepM; !trial.reachable && sink <= kMaxSinkM; sink += kSinkStepM) {
        trial.reachable = placeFeet(stance, along - up * sink, trial.pose);
        if (!trial.reachable) {
            missed = -sink;
            continue;
        }
        double reached = -sink;
        for (int i = 0; i < kBisections; ++i) {
            const double mid = (reached + missed) / 2;
            JointAngleArray pose{};
            if (placeFeet(stance, along + up * mid, pose)) {
                reached = mid;
                trial.pose = pose;
            } else {
                missed = mid;
            }
        }
        shift = along + up * reached;
    }
    // Analysed even when unreachable, so such a trial still carries a margin for whatever angles
    // the solver left.
    const BalanceReport report = m_balance.analyze(trial.pose);
    trial.margin = report.marginM;
    // The ground frame under the shifted torso: the supporting sole where it was.
    RigidTransform groundNow = ground;
    groundNow.t = ground.t - shift;
    // Inverting the moved ground frame maps torso-frame points into that sole's coordinates, and z
    // is dropped.
    const RigidTransform toGround = groundNow.inverse();
    const Vec3 centre = toGround.apply(report.groundProjection);
    trial.centre = {centre.x, centre.y};
    for (const Vec3& corner : report.supportPolygon) {
        const Vec3 p = toGround.apply(corner);
        trial.polygon.push_back({p.x, p.y});
    }
    return trial;
}

BalanceFix::Result BalanceFix::search(const Stance& stance, double targetMarginM) const
{
    const Trial start = tryShift(stance, 0, 0);
    // How the centre of mass follows the torso, by probing a millimetre each way.
    const Trial alongX = tryShift(stance, kProbeM, 0);
    const Trial alongY = tryShift(stance, 0, kProbeM);
    // j is the 2×2 Jacobian of centre over shift, stored row by row: j[0] = ∂cx/∂dx, j[1] =
    // ∂cx/∂dy, j[2] = ∂cy/∂dx, j[3] = ∂cy/∂dy. It stays the identity, a centre that moves one to
    // one with the torso, when a probe cannot reach.
    double j[4] = {1, 0, 0, 1};
    if (alongX.reachable && alongY.reachable) {
        j[0] = (alongX.centre.x - start.centre.x) / kProbeM;
        j[2] = (alongX.centre.y - start.centre.y) / kProbeM;
        j[1] = (alongY.centre.x - start.centre.x) / kProbeM;
        j[3] = (alongY.centre.y - start.centre.y) / kProbeM;
    }
    const double det = j[0] * j[3] - j[1] * j[2];
    // A nearly singular estimate would blow up its inverse, so the identity replaces it.
    if (std::abs(det) < 1e-6) {
        j[0] = j[3] = 1;
        j[1] = j[2] = 0;
    }
    const double invDet = 1.0 / (j[0] * j[3] - j[1] * j[2]);

    Trial current = start;
    Trial best = start;
    for (int step = 0; step < kShiftSteps && current.margin < targetMarginM; ++step) {
        // Aims 0.2 mm past the target margin at the point nearest the current centre. When no such
        // point exists the polygon is too small and the search stops.
        const std::optional<Point2> aim =
            nearestInside(current.polygon, current.centre, targetMarginM + kAimPastM);
        if (!aim)
            break;
        const double ex = aim->x - current.centre.x;
        const double ey = aim->y - current.centre.y;
        // Newton step through the inverse of j. Example: with j = diag(0.6, 0.6), a 3 mm error in
        // x asks for 5 mm more shift in x.
        const double dx = current.dx + invDet * (j[3] * ex - j[1] * ey);
        const double dy = current.dy + invDet * (-j[2] * ex + j[0] * ey);
        Trial next = tryShift(stance, dx, dy);
        if (!next.reachable) {
            // The joint limits lie between: the farthest reachable point on the way.
            double lo = 0.0, hi = 1.0;
            for (int i = 0; i < kBisections; ++i) {
                const double mid = (lo + hi) / 2;
                Trial probe = tryShift(stance, current.dx + mid * (dx - current.dx),
                                       current.dy + mid * (dy - current.dy));
                (probe.reachable ? lo : hi) = mid;
                if (probe.reachable && probe.margin > best.margin)
                    best = probe;
            }
            break;
        }
        current = next;
        // best keeps the largest margin seen rather than the last trial.
        if (current.margin > best.margin)
            best = current;
    }

    Result result;
    result.pose = best.pose;
    result.marginAfterM = best.margin;
    // marginBeforeM and summary are left for fixPose to fill.
    result.outcome =
        best.margin >= targetMarginM ? Result::Outcome::Fixed : Result::Outcome::Unreachable;
    return result;
}

double BalanceFix::storedMargin(const JointAngleArray& pose) const
{
    const JointCalibration& limits = *JointCalibration::instance();
    JointAngleArray stored{};
    // Sends each angle to PWM and back, so the margin is that of the pose as stored in whole servo
    // steps.
    for (int ch = 0; ch < kServoCount; ++ch)
        stored[std::size_t(ch)] =
            limits.pwmToAngle(ch, limits.angleToPwm(ch, pose[std::size_t(ch)], 0));
    return m_balance.analyze(stored).marginM;
}

BalanceFix::Result BalanceFix::fixPose(const JointAngleArray& pose) const
{
    Result result;
    result.pose = pose;
    const BalanceReport before = m_balance.analyze(pose);
    // Without feet the outcome stays NotApplicable and both margins stay 0.
    if (!before.valid) {
        result.summary = QStringLiteral("Cannot fix balance: the robot model has no feet");
        return result;
    }
    result.marginBeforeM = result.marginAfterM = before.marginM;
    if (before.marginM >= kTargetMarginM) {
        result.outcome = Result::Outcome::Balanced;
        result.summary = QStringLiteral("Already balanced: the centre of mass is %1 the feet")
                             .arg(millimetres(before.marginM));
        return result;
    }

    Stance stance;
    stance.pose = pose;
    stance.soles = m_balance.soles(m_model->linkPoses(pose));
    // The sole with the smaller z in the torso frame bears the stance, and a tie picks foot 0.
    stance.groundFoot = stance.soles[0].t.z <= stance.soles[1].t.z ? 0 : 1;
    // Whole servo steps move the centre of mass a little: aim further until it holds there.
    const double goal = kTargetMarginM + kSagAllowanceM;
    double aim = goal;
    Result found;
    // Example: goal 15 mm and a first result that stores at 14.3 mm give an aim of 15 + 0.7 + 0.5
    // = 16.2 mm next. A result still short after the last attempt stays Unreachable with its
    // stored margin.
    for (int attempt = 0; attempt < kStorageRetries; ++attempt) {
        found = search(stance, aim);
        if (found.outcome != Result::Outcome::Fixed)
            break;
        const double stored = storedMargin(found.pose);
        if (stored >= goal)
            break;
        found.outcome = Result::Outcome::Unreachable;
        found.marginAfterM = stored;
        aim += goal - stored + 0.0005;
    }
    // The allowance is headroom: joint limits that stop short of it still leave a fix.
    if (found.outcome == Result::Outcome::Unreachable && storedMargin(found.pose) >= kTargetMarginM)
        found.outcome = Result::Outcome::Fixed;
    result.outcome = found.outcome;
    result.pose = found.pose;
    result.marginAfterM = found.marginAfterM;
    // Only leg joints are listed, since solveLeg changes no other channel, and differences under
    // 1e-9 rad are ignored.
    for (const int foot : {0, 1})
        for (const int ch : legChannels(foot)) {
            const double from = pose[std::size_t(ch)];
            const double to = result.pose[std::size_t(ch)];
            if (std::abs(to - from) > 1e-9)
                result.changes.push_back({ch, m_model->jointForChannel(ch)->name, from, to});
        }
    if (result.outcome == Result::Outcome::Fixed)
        result.summary =
            QStringLiteral("Balanced: the centre of mass is %1 the feet (was %2); moved %3")
                .arg(millimetres(result.marginAfterM), millimetres(result.marginBeforeM),
                     changeList(result.changes));
    else
        result.summary = QStringLiteral("Cannot bring the centre of mass 10 mm inside the feet "
                                        "within the joint limits: the best pose reaches %1 (was "
                                        "%2) by moving %3")
                             .arg(millimetres(result.marginAfterM),
                                  millimetres(result.marginBeforeM), changeList(result.changes));
    return result;
}

void BalanceFix::applyPose(MotionSequence::Keyframe& keyframe, const JointAngleArray& pose)
{
    keyframe.angles = pose;
    // Every channel's PWM is derived again from its angle, not only the legs'.
    for (int ch = 0; ch < kServoCount; ++ch)
        keyframe.pwm[std::size_t(ch)] =
            JointCalibration::instance()->angleToPwm(ch, pose[std::size_t(ch)], 0);
}

BalanceFix::MotionResult BalanceFix::fixKeyframes(const MotionSequence& motion,
                                                  bool acceptBest) const
{
    std::vector<int> all(motion.keyframes.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = int(i);
    return fixKeyframes(motion, all, acceptBest);
}

BalanceFix::MotionResult BalanceFix::fixKeyframes(const MotionSequence& motion,
                                                  const std::vector<int>& indices,
                                                  bool acceptBest) const
{
    MotionResult result;
    result.motion = motion;
    int worst = -1;
    for (const int index : indices) {
        // Out-of-range indices leave no entry in indices or keyframes, which stay parallel.
        if (index < 0 || std::size_t(index) >= motion.keyframes.size())
            continue;
        result.indices.push_back(index);
        // Reads the input motion, so an index listed twice is solved from the same angles and
        // counted twice.
        result.keyframes.push_back(fixPose(motion.keyframes[std::size_t(index)].angles));
        const Result& r = result.keyframes.back();
        const bool unreachable = r.outcome == Result::Outcome::Unreachable;
        // Balanced and NotApplicable results count in neither tally, so a motion of only those
        // gets the summary that nothing needs changing.
        result.fixed += r.outcome == Result::Outcome::Fixed;
        result.unreachable += unreachable;
        // worst is a position in result.keyframes: the unreachable keyframe with the lowest margin
        // after the search.
        if (unreachable && (worst < 0 || r.marginAfterM < worstMargin(result, worst)))
            worst = int(result.keyframes.size() - 1);
        // An unreachable pose is applied only with acceptBest, and only when it raised the margin.
        const bool apply = r.outcome == Result::Outcome::Fixed ||
                           (unreachable && acceptBest && r.marginAfterM > r.marginBeforeM);
        if (apply) {
            applyPose(result.motion.keyframes[std::size_t(index)], r.pose);
            result.changed = true;
        }
    }
    if (result.fixed == 0 && result.unreachable == 0) {
        result.summary = QStringLiteral("Nothing to fix: every keyframe keeps its centre of mass "
                                        "10 mm inside the feet");
        return result;
    }
    QStringList parts;
    if (result.fixed > 0)
        parts << QStringLiteral("Balanced %1 keyframe(s)").arg(result.fixed);
    // Names the worst keyframe by its motion index, mapped back through result.indices.
    if (worst >= 0)
        parts << QStringLiteral("%1 keyframe(s) cannot reach 10 mm within the joint limits "
                                "(keyframe %2 at best %3)%4")
                     .arg(result.unreachable)
                     .arg(result.indices[std::size_t(worst)])
                     .arg(millimetres(worstMargin(result, worst)),
                          acceptBest ? QStringLiteral(", best poses taken")
                                     : QStringLiteral(", left unchanged"));
    result.summary = parts.join(QStringLiteral("; "));
    return result;
}

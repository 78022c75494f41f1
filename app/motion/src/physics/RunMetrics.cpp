/*
 * Gathers a run's measures from the engine state, one step at a time. The constructor sizes one
 * set of cycle sums per played cycle. observe(), called every step with time after "play", records
 * the torso pose at each cycle boundary, sole contact forces, slip and lift, and foot-on-foot
 * time, and while playing, torque peaks, time at the torque limit and sampled commanded and
 * reached angles. finish() turns boundary poses into travel per cycle in its starting heading and
 * the samples into joint ranges and lag, appending them to the run.
 */
#include "physics/RunMetrics.h"

#include "physics/PhysicsModel.h"
#include "robot/Angles.h"
#include "robot/JointCalibration.h"

#include <mujoco/mujoco.h>

#include <algorithm>
#include <cmath>

namespace {

// Joint angles are sampled at this interval for the lag fit.
constexpr double kSampleS = 0.01;
// Lags are looked for up to this far.
constexpr int kMaxLagSamples = 50;
constexpr double kGravity = 9.81;

double wrapDeg(double degrees)
{
    // Maps into -180..180; 350 becomes -10.
    return std::remainder(degrees, 360.0);
}

double rangeDeg(const std::vector<double>& values)
{
    if (values.empty())
        return 0.0;
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    // Samples are radians; the range comes back in degrees, 0 for no samples.
    return radToDeg(*hi - *lo);
}

} // namespace

RunMetrics::RunMetrics(const PhysicsModel& model, const mjModel_* engine, double cycleS,
                       double playedS)
    : m_model(model), m_engine(engine), m_dt(engine->opt.timestep), m_cycleS(cycleS),
      m_playedS(playedS), m_weightN(mj_getTotalmass(engine) * kGravity)
{
    // Example: playedS 10, cycleS 1 gives 10 cycles; playedS 0.3 rounds to 0 and is raised to 1; a
    // cycleS of 0 or less gives none.
    const int cycles = cycleS > 0 ? std::max(1, int(std::lround(playedS / cycleS))) : 0;
    m_cycles.resize(std::size_t(cycles));
}

RunMetrics::Pose2d RunMetrics::torsoPose(const mjData_* data) const
{
    const int b = m_model.torsoBody();
    const mjtNum* r = data->xmat + 9 * b;
    // Heading is the angle of the torso's x axis in the world's x-y plane.
    return {data->xpos[3 * b], data->xpos[3 * b + 1], radToDeg(std::atan2(r[3], r[0]))};
}

double RunMetrics::soleClearance(const mjData_* data, int geom) const
{
    // Treats geom_size as the sole box's half extents: the lowest corner lies below the center by
    // each half extent times the absolute world-z part of that local axis. Example: a flat sole
    // 0.01 m half thick, center at 0.01 m, has clearance 0.
    const mjtNum* r = data->geom_xmat + 9 * geom;
    const mjtNum* half = m_engine->geom_size + 3 * geom;
    double drop = 0.0;
    for (int i = 0; i < 3; ++i)
        drop += std::fabs(r[6 + i]) * half[i];
    return data->geom_xpos[3 * geom + 2] - drop;
}

void RunMetrics::observe(const mjData_* data, double timeS, const Drive& drive)
{
    const bool playing = timeS >= 0.0 && timeS < m_playedS;
    // Only times in [0, playedS) belong to a cycle.
    const int cycle = playing && m_cycleS > 0 ? int(timeS / m_cycleS) : -1;
    CycleSums* sums = cycle >= 0 && cycle < int(m_cycles.size()) ? &m_cycles[cycle] : nullptr;
    // Boundary k is recorded on the first step at or after k * cycleS, up to one more boundary
    // than there are cycles.
    if (timeS >= 0.0 && int(m_boundaries.size()) <= int(m_cycles.size()) &&
        timeS >= m_boundaries.size() * m_cycleS)
        m_boundaries.push_back(torsoPose(data));
    observeContacts(data, sums);
    if (sums)
        for (int side = 0; side < 2; ++side)
            sums->lift[side] =
                std::max(sums->lift[side], soleClearance(data, m_model.soleGeoms()[side]));
    if (playing)
        observeJoints(data, timeS, drive);
}

void RunMetrics::observeContacts(const mjData_* data, CycleSums* cycle)
{
    using Role = PhysicsModel::GeomRole;
    std::array<double, 2> normal{};
    bool legsTouch = false;
    for (int c = 0; c < data->ncon; ++c) {
        const mjContact& contact = data->contact[c];
        const Role a = m_model.geomRole(contact.geom1);
        const Role b = m_model.geomRole(contact.geom2);
        if ((a == Role::LeftLeg && b == Role::RightLeg) ||
            (a == Role::RightLeg && b == Role::LeftLeg)) {
            legsTouch = true;
            continue;
        }
        for (int side = 0; side < 2; ++side) {
            const int sole = m_model.soleGeoms()[side];
            if ((contact.geom1 == sole && b == Role::Floor) ||
                (contact.geom2 == sole && a == Role::Floor)) {
                mjtNum force[6];
                // force[0] is the normal part in the contact frame; sole forces add up over
                // contacts.
                mj_contactForce(m_engine, data, c, force);
                normal[side] += force[0];
            }
        }
    }
    if (legsTouch)
        m_footOnFootS += m_dt;
    for (int side = 0; side < 2; ++side) {
        const mjtNum* p = data->geom_xpos + 3 * m_model.soleGeoms()[side];
        // Sole positions are tracked every step, even outside a cycle or off the floor, so each
        // move covers just one step.
        const double moved = std::hypot(p[0] - m_lastSole[side][0], p[1] - m_lastSole[side][1]);
        m_lastSole[side] = {p[0], p[1]};
        if (!cycle || normal[side] <= 0.0)
            continue;
        (normal[side] >= 0.5 * m_weightN ? cycle->slip : cycle->drag) += moved;
    }
}

void RunMetrics::observeJoints(const mjData_* data, double timeS, const Drive& drive)
{
    const bool sample = timeS >= m_nextSampleS;
    if (sample)
        m_nextSampleS += kSampleS;
    for (int ch = 0; ch < kServoCount; ++ch) {
        const int q = m_model.qposAddress(ch);
        if (q < 0)
            continue;
        m_peakShare[ch] =
            std::max(m_peakShare[ch], std::fabs(drive.torqueNm[ch]) / drive.stallTorqueNm);
        if (drive.atLimit[ch])
            m_atLimitS[ch] += m_dt;
        if (sample) {
            m_commanded[ch].push_back(drive.commanded[ch]);
            m_reached[ch].push_back(data->qpos[q]);
        }
    }
}

double RunMetrics::lagOf(const std::vector<double>& commanded, const std::vector<double>& reached,
                         double sampleS)
{
    // Tries shifts from 0 to min(50, n - 1) samples, scoring each by the mean squared gap between
    // reached and commanded delayed by that shift; the first lowest wins. Example: reached equals
    // commanded three samples late, so shift 3 scores 0 and the lag is 0.03 s. With no samples the
    // loop does not run and the lag is 0.
    const int n = int(commanded.size());
    int best = 0;
    double bestError = -1.0;
    for (int shift = 0; shift <= std::min(kMaxLagSamples, n - 1); ++shift) {
        double error = 0.0;
        for (int i = shift; i < n; ++i) {
            const double d = reached[i] - commanded[i - shift];
            error += d * d;
        }
        error /= double(n - shift);
        if (bestError < 0.0 || error < bestError) {
            bestError = error;
            best = shift;
        }
    }
    return best * sampleS;
}

void RunMetrics::finish(const mjData_* data, PhysicsReport::Run& run) const
{
    std::vector<Pose2d> boundaries = m_boundaries;
    // A run that ended before its last boundary closes the cycle in progress with the current
    // pose; later cycles are not reported. Example: 10 cycles and a fall in cycle 4 with
    // boundaries 0..3 recorded report cycles 0..3, the last one partial.
    if (boundaries.size() <= m_cycles.size())
        boundaries.push_back(torsoPose(data));
    for (std::size_t i = 0; i + 1 < boundaries.size() && i < m_cycles.size(); ++i) {
        const Pose2d& a = boundaries[i];
        const Pose2d& b = boundaries[i + 1];
        const double yaw = degToRad(a.yaw);
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        PhysicsReport::Cycle cycle;
        // Rotates the displacement into the heading at the cycle's start. Example: yaw 90 degrees,
        // dx 0, dy 0.2 gives forward 0.2, lateral 0.
        cycle.forwardM = std::cos(yaw) * dx + std::sin(yaw) * dy;
        cycle.lateralM = -std::sin(yaw) * dx + std::cos(yaw) * dy;
        cycle.headingDeg = wrapDeg(b.yaw - a.yaw);
        cycle.swingLiftM = std::min(m_cycles[i].lift[0], m_cycles[i].lift[1]);
        cycle.stanceSlipM = m_cycles[i].slip;
        cycle.swingDragM = m_cycles[i].drag;
        run.cycles.push_back(cycle);
    }
    for (int ch = 0; ch < kServoCount; ++ch) {
        if (m_model.qposAddress(ch) < 0)
            continue;
        PhysicsReport::Joint joint;
        joint.channel = ch;
        joint.name = m_model.limits().getCalibration(ch).name;
        const double commanded = rangeDeg(m_commanded[ch]);
        joint.commandedRangeDeg = commanded;
        joint.reachedRangeDeg = rangeDeg(m_reached[ch]);
        // Below 1 degree of commanded range no lag is fitted, since a still command scores every
        // shift alike.
        joint.lagS = commanded >= 1.0 ? lagOf(m_commanded[ch], m_reached[ch], kSampleS) : 0.0;
        joint.peakTorqueShare = m_peakShare[ch];
        joint.timeAtTorqueLimitS = m_atLimitS[ch];
        run.joints.push_back(joint);
    }
    run.footOnFootS = m_footOnFootS;
}

/*
 * Checks a motion against the model's joints in two ways. For every keyframe, each joint on a
 * channel has its angle checked against its limits. For every consecutive pair of keyframes, plus
 * the wrap of a loop with more than one keyframe, each joint's peak speed is checked against its
 * velocity limit. Issues are appended in keyframe order, and a keyframe's range issues come before
 * those of the segment ending at it.
 */
#include "motion/MotionFeasibility.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Steepest slope of the easing curve over [0, 1]; unknown names ease cubic in-out.
double easingPeakSlope(const std::string& easing)
{
    // Only the exact name "linear" gets slope 1; every other string gets 3.
    return easing == "linear" ? 1.0 : 3.0;
}

} // namespace

MotionFeasibility::MotionFeasibility(std::shared_ptr<const RobotModel> model)
    : m_model(std::move(model))
{}

double MotionFeasibility::peakSpeed(double fromAngle, double toAngle, int spanMs,
                                    const std::string& easing)
{
    const double change = std::abs(toAngle - fromAngle);
    // No change needs no speed, even over a zero span, so equal poses at one time or across a
    // loop's wrap raise nothing.
    if (change == 0.0)
        return 0.0;
    if (spanMs <= 0)
        return std::numeric_limits<double>::infinity();
    // The average speed times the curve's peak slope: 0.5 rad over 500 ms with a cubic curve needs
    // 0.5 / 0.5 * 3 = 3 rad/s.
    return change / (spanMs / 1000.0) * easingPeakSlope(easing);
}

std::vector<FeasibilityIssue> MotionFeasibility::check(const MotionSequence& motion) const
{
    std::vector<FeasibilityIssue> issues;
    const int count = int(motion.keyframes.size());
    for (int i = 0; i < count; ++i) {
        checkRange(motion, i, issues);
        if (i == 0)
            continue;
        const int fromMs = motion.keyframes[std::size_t(i - 1)].timeMs;
        const int toMs = motion.keyframes[std::size_t(i)].timeMs;
        checkSegment(motion, {i - 1, i, fromMs, toMs, toMs - fromMs}, issues);
    }
    // The wrap jumps from the last pose to the first with no time to move (movingMs 0). Its
    // timeline stretch runs to the duration, or stays at the last keyframe when that lies past the
    // duration.
    if (motion.loop && count > 1) {
        const int lastMs = motion.keyframes.back().timeMs;
        checkSegment(motion, {count - 1, 0, lastMs, std::max(lastMs, motion.durationMs), 0},
                     issues);
    }
    return issues;
}

void MotionFeasibility::checkSegment(const MotionSequence& motion, const Segment& segment,
                                     std::vector<FeasibilityIssue>& issues) const
{
    const MotionSequence::Keyframe& a = motion.keyframes[std::size_t(segment.from)];
    const MotionSequence::Keyframe& b = motion.keyframes[std::size_t(segment.to)];
    for (const RobotModel::Joint& joint : m_model->joints()) {
        // A joint without a velocity limit, or not on a channel, can move as fast as asked.
        if (joint.channel < 0 || joint.channel >= kServoCount || joint.velocity <= 0.0)
            continue;
        const std::size_t ch = std::size_t(joint.channel);
        // The easing of the segment's destination keyframe shapes the move; at the wrap, that is
        // keyframe 0.
        const double needed = peakSpeed(a.angles[ch], b.angles[ch], segment.movingMs, b.easing);
        if (needed <= joint.velocity)
            continue;
        issues.push_back({FeasibilityIssue::Kind::TooFast, joint.channel, joint.name, segment.from,
                          segment.to, segment.fromMs, segment.toMs, needed, joint.velocity});
    }
}

void MotionFeasibility::checkRange(const MotionSequence& motion, int index,
                                   std::vector<FeasibilityIssue>& issues) const
{
    const MotionSequence::Keyframe& k = motion.keyframes[std::size_t(index)];
    for (const RobotModel::Joint& joint : m_model->joints()) {
        if (joint.channel < 0 || joint.channel >= kServoCount)
            continue;
        const double angle = k.angles[std::size_t(joint.channel)];
        // The limits are accepted in either order, and the issue reports the violated bound, the
        // one nearest the angle, as available.
        const double lo = std::min(joint.lower, joint.upper);
        const double hi = std::max(joint.lower, joint.upper);
        if (angle >= lo && angle <= hi)
            continue;
        issues.push_back({FeasibilityIssue::Kind::OutOfRange, joint.channel, joint.name, index,
                          index, k.timeMs, k.timeMs, angle, angle < lo ? lo : hi});
    }
}

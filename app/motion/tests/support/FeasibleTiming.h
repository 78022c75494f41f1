#pragma once

// The shortest timing at which a motion's keyframes stay within the servos' speed, worked
// out from the URDF velocities alone: a segment needs its largest joint change times its
// easing's steepest slope (1 linear, 3 for the cubic curves) over velocity × margin.

#include "motion/MotionSequence.h"
#include "robot/RobotModel.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kolvanto::test {

// Seconds the segment a → b needs at the margin.
inline double shortestSpanS(const RobotModel& model, const MotionSequence::Keyframe& a,
                            const MotionSequence::Keyframe& b, const std::string& easing,
                            double margin)
{
    const double slope = easing == "linear" ? 1.0 : 3.0;
    double longest = 0.0;
    for (const RobotModel::Joint& joint : model.joints()) {
        const std::size_t ch = std::size_t(joint.channel);
        longest = std::max(longest, std::abs(b.angles[ch] - a.angles[ch]) * slope /
                                        (joint.velocity * margin));
    }
    return longest;
}

// The shortest feasible timing of the motion's keyframes with the given easings (one per
// keyframe): slow segments and the held tail as they are, the rest at their minimum; a
// loop's return to its first pose (cubic in-out) over the tail or its minimum.
inline double shortestFeasibleMs(const RobotModel& model, const MotionSequence& motion,
                                 const std::vector<std::string>& easings, double margin)
{
    const auto& k = motion.keyframes;
    double total = k.front().timeMs;
    for (std::size_t i = 1; i < k.size(); ++i)
        total += std::max<double>(k[i].timeMs - k[i - 1].timeMs,
                                  1000 * shortestSpanS(model, k[i - 1], k[i], easings[i], margin));
    const double tail = std::max(0, motion.durationMs - k.back().timeMs);
    const double wrap =
        motion.loop ? 1000 * shortestSpanS(model, k.back(), k.front(), "cubic_in_out", margin) : 0;
    return total + (wrap > 0 ? std::max(tail, wrap) : tail);
}

} // namespace kolvanto::test

// Fit to Servo Speed on every built-in motion: the preset files, the six gaits with the
// panel's defaults and the gestures. Afterwards the feasibility check finds nothing, and the
// result is at most 5 % longer than the shortest feasible timing of the same keyframes,
// worked out here from the URDF velocities (each segment kept or stretched to its change
// times the easing's steepest slope over velocity × margin).
#include "BuiltInMotions.h"
#include "ModelFiles.h"

#include "motion/MotionFeasibility.h"
#include "motion/SpeedFit.h"
#include "robot/UrdfLimits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace {

// Seconds the segment a → b needs at the margin, from the model's joint velocities.
double shortestSpanS(const RobotModel& model, const MotionSequence::Keyframe& a,
                     const MotionSequence::Keyframe& b, const std::string& easing, double margin)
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

// The shortest feasible timing of the motion's keyframes with the given easings: slow
// segments and the held tail as they are, the rest at their minimum; a loop's return to its
// first pose (cubic in-out) over the tail or its minimum.
double boundMs(const RobotModel& model, const MotionSequence& motion,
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

TEST(BuiltInMotionFitTest, FittedMotionsAreFeasibleNearTheShortestTimingAndStayPut)
{
    const auto model = RobotModel::loadShared(
        QString::fromStdString(shippedModelPath("kolvanto.urdf")), *UrdfLimits::instance());
    ASSERT_TRUE(model);
    const MotionFeasibility feasibility(model);
    const SpeedFit fitter(model);
    for (const NamedMotion& named : builtInMotions()) {
        for (const bool linearRuns : {false, true}) {
            SCOPED_TRACE(named.name + (linearRuns ? " linear runs" : ""));
            const SpeedFit::Result fitted = fitter.fit(named.motion, {90, linearRuns});
            EXPECT_TRUE(feasibility.check(fitted.motion).empty());

            std::vector<std::string> easings;
            for (const MotionSequence::Keyframe& k : fitted.motion.keyframes)
                easings.push_back(k.easing);
            easings.resize(named.motion.keyframes.size());
            const double bound = boundMs(*model, named.motion, easings, 0.9);
            EXPECT_LE(fitted.motion.durationMs, bound * 1.05);
            EXPECT_GE(fitted.motion.durationMs, bound - 1e-6);
            std::cout << named.name << (linearRuns ? " (linear runs)" : "") << ": "
                      << fitted.summary.toStdString() << "; shortest feasible " << bound / 1000
                      << " s\n";

            const SpeedFit::Result again = fitter.fit(fitted.motion, {90, linearRuns});
            EXPECT_FALSE(again.changed);
            EXPECT_EQ(again.motion.toJson(), fitted.motion.toJson());
        }
    }
}

} // namespace

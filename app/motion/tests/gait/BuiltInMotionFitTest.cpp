// Fit to Servo Speed on every built-in motion: the preset files, the six gaits with the
// panel's defaults and the gestures. Afterwards the feasibility check finds nothing, and the
// result is at most 5 % longer than the shortest feasible timing of the same keyframes,
// worked out from the URDF velocities alone.
#include "BuiltInMotions.h"
#include "FeasibleTiming.h"
#include "ModelFiles.h"

#include "motion/MotionFeasibility.h"
#include "motion/SpeedFit.h"
#include "robot/JointCalibration.h"

#include <gtest/gtest.h>

#include <iostream>

namespace {

using kolvanto::test::shortestFeasibleMs;

TEST(BuiltInMotionFitTest, FittedMotionsAreFeasibleNearTheShortestTimingAndStayPut)
{
    const auto model = RobotModel::loadShared(
        QString::fromStdString(shippedModelPath("kolvanto.urdf")), *JointCalibration::instance());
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
            const double bound = shortestFeasibleMs(*model, named.motion, easings, 0.9);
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

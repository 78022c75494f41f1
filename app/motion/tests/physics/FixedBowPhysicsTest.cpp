// Fix Balance measured where it matters: the bow as shipped tips over in the physics
// preview, and the same bow after Fix Balance stands through it, in every model variant.

#include "PhysicsTestSupport.h"

#include "motion/BalanceFix.h"

#include <gtest/gtest.h>

namespace {

TEST(FixedBowPhysicsTest, TheShippedBowFallsAndStaysUpOnceItsBalanceIsFixed)
{
    const MotionSequence bow = builtInMotion("bow.kmo.json");
    const BalanceFix::MotionResult fixed = BalanceFix(shippedRobot()).fixKeyframes(bow);
    ASSERT_TRUE(fixed.changed) << fixed.summary.toStdString();
    ASSERT_EQ(fixed.unreachable, 0) << fixed.summary.toStdString();

    // The preview's own options: the nominal model and its robustness variants.
    const PhysicsAnalysis analysis(shippedPhysics());
    const PhysicsReport before = analysis.run(bow, PhysicsAnalysis::Options{});
    const PhysicsReport after = analysis.run(fixed.motion, PhysicsAnalysis::Options{});
    ASSERT_TRUE(before.error.empty()) << before.error;
    ASSERT_TRUE(after.error.empty()) << after.error;
    EXPECT_EQ(before.verdict, PhysicsReport::Verdict::Falls);
    EXPECT_EQ(after.verdict, PhysicsReport::Verdict::StaysUp);
    for (const PhysicsReport::Run& run : after.runs)
        EXPECT_FALSE(run.falls) << "variant " << run.variant.name << " falls at " << run.fallTimeS
                                << " s";
}

} // namespace

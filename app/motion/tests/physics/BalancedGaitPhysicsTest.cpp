// The balanced walks on the real physics engine, every model variant, ten gait cycles:
// they stay up, travel and turn as their parameters ask, lift the swing foot, keep the feet
// apart and never ask a servo for more than its speed. Expectations follow from the gait
// parameters, not from the generator.
#include "PhysicsTestSupport.h"

#include "gait/BalancedGait.h"
#include "motion/MotionFeasibility.h"
#include "robot/StaticBalance.h"

#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <string>

namespace {

constexpr int kCycles = 10;

struct Goal
{
    const char* mode;
    // Designed travel per cycle in strides (forward, to the left), heading per cycle in
    // turn angles.
    double forwardStrides;
    double lateralStrides;
    double headingTurns;
    // The panel's default unless given.
    std::optional<double> stepHeightMm = std::nullopt;
    // Share of the step height the swing foot must clear.
    double liftShare = 0.6;
};

ParametricGait::GaitParameters parameters(const Goal& goal)
{
    ParametricGait::GaitParameters params;
    params.mode = goal.mode;
    params.cycleCount = kCycles;
    params.stepHeightMm = goal.stepHeightMm.value_or(params.stepHeightMm);
    return params;
}

double total(const std::vector<PhysicsReport::Cycle>& cycles, double PhysicsReport::Cycle::*field)
{
    return std::accumulate(cycles.begin(), cycles.end(), 0.0,
                           [field](double sum, const auto& c) { return sum + c.*field; });
}

// At least share of the designed amount, in its direction.
void expectReaches(double reached, double designed, double share, const std::string& what)
{
    if (designed == 0.0)
        return;
    EXPECT_GE(reached / designed, share)
        << what << ": " << reached << " of a designed " << designed;
}

TEST(BalancedGaitPhysicsTest, EveryModeWalksAsDesignedInEveryModelVariant)
{
    const Goal goals[] = {
        {"balanced_forward", 1, 0, 0},
        {"balanced_backward", -1, 0, 0},
        {"balanced_sidestep_left", 0, 1, 0},
        {"balanced_sidestep_right", 0, -1, 0},
        {"balanced_turn_left", 0, 0, 1},
        {"balanced_turn_right", 0, 0, -1},
        // The highest step: turning, the swing foot is asked to go no higher than the
        // weaker servos can carry without tipping over, which clears a little over half of
        // it with them.
        {"balanced_turn_left", 0, 0, 1, 45, 0.5},
        {"balanced_turn_right", 0, 0, -1, 45, 0.5},
    };
    const BalancedGait generator(shippedRobot());
    const MotionFeasibility feasibility(shippedRobot());
    PhysicsAnalysis::Options options;
    options.cycles = 1;
    for (const Goal& goal : goals) {
        const ParametricGait::GaitParameters params = parameters(goal);
        const MotionSequence walk = generator.generate(params);
        EXPECT_TRUE(feasibility.check(walk).empty()) << goal.mode << " asks for too much";

        const PhysicsReport report = PhysicsAnalysis(shippedPhysics()).run(walk, options);
        ASSERT_TRUE(report.error.empty()) << goal.mode << ": " << report.error;
        ASSERT_EQ(report.runs.size(), ModelVariant::robustnessSet().size());
        const double stride = kCycles * params.strideLengthMm / 1000.0;
        for (const PhysicsReport::Run& run : report.runs) {
            const std::string what = std::string(goal.mode) + " " +
                                     std::to_string(int(params.stepHeightMm)) + " mm, " +
                                     run.variant.name;
            EXPECT_FALSE(run.falls) << what << " falls at " << run.fallTimeS << " s";
            expectReaches(total(run.cycles, &PhysicsReport::Cycle::forwardM),
                          goal.forwardStrides * stride, 0.8, what + ", forward travel");
            expectReaches(total(run.cycles, &PhysicsReport::Cycle::lateralM),
                          goal.lateralStrides * stride, 0.8, what + ", sideways travel");
            expectReaches(total(run.cycles, &PhysicsReport::Cycle::headingDeg),
                          goal.headingTurns * kCycles * params.turnAngleDeg, 0.5,
                          what + ", heading");
            for (const PhysicsReport::Cycle& cycle : run.cycles)
                EXPECT_GE(cycle.swingLiftM, goal.liftShare * params.stepHeightMm / 1000.0)
                    << what << ", swing-foot lift";
            EXPECT_EQ(run.footOnFootS, 0.0) << what << ", foot on foot";
        }
    }
}

// The static check the studio shows: no keyframe of a balanced walk has its centre of mass
// near the edge of the feet it stands on.
TEST(BalancedGaitPhysicsTest, EveryKeyframeKeepsTheCentreOfMassWellInsideTheSupport)
{
    const BalancedGait generator(shippedRobot());
    const StaticBalance balance(shippedRobot());
    for (const auto& [title, mode] : BalancedGait::modeTitles()) {
        ParametricGait::GaitParameters params = parameters({mode.c_str(), 0, 0, 0});
        params.cycleCount = 1;
        const MotionSequence walk = generator.generate(params);
        double worst = 1.0;
        for (const auto& keyframe : walk.keyframes)
            worst = std::min(worst, balance.analyze(keyframe.angles).marginM);
        EXPECT_GE(worst, StaticBalance::kNearEdgeMarginM) << title;
    }
}

} // namespace

// What a generated walk was designed to do per pass, worked out from its parameters: the
// stance foot slides one stride per step, two steps per gait cycle.
#include "physics/GaitDesign.h"

#include <gtest/gtest.h>

namespace {

// The motion carries only a generator type and its parameters, with no keyframes, so
// `GaitDesign::of` must derive everything from the parameters. Step height is fixed at 15 mm,
// which is why every case expects 0.015 m.
MotionSequence gait(const char* mode, double strideMm, double turnDeg, int cycles,
                    const char* generator = "parametric_biped")
{
    MotionSequence motion;
    motion.generatorType = generator;
    motion.generatorParameters = {{"mode", mode},
                                  {"stride_length_mm", strideMm},
                                  {"step_height_mm", 15},
                                  {"turn_angle_deg", turnDeg},
                                  {"cycle_count", cycles}};
    return motion;
}

TEST(GaitDesignTest, TravelAndHeadingFollowFromTheGaitParameters)
{
    struct Case
    {
        const char* what;
        MotionSequence motion;
        double forwardM;
        std::optional<double> headingDeg;
        double lateralM = 0.0;
    };
    // The balanced walks carry the body one stride per cycle.
    const char* balanced = "balanced_biped";
    // Worked numbers, with two steps of one stride per cycle: forward 30 mm × 2 = 0.060 m;
    // backward 40 × 2 × 2 = −0.160 m; turn right 20 × 2 × 2 = 0.080 m and −15 × 2 = −30°. A cycle
    // count of 0 gives the same result as 1. The balanced walks move one stride per cycle: 40 × 10
    // = 0.400 m; sidestep left 40 × 3 = 0.120 m sideways; turn right −12 × 10 = −120° with no
    // forward travel.
    const Case cases[] = {
        {"forward, one cycle", gait("forward", 30, 10, 1), 0.060, std::nullopt},
        {"backward, two cycles", gait("backward", 40, 10, 2), -0.160, std::nullopt},
        {"turn left", gait("turn_left", 20, 15, 1), 0.040, 15.0},
        {"turn right, two cycles", gait("turn_right", 20, 15, 2), 0.080, -30.0},
        {"no cycle count counts as one", gait("forward", 30, 10, 0), 0.060, std::nullopt},
        {"balanced forward", gait("balanced_forward", 40, 10, 10, balanced), 0.400, std::nullopt},
        {"balanced backward", gait("balanced_backward", 30, 10, 2, balanced), -0.060, std::nullopt},
        {"balanced sidestep left", gait("balanced_sidestep_left", 40, 10, 3, balanced), 0.0,
         std::nullopt, 0.120},
        {"balanced sidestep right", gait("balanced_sidestep_right", 20, 10, 1, balanced), 0.0,
         std::nullopt, -0.020},
        {"balanced turn right", gait("balanced_turn_right", 40, 12, 10, balanced), 0.0, -120.0},
    };
    for (const Case& c : cases) {
        const auto design = GaitDesign::of(c.motion);
        ASSERT_TRUE(design) << c.what;
        EXPECT_NEAR(design->forwardM, c.forwardM, 1e-12) << c.what;
        // The optional is compared exactly, so a walk that does not turn must report no heading at
        // all rather than 0°.
        EXPECT_EQ(design->headingDeg, c.headingDeg) << c.what;
        EXPECT_NEAR(design->lateralM, c.lateralM, 1e-12) << c.what;
        EXPECT_NEAR(design->stepHeightM, 0.015, 1e-12) << c.what;
    }
    // Same parameters, different generator type: the design is keyed on the generator, so a
    // non-gait generator yields no design.
    MotionSequence gesture = gait("forward", 30, 10, 1);
    gesture.generatorType = "gesture";
    EXPECT_FALSE(GaitDesign::of(gesture)) << "a gesture has no walking design";
}

} // namespace

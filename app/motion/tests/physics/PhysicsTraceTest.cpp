// What the simulated servos may do, from their model: the setpoint never outruns the URDF
// speed, the motor never drives harder than stall (torque + back-EMF within stall); and a
// run is the same every time.
#include "PhysicsTestSupport.h"

#include "robot/JointCalibration.h"

#include <gtest/gtest.h>

namespace {

TEST(PhysicsTraceTest, SpeedCapAndTorqueLimitHoldThroughAWalk)
{
    PhysicsAnalysis::Options options = nominalOnly(2);
    options.keepTrace = true;
    const auto model = shippedPhysics();
    const PhysicsReport report =
        PhysicsAnalysis(model).run(builtInMotion("walk_forward.kmo.json"), options);
    ASSERT_TRUE(report.error.empty()) << report.error;
    const auto& trace = report.nominal()->trace;
    // More than 200 samples, so the checks cover a substantial stretch of the walk.
    ASSERT_GT(trace.size(), 200u);
    const ServoClass& servo = model->settings().servo;
    // Stall torque over no-load speed is the motor's back-EMF slope. At no-load speed with zero
    // torque, the drive equals stall exactly, and no sample may exceed that.
    const double damping = servo.stallTorqueNm / servo.noLoadRadPerSecond;
    bool anyFast = false;
    // Compares consecutive samples, so the loop starts at 1. `dt` is the gap between them.
    for (std::size_t i = 1; i < trace.size(); ++i) {
        const double dt = trace[i].timeS - trace[i - 1].timeS;
        for (int ch = 0; ch < kServoCount; ++ch) {
            const RobotModel::Joint* joint = model->robot().jointForChannel(ch);
            const double speed = std::fabs(trace[i].setpoint[ch] - trace[i - 1].setpoint[ch]) / dt;
            // The 1e-6 relative slack allows for floating-point rounding at the cap.
            ASSERT_LE(speed, joint->velocity * (1 + 1e-6))
                << "channel " << ch << " at " << trace[i].timeS;
            // A setpoint moving above 90% of the URDF speed counts as having reached the cap.
            anyFast = anyFast || speed > 0.9 * joint->velocity;
            const double drive = trace[i].torqueNm[ch] + damping * trace[i].velocity[ch];
            ASSERT_LE(std::fabs(drive), servo.stallTorqueNm * (1 + 1e-9)) << "channel " << ch;
        }
    }
    // The walk asks for more than the cap, so the cap was actually reached.
    EXPECT_TRUE(anyFast);
}

TEST(PhysicsTraceTest, TheSameMotionGivesTheSameReport)
{
    const MotionSequence walk = builtInMotion("walk_turn_left.kmo.json");
    PhysicsAnalysis::Options options;
    options.cycles = 2;
    const PhysicsAnalysis analysis(shippedPhysics());
    const PhysicsReport a = analysis.run(walk, options);
    const PhysicsReport b = analysis.run(walk, options);
    // Default options add the robustness variants, so there are five runs: the nominal model and
    // four others.
    ASSERT_EQ(a.runs.size(), 5u);
    ASSERT_EQ(a.runs.size(), b.runs.size());
    for (std::size_t r = 0; r < a.runs.size(); ++r) {
        // Values are compared exactly, not approximately: a repeated run must reproduce every
        // number bit for bit.
        EXPECT_EQ(a.runs[r].falls, b.runs[r].falls);
        EXPECT_EQ(a.runs[r].fallTimeS, b.runs[r].fallTimeS);
        ASSERT_EQ(a.runs[r].cycles.size(), b.runs[r].cycles.size());
        for (std::size_t c = 0; c < a.runs[r].cycles.size(); ++c) {
            EXPECT_EQ(a.runs[r].cycles[c].forwardM, b.runs[r].cycles[c].forwardM);
            EXPECT_EQ(a.runs[r].cycles[c].headingDeg, b.runs[r].cycles[c].headingDeg);
            EXPECT_EQ(a.runs[r].cycles[c].stanceSlipM, b.runs[r].cycles[c].stanceSlipM);
        }
        for (std::size_t j = 0; j < a.runs[r].joints.size(); ++j)
            EXPECT_EQ(a.runs[r].joints[j].peakTorqueShare, b.runs[r].joints[j].peakTorqueShare);
    }
    EXPECT_EQ(a.verdict, b.verdict);
}

} // namespace

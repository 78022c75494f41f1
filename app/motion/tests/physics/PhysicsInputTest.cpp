// Hostile motions and a cancel: a clear reason, no crash, no hang.
#include "PhysicsTestSupport.h"

#include "robot/RobotChannels.h"
#include "robot/JointCalibration.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(PhysicsInputTest, MotionsThatCannotBeSimulatedAreRefusedWithAReason)
{
    // `holdPose` makes keyframes at 0, 100 and 1000 ms. Index 1 is the moved-to pose, and the NaN
    // goes into its left knee.
    MotionSequence nan = holdPose(JointCalibration::instance()->defaultAngles(), 100, 1000);
    nan.keyframes[1].angles[channel::kLeftKneePitch] = std::numeric_limits<double>::quiet_NaN();
    MotionSequence empty = nan;
    // Only the keyframes are cleared; the duration of 1000 ms stays, so "no keyframes" is the
    // reason that has to be reported.
    empty.keyframes.clear();
    MotionSequence noDuration = holdPose(JointCalibration::instance()->defaultAngles(), 100, 1000);
    noDuration.durationMs = 0;
    // A million keyframes a millisecond apart: over 16 minutes of playback.
    MotionSequence million;
    // Keyframes hold default-constructed angles. Times run 0..999999 ms with a duration of 999999,
    // about 1000 s, far beyond the 120 s limit.
    million.keyframes.resize(1000000);
    for (int k = 0; k < 1000000; ++k)
        million.keyframes[k].timeMs = k;
    million.durationMs = 999999;
    struct Case
    {
        const char* what;
        // A reference, so the million-keyframe motion is not copied into the case array. The
        // motions outlive the loop.
        const MotionSequence& motion;
        const char* reason;
    };
    const Case cases[] = {
        {"NaN angle", nan, "not a number"},
        {"no keyframes", empty, "no keyframes"},
        {"no duration", noDuration, "no duration"},
        {"a million keyframes", million, "at most 120 s"},
    };
    for (const Case& c : cases) {
        // Every refusal has to come back as NotRun with no runs and an error text containing the
        // expected reason.
        const PhysicsReport report = PhysicsAnalysis(shippedPhysics()).run(c.motion, nominalOnly());
        EXPECT_EQ(report.verdict, PhysicsReport::Verdict::NotRun) << c.what;
        EXPECT_TRUE(report.runs.empty()) << c.what;
        EXPECT_NE(report.error.find(c.reason), std::string::npos) << c.what << ": " << report.error;
    }
}

TEST(PhysicsInputTest, AbsurdAnglesAndDenseKeyframesPlayAsTheLimitedPose)
{
    JointAngleArray absurd = JointCalibration::instance()->defaultAngles();
    // ±1e300 lies far outside any calibrated range. The trace checks below show that the simulated
    // setpoint is clamped to the limits.
    absurd[channel::kLeftShoulderPitch] = 1e300;
    absurd[channel::kRightShoulderPitch] = -1e300;
    MotionSequence motion = holdPose(absurd, 500, 2000);
    // A million keyframes within two seconds, many sharing a millisecond.
    const MotionSequence::Keyframe last = motion.keyframes.back();
    // The final keyframe at 2000 ms is replaced by the dense ones; durationMs stays 2000.
    motion.keyframes.pop_back();
    for (int k = 0; k < 1000000; ++k) {
        MotionSequence::Keyframe dense = last;
        // Integer division: k × 1500 / 1000000 runs 0..1499, so times span 500..1999 ms with about
        // 667 keyframes per millisecond. The product at most 1.5e9 still fits in an int.
        dense.timeMs = 500 + k * 1500 / 1000000;
        motion.keyframes.push_back(dense);
    }
    PhysicsAnalysis::Options options = nominalOnly(1);
    // The trace is needed because the setpoints are read from it below.
    options.keepTrace = true;
    const PhysicsReport report = PhysicsAnalysis(shippedPhysics()).run(motion, options);
    ASSERT_TRUE(report.error.empty()) << report.error;
    const JointCalibration& limits = *JointCalibration::instance();
    for (const auto& s : report.nominal()->trace)
        for (int ch : {channel::kLeftShoulderPitch, channel::kRightShoulderPitch}) {
            const auto cal = limits.getCalibration(ch);
            // Calibration bounds may be stored in either order, hence min and max. The 1e-9
            // tolerance absorbs rounding.
            EXPECT_LE(s.setpoint[ch], std::max(cal.lower, cal.upper) + 1e-9);
            EXPECT_GE(s.setpoint[ch], std::min(cal.lower, cal.upper) - 1e-9);
        }
}

TEST(PhysicsInputTest, ACancelStopsTheRunWithoutAReport)
{
    // `run` reads this flag while simulating. The progress callback sets it once more than 5% of
    // the work is done.
    std::atomic<bool> cancel{false};
    double seen = 0.0;
    PhysicsAnalysis::Options options;
    options.cycles = 50;
    const PhysicsReport report =
        PhysicsAnalysis(shippedPhysics())
            .run(builtInMotion("walk_forward.kmo.json"), options, &cancel, [&](double done) {
                seen = std::max(seen, done);
                // `done` is the finished share of the whole run, from 0 to 1.
                if (done > 0.05)
                    cancel = true;
            });
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(report.verdict, PhysicsReport::Verdict::NotRun);
    EXPECT_TRUE(report.runs.empty());
    // Progress past 0.05 shows the callback fired before cancelling. The upper bound below shows
    // the run stopped soon after.
    EXPECT_GT(seen, 0.05);
    // Fifty cycles in five variants would be 250 simulated seconds; a tenth is plenty.
    EXPECT_LT(seen, 0.5);
}

TEST(PhysicsInputTest, ProgressRisesToTheEnd)
{
    std::vector<double> steps;
    // A null cancel pointer means the run cannot be cancelled.
    const PhysicsReport report = PhysicsAnalysis(shippedPhysics())
                                     .run(builtInMotion("wave.kmo.json"), nominalOnly(), nullptr,
                                          [&](double done) { steps.push_back(done); });
    ASSERT_TRUE(report.error.empty()) << report.error;
    ASSERT_FALSE(steps.empty());
    // Reported progress must never go backwards and must reach close to completion.
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    EXPECT_GT(steps.back(), 0.95);
}

} // namespace

// Which built-in motions ask a servo for more than its URDF velocity limit at their own
// rate: the preset files, the six gaits with default parameters and the gestures. The
// check is compared with a sampled playback (1 ms steps of evaluate) so that its verdict
// does not rest on its own arithmetic; the findings are printed for the record.
#include "BuiltInMotions.h"
#include "ModelFiles.h"

#include "motion/MotionFeasibility.h"
#include "robot/JointCalibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace {

// Fastest change of a channel between two keyframes, from the evaluated pose every 1 ms.
double sampledPeakSpeed(MotionSequence motion, int from, int channel)
{
    motion.loop = false;
    const int start = motion.keyframes[std::size_t(from)].timeMs;
    const int end = motion.keyframes[std::size_t(from + 1)].timeMs;
    JointAngleArray previous{};
    ServoPwmArray pwm{};
    motion.evaluate(start, previous, pwm);
    double peak = 0.0;
    for (int t = start + 1; t <= end; ++t) {
        JointAngleArray angles{};
        motion.evaluate(t, angles, pwm);
        peak = std::max(
            peak, std::abs(angles[std::size_t(channel)] - previous[std::size_t(channel)]) * 1000.0);
        previous = angles;
    }
    return peak;
}

TEST(BuiltInMotionFeasibilityTest, CheckAgreesWithSampledPlaybackAndReportsTheOffenders)
{
    const auto model = RobotModel::loadShared(
        QString::fromStdString(shippedModelPath("kolvanto.urdf")), *JointCalibration::instance());
    ASSERT_TRUE(model);
    const MotionFeasibility feasibility(model);

    const std::vector<NamedMotion> motions = builtInMotions();
    ASSERT_EQ(motions.size(), 4u + 6u + 5u);
    for (const NamedMotion& named : motions) {
        SCOPED_TRACE(named.name);
        const auto issues = feasibility.check(named.motion);
        const FeasibilityIssue* worst = nullptr;
        for (const FeasibilityIssue& issue : issues) {
            ASSERT_EQ(issue.kind, FeasibilityIssue::Kind::TooFast) << "presets stay in range";
            if (!worst || issue.needed > worst->needed)
                worst = &issue;
        }
        std::cout << named.name << ": " << issues.size() << " joint segment(s) too fast";
        if (worst)
            std::cout << ", worst " << worst->jointName << " " << worst->fromMs << "-"
                      << worst->toMs << " ms needs " << worst->needed << " rad/s of "
                      << worst->available;
        std::cout << "\n";
        // Every segment and joint: the peak speed the check works with is what playback
        // shows (sampling at 1 ms sees up to a few per cent less on a 40 ms segment), and
        // the segment is flagged exactly when that peak exceeds the limit.
        const auto& keyframes = named.motion.keyframes;
        for (int k = 0; k + 1 < int(keyframes.size()); ++k) {
            const MotionSequence::Keyframe& a = keyframes[std::size_t(k)];
            const MotionSequence::Keyframe& b = keyframes[std::size_t(k + 1)];
            if (a.timeMs == b.timeMs)
                continue;
            for (const RobotModel::Joint& joint : model->joints()) {
                SCOPED_TRACE(joint.name + " segment " + std::to_string(k));
                const std::size_t ch = std::size_t(joint.channel);
                const double needed = MotionFeasibility::peakSpeed(a.angles[ch], b.angles[ch],
                                                                   b.timeMs - a.timeMs, b.easing);
                const double sampled = sampledPeakSpeed(named.motion, k, joint.channel);
                EXPECT_LE(sampled, needed * (1 + 1e-9) + 1e-9);
                EXPECT_GE(sampled, needed * 0.9);
                const bool flagged =
                    std::any_of(issues.begin(), issues.end(), [&](const FeasibilityIssue& i) {
                        return i.toKeyframe == k + 1 && i.channel == joint.channel;
                    });
                EXPECT_EQ(flagged, needed > joint.velocity);
            }
        }
    }
}

} // namespace

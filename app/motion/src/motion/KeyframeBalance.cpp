/*
 * Runs the static balance model over the angles of every keyframe. It keeps, in keyframe order,
 * each valid report whose centre of mass lies outside the support, with the keyframe's index, time
 * and margin.
 */
#include "motion/KeyframeBalance.h"

std::vector<TippingKeyframe>
tippingKeyframes(const StaticBalance& balance,
                 const std::vector<MotionSequence::Keyframe>& keyframes)
{
    std::vector<TippingKeyframe> tipping;
    for (std::size_t i = 0; i < keyframes.size(); ++i) {
        const BalanceReport report = balance.analyze(keyframes[i].angles);
        if (report.valid && report.stability == BalanceStability::Outside)
            tipping.push_back({int(i), keyframes[i].timeMs, report.marginM});
    }
    return tipping;
}

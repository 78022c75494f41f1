/*
 * Retimes a motion so that no joint exceeds its model velocity times a margin. shortestSpanMs
 * finds the least span each move needs. fit may first ease runs of dense segments linearly, then
 * widens every segment to at least that span and shifts later keyframes and the tail with it. A
 * looping motion whose end pose differs from its start gets a return keyframe. Oversized results
 * leave the motion untouched, and each outcome is summarised for display.
 */
#include "motion/SpeedFit.h"

#include "motion/MotionFeasibility.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

const char* const kLinear = "linear";
const char* const kWrapEasing = "cubic_in_out";

QString seconds(long long ms)
{
    return QString::number(double(ms) / 1000.0, 'f', 2) + QStringLiteral(" s");
}

QString segments(int count)
{
    return count == 1 ? QStringLiteral("1 segment") : QStringLiteral("%1 segments").arg(count);
}

// Where a time of the old timeline lands once the segments have their new spans: inside a
// segment in proportion, after the last keyframe shifted with it.
long long mapTime(int timeMs, const std::vector<MotionSequence::Keyframe>& before,
                  const std::vector<long long>& after)
{
    // Example: old keyframes at 0, 100 and 200 ms, new times 0, 300 and 400. Time 50 maps to 0 +
    // round(0.5 × 300) = 150, and time 250 maps to 400 + 50 = 450.
    if (timeMs <= before.front().timeMs)
        return timeMs;
    for (std::size_t i = 1; i < before.size(); ++i) {
        const int from = before[i - 1].timeMs;
        const int to = before[i].timeMs;
        if (timeMs >= to)
            continue;
        // This point is reached only when timeMs >= from and timeMs < to, so to > from and the
        // division never sees zero.
        const double share = double(timeMs - from) / double(to - from);
        return after[i - 1] + std::llround(share * double(after[i] - after[i - 1]));
    }
    return after.back() + (timeMs - before.back().timeMs);
}

} // namespace

SpeedFit::SpeedFit(std::shared_ptr<const RobotModel> model) : m_model(std::move(model)) {}

long long SpeedFit::shortestSpanMs(const JointAngleArray& from, const JointAngleArray& to,
                                   const std::string& easing, double margin) const
{
    long long longest = 0;
    for (const RobotModel::Joint& joint : m_model->joints()) {
        if (joint.channel < 0 || joint.channel >= kServoCount || joint.velocity <= 0.0)
            continue;
        const std::size_t ch = std::size_t(joint.channel);
        const double allowed = joint.velocity * margin;
        // The peak speed over one second is the change times the easing's steepest slope.
        const double perSecond = MotionFeasibility::peakSpeed(from[ch], to[ch], 1000, easing);
        // Example: if a 1000 ms span gives a peak of 0.75 and the allowed speed is 0.9, the span
        // is ceil(833.3) = 834 ms.
        const double ms = std::ceil(perSecond / allowed * 1000.0);
        // An infinite, NaN or huge quotient, for instance when margin is 0, returns LLONG_MAX / 2,
        // a span that no int timeline can hold.
        if (!(ms < double(LLONG_MAX / 2)))
            return LLONG_MAX / 2;
        long long span = (long long)ms;
        // Rounding may leave the quotient a hair over; the check decides.
        while (span > 0 && MotionFeasibility::peakSpeed(from[ch], to[ch],
                                                        int(std::min<long long>(span, INT_MAX)),
                                                        easing) > allowed)
            ++span;
        // The slowest joint decides. The result is 0 when no joint moves or none has a usable
        // channel and velocity.
        longest = std::max(longest, span);
    }
    return longest;
}

SpeedFit::Result SpeedFit::fit(const MotionSequence& motion, const Options& options) const
{
    Result result;
    result.motion = motion;
    result.durationBeforeMs = result.durationAfterMs = motion.durationMs;
    std::vector<MotionSequence::Keyframe>& keyframes = result.motion.keyframes;
    if (keyframes.size() < 2) {
        result.summary = keyframes.empty()
                             ? QStringLiteral("Nothing to fit: the motion has no keyframes")
                             : QStringLiteral("Nothing to fit: the motion has one keyframe");
        return result;
    }
    const double margin = options.marginPercent / 100.0;
    const std::size_t count = keyframes.size();
    // A segment is the move into keyframe i, so it is eased by keyframe i's easing.
    const auto tooFast = [&](std::size_t i) {
        const long long span = keyframes[i].timeMs - keyframes[i - 1].timeMs;
        return shortestSpanMs(keyframes[i - 1].angles, keyframes[i].angles, keyframes[i].easing,
                              margin) > span;
    };

    if (options.linearRuns) {
        const auto isShort = [&](std::size_t i) {
            return keyframes[i].timeMs - keyframes[i - 1].timeMs <= kShortSegmentMs;
        };
        // Example: spans of 40, 40, 40 and 300 ms form one run of three short segments. If any of
        // the three is too fast, all three become linear. The 300 ms segment is then stepped over
        // on its own.
        for (std::size_t first = 1; first < count;) {
            std::size_t end = first;
            bool runTooFast = false;
            while (end < count && isShort(end))
                runTooFast = tooFast(end++) || runTooFast;
            for (std::size_t i = first; runTooFast && end - first >= 2 && i < end; ++i) {
                result.linearisedSegments += keyframes[i].easing != kLinear;
                keyframes[i].easing = kLinear;
            }
            // When first is not short, end equals first, so this still moves on by one segment.
            first = std::max(end, first + 1);
        }
    }

    std::vector<long long> times(count, keyframes.front().timeMs);
    for (std::size_t i = 1; i < count; ++i) {
        const long long span = keyframes[i].timeMs - keyframes[i - 1].timeMs;
        const long long needed = shortestSpanMs(keyframes[i - 1].angles, keyframes[i].angles,
                                                keyframes[i].easing, margin);
        result.stretchedSegments += needed > span;
        // Linearised easings are already in place, so the spans needed here use them. Each segment
        // keeps its old span unless the needed one is longer.
        times[i] = times[i - 1] + std::max(span, needed);
    }
    long long duration = mapTime(motion.durationMs, motion.keyframes, times);
    if (motion.loop) {
        const long long needed =
            shortestSpanMs(keyframes.back().angles, keyframes.front().angles, kWrapEasing, margin);
        if (needed > 0) {
            // Example: a tail of 200 ms after the last keyframe and a needed return of 350 ms give
            // wrapMs = 350. A tail of 500 ms would be kept as it is.
            result.wrapMs =
                int(std::min<long long>(std::max(duration - times.back(), needed), INT_MAX));
            duration = times.back() + result.wrapMs;
        }
    }
    if (duration > INT_MAX || times.back() > INT_MAX) {
        // Linearised easings are dropped too, so the motion comes back exactly as given.
        result.motion = motion;
        result.summary =
            QStringLiteral("Cannot fit: the motion would last longer than the timeline holds");
        return result;
    }
    result.changed =
        result.stretchedSegments > 0 || result.linearisedSegments > 0 || result.wrapMs > 0;
    if (!result.changed) {
        result.summary = QStringLiteral("Nothing to fit: every segment stays within %1 % of the "
                                        "servos' speed")
                             .arg(options.marginPercent);
        return result;
    }
    for (std::size_t i = 0; i < count; ++i)
        keyframes[i].timeMs = int(times[i]);
    if (result.wrapMs > 0) {
        // The return keyframe is a copy of the first pose placed at the new end, so the loop wraps
        // without a jump.
        MotionSequence::Keyframe back = keyframes.front();
        back.timeMs = int(duration);
        back.easing = kWrapEasing;
        keyframes.push_back(back);
    }
    result.motion.durationMs = result.durationAfterMs = int(duration);

    QStringList parts;
    const QString durations = QStringLiteral("%1 → %2").arg(seconds(result.durationBeforeMs),
                                                            seconds(result.durationAfterMs));
    parts << (result.stretchedSegments > 0 ? QStringLiteral("Stretched %1: %2")
                                                 .arg(segments(result.stretchedSegments), durations)
                                           : QStringLiteral("Fitted: %1").arg(durations));
    if (result.linearisedSegments > 0)
        parts << QStringLiteral("%1 eased linearly").arg(segments(result.linearisedSegments));
    if (result.wrapMs > 0)
        parts << QStringLiteral("the loop returns to its first pose over %1")
                     .arg(seconds(result.wrapMs));
    result.summary = parts.join(QStringLiteral("; "));
    return result;
}

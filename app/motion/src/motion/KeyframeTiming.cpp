/*
 * Computes grid-snapped keyframe times and shifts that keep keyframes in order and apart. Both
 * public functions build a window from the outside neighbours (kMinGapMs away) and [0,
 * durationMs], and shrink it inward to multiples of kSnapMs with the two grid helpers. They then
 * clamp the snapped request into that window; an empty window yields nothing.
 */
#include "motion/KeyframeTiming.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace KeyframeTiming {

namespace {

qint64 gridAtOrBelow(qint64 timeMs)
{
    // Floors to the grid for negatives too, where % is negative: -15 gives (-5 + 10) % 10 = 5, so
    // -20; 23 gives 20.
    return timeMs - ((timeMs % kSnapMs) + kSnapMs) % kSnapMs;
}

qint64 gridAtOrAbove(qint64 timeMs)
{
    const qint64 below = gridAtOrBelow(timeMs);
    return below == timeMs ? below : below + kSnapMs;
}

} // namespace

qint64 snapped(double timeMs)
{
    // Far beyond any motion: the bounds below decide anyway.
    const double limited = std::clamp(timeMs, double(INT_MIN), double(INT_MAX));
    // std::round takes halves away from zero: 15 becomes 1.5, rounds to 2 and gives 20, and -15
    // gives -20.
    return qint64(std::round(limited / kSnapMs)) * kSnapMs;
}

std::optional<int> allowedTime(const std::vector<MotionSequence::Keyframe>& keyframes, int index,
                               double requestedMs, int durationMs)
{
    if (index < 0 || index >= int(keyframes.size()))
        return std::nullopt;
    const std::size_t at = std::size_t(index);
    qint64 lower = 0;
    qint64 upper = durationMs;
    if (at > 0)
        lower = std::max(lower, qint64(keyframes[at - 1].timeMs) + kMinGapMs);
    if (at + 1 < keyframes.size())
        upper = std::min(upper, qint64(keyframes[at + 1].timeMs) - kMinGapMs);
    // Rounding the bounds inward keeps any snapped result inside them: a previous keyframe at 103
    // gives lower 113, which is raised to 120.
    lower = gridAtOrAbove(lower);
    upper = gridAtOrBelow(upper);
    // Neighbours at 100 and 115 give the window 110..105, which is empty.
    if (lower > upper)
        return std::nullopt;
    return int(std::clamp(snapped(requestedMs), lower, upper));
}

std::optional<int> allowedShift(const std::vector<MotionSequence::Keyframe>& keyframes,
                                const std::vector<int>& indices, double requestedDeltaMs,
                                int durationMs)
{
    if (indices.empty())
        return std::nullopt;
    const int count = int(keyframes.size());
    // binary_search is correct only because indices are ascending.
    const auto inGroup = [&](int i) {
        return std::binary_search(indices.begin(), indices.end(), i);
    };
    qint64 lowest = LLONG_MIN;
    qint64 highest = LLONG_MAX;
    for (const int i : indices) {
        if (i < 0 || i >= count)
            return std::nullopt;
        const qint64 t = keyframes[std::size_t(i)].timeMs;
        qint64 lower = 0;
        qint64 upper = durationMs;
        // A neighbour inside the group moves with it, so only neighbours outside the group bound
        // the shift.
        if (i > 0 && !inGroup(i - 1))
            lower = std::max(lower, qint64(keyframes[std::size_t(i - 1)].timeMs) + kMinGapMs);
        if (i + 1 < count && !inGroup(i + 1))
            upper = std::min(upper, qint64(keyframes[std::size_t(i + 1)].timeMs) - kMinGapMs);
        // Each member's window in absolute time becomes a window for the shift, and the windows
        // intersect. With keyframes at 0, 100, 200 and 300, group {1, 2} and duration 300, the
        // members give [-90, 200] and [-200, 90], so the shift lies in [-90, 90].
        lowest = std::max(lowest, lower - t);
        highest = std::min(highest, upper - t);
    }
    lowest = gridAtOrAbove(lowest);
    highest = gridAtOrBelow(highest);
    if (lowest > highest)
        return std::nullopt;
    return int(std::clamp(snapped(requestedDeltaMs), lowest, highest));
}

} // namespace KeyframeTiming

#include "motion/KeyframeTiming.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace KeyframeTiming {

namespace {

qint64 gridAtOrBelow(qint64 timeMs)
{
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
    lower = gridAtOrAbove(lower);
    upper = gridAtOrBelow(upper);
    if (lower > upper)
        return std::nullopt;
    return int(std::clamp(snapped(requestedMs), lower, upper));
}

} // namespace KeyframeTiming

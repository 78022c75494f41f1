/*
 * Defines equality for shows and clips, and the order in which clips play.
 */
#include "motion/Show.h"

#include <algorithm>
#include <numeric>

bool ShowClip::operator==(const ShowClip& other) const
{
    return motion == other.motion && startMs == other.startMs && repeat == other.repeat &&
           mirrored == other.mirrored && blendMs == other.blendMs;
}

bool Show::operator==(const Show& other) const
{
    return name == other.name && clips == other.clips && music == other.music;
}

std::vector<int> Show::playOrder() const
{
    std::vector<int> order(clips.size());
    std::iota(order.begin(), order.end(), 0);
    // Stable sort keeps list order on ties: starts 500, 0, 0 give order 1, 2, 0.
    std::stable_sort(order.begin(), order.end(),
                     [this](int a, int b) { return clips[a].startMs < clips[b].startMs; });
    return order;
}

/*
 * Builds and queries a song's beat times in milliseconds. Every factory and the shift go through
 * the constructor, which drops non-finite values and sorts. That sorted order is what lets
 * beatsBetween and snap use binary search.
 */
#include "audio/BeatGrid.h"

#include <algorithm>
#include <cmath>

namespace {

// Far more than a 30-minute song has at any tempo; bounds a grid asked for by mistake.
constexpr std::size_t kMaxRegularBeats = 100000;

} // namespace

BeatGrid::BeatGrid(std::vector<double> beatMs) : m_beatMs(std::move(beatMs))
{
    m_beatMs.erase(std::remove_if(m_beatMs.begin(), m_beatMs.end(),
                                  [](double ms) { return !std::isfinite(ms); }),
                   m_beatMs.end());
    std::sort(m_beatMs.begin(), m_beatMs.end());
}

BeatGrid BeatGrid::fromSeconds(const std::vector<double>& beatSeconds)
{
    std::vector<double> beatMs;
    beatMs.reserve(beatSeconds.size());
    for (double seconds : beatSeconds)
        beatMs.push_back(seconds * 1000.0);
    return BeatGrid(std::move(beatMs));
}

BeatGrid BeatGrid::regular(double bpm, double phaseMs, double endMs)
{
    if (!(bpm > 0.0) || !std::isfinite(bpm) || !std::isfinite(phaseMs) || !std::isfinite(endMs))
        return {};
    const double period = 60000.0 / bpm;
    std::vector<double> beatMs;
    // Wraps the phase into the first period. For example, at 120 bpm (500 ms) a phase of 1250
    // gives 250, and a phase of -100 gives 400.
    const double firstBeat = phaseMs - std::floor(phaseMs / period) * period;
    // Each beat is computed from its index rather than by adding the period again, so rounding
    // error does not build up. The cap keeps a tiny period from filling memory.
    for (double beat = firstBeat; beat <= endMs && beatMs.size() < kMaxRegularBeats;
         beat = firstBeat + beatMs.size() * period)
        beatMs.push_back(beat);
    return BeatGrid(std::move(beatMs));
}

BeatGrid BeatGrid::shifted(double offsetMs) const
{
    std::vector<double> beatMs = m_beatMs;
    for (double& beat : beatMs)
        beat += offsetMs;
    return BeatGrid(std::move(beatMs));
}

std::vector<double> BeatGrid::beatsBetween(double startMs, double endMs) const
{
    const auto first = std::lower_bound(m_beatMs.begin(), m_beatMs.end(), startMs);
    // Starts from first, so an endMs at or before startMs yields an empty list.
    const auto end = std::lower_bound(first, m_beatMs.end(), endMs);
    return {first, end};
}

int BeatGrid::snap(int timeMs, int toleranceMs) const
{
    const auto after = std::lower_bound(m_beatMs.begin(), m_beatMs.end(), double(timeMs));
    double nearest = NAN;
    if (after != m_beatMs.end())
        nearest = *after;
    // The earlier beat wins only when strictly closer, so ties go to the later beat. With beats
    // 100 and 200, time 150 snaps to 200.
    if (after != m_beatMs.begin() &&
        (std::isnan(nearest) || timeMs - *(after - 1) < nearest - timeMs))
        nearest = *(after - 1);
    // With no beats, nearest stays NaN and the time is returned unchanged.
    if (std::isnan(nearest) || std::abs(nearest - timeMs) > toleranceMs)
        return timeMs;
    return static_cast<int>(std::lround(nearest));
}

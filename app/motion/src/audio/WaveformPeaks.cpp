/*
 * Builds a min/max pyramid once from a clip's samples: first blocks of 16 samples, then repeated
 * groups of 8. range() answers any sample span exactly by taking single samples at the ragged ends
 * and whole blocks in between, climbing a level whenever both ends reach a coarser boundary.
 * columns() turns pixel columns into sample spans for range().
 */
#include "audio/WaveformPeaks.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::int64_t kFirstBlock = 16;
constexpr std::int64_t kFanout = 8;

void include(PeakRange& into, float min, float max)
{
    if (!into.hasSamples) {
        // The first contribution replaces the defaults, so the zero min and max never mix into
        // real peaks.
        into = {min, max, true};
        return;
    }
    into.min = std::min(into.min, min);
    into.max = std::max(into.max, max);
}

void include(PeakRange& into, const PeakRange& block)
{
    include(into, block.min, block.max);
}

std::vector<PeakRange> firstLevel(const std::vector<float>& samples)
{
    std::vector<PeakRange> level;
    level.reserve(samples.size() / kFirstBlock + 1);
    for (std::size_t start = 0; start < samples.size(); start += kFirstBlock) {
        const auto first = samples.begin() + static_cast<std::ptrdiff_t>(start);
        const auto end = samples.begin() +
                         static_cast<std::ptrdiff_t>(std::min(samples.size(), start + kFirstBlock));
        const auto [min, max] = std::minmax_element(first, end);
        // Every block is non-empty, since start is below the sample count; the last block may be
        // shorter than 16.
        level.push_back({*min, *max, true});
    }
    return level;
}

std::vector<PeakRange> coarser(const std::vector<PeakRange>& finer)
{
    std::vector<PeakRange> level;
    level.reserve(finer.size() / kFanout + 1);
    for (std::size_t start = 0; start < finer.size(); start += kFanout) {
        PeakRange block;
        for (std::size_t i = start; i < std::min(finer.size(), start + kFanout); ++i)
            include(block, finer[i]);
        level.push_back(block);
    }
    return level;
}

} // namespace

bool PeakRange::operator==(const PeakRange& other) const
{
    return min == other.min && max == other.max && hasSamples == other.hasSamples;
}

WaveformPeaks::WaveformPeaks(const AudioClip& clip) : m_clip(clip)
{
    if (clip.isEmpty())
        return;
    m_levels.push_back(firstLevel(clip.samples()));
    // Stops once a single block covers the song. For example, 1000 samples give 63 blocks, then 8,
    // then 1.
    while (m_levels.back().size() > 1)
        m_levels.push_back(coarser(m_levels.back()));
}

PeakRange WaveformPeaks::range(std::int64_t first, std::int64_t end) const
{
    const std::vector<float>& samples = m_clip.samples();
    std::int64_t lo = std::max<std::int64_t>(first, 0);
    std::int64_t hi = std::min(end, m_clip.sampleCount());
    PeakRange peaks;
    // Single samples up to the first block boundary at either end.
    for (; lo < hi && lo % kFirstBlock != 0; ++lo)
        include(peaks, samples[lo], samples[lo]);
    // For example, with first 5 and end 300, samples 5 to 15 and 288 to 299 are taken one by one.
    // That leaves block indices 1 to 18 for the levels.
    for (; hi > lo && hi % kFirstBlock != 0; --hi)
        include(peaks, samples[hi - 1], samples[hi - 1]);
    // Then, level by level, the blocks up to the next coarser boundary at either end.
    lo /= kFirstBlock;
    hi /= kFirstBlock;
    // At the coarsest level no coarser boundary exists, so all remaining blocks are taken there.
    for (std::size_t level = 0; level < m_levels.size() && lo < hi; ++level) {
        const std::vector<PeakRange>& blocks = m_levels[level];
        const bool coarsest = level + 1 == m_levels.size();
        for (; lo < hi && (coarsest || lo % kFanout != 0); ++lo)
            include(peaks, blocks[lo]);
        for (; hi > lo && hi % kFanout != 0; --hi)
            include(peaks, blocks[hi - 1]);
        // Both loops leave lo and hi on multiples of kFanout (or equal), so dividing gives the
        // same span in the next level's blocks.
        lo /= kFanout;
        hi /= kFanout;
    }
    return peaks;
}

std::vector<PeakRange> WaveformPeaks::columns(double startSeconds, double secondsPerColumn,
                                              int count) const
{
    std::vector<PeakRange> result;
    result.reserve(static_cast<std::size_t>(std::max(count, 0)));
    const double rate = m_clip.sampleRate();
    // Held just outside the song, so any view, however far scrolled, converts safely.
    const double limit = static_cast<double>(m_clip.sampleCount()) + 1;
    const auto sampleAt = [&](double seconds) {
        const double at = std::floor(seconds * rate);
        return static_cast<std::int64_t>(std::isnan(at) ? -1.0 : std::clamp(at, -1.0, limit));
    };
    for (int column = 0; column < count; ++column) {
        const std::int64_t first = sampleAt(startSeconds + column * secondsPerColumn);
        const std::int64_t end = sampleAt(startSeconds + (column + 1) * secondsPerColumn);
        // Widening the end to first + 1 keeps a column narrower than one sample on the sample
        // where it starts.
        result.push_back(range(first, std::max(first + 1, end)));
    }
    return result;
}

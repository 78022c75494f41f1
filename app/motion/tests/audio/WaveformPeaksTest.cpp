/*
 * Checks WaveformPeaks against a direct scan. bruteForce clamps a sample span to the buffer and
 * takes its min and max, and randomSamples makes seeded uniform noise in [-1, 1]. The first test
 * compares range() over hand-picked and random spans with that scan. The second compares columns()
 * at several zoom levels, including columns that lie outside the clip.
 */
#include "audio/WaveformPeaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

PeakRange bruteForce(const std::vector<float>& samples, std::int64_t first, std::int64_t end)
{
    // Clamps to [0, size). An empty or inverted span returns a default-constructed PeakRange,
    // which is the value range() must equal there.
    first = std::max<std::int64_t>(first, 0);
    end = std::min<std::int64_t>(end, std::int64_t(samples.size()));
    if (first >= end)
        return {};
    const auto [min, max] = std::minmax_element(samples.begin() + first, samples.begin() + end);
    return {*min, *max, true};
}

std::vector<float> randomSamples(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> samples(count);
    for (float& sample : samples)
        sample = value(random);
    return samples;
}

} // namespace

// Any range, at block boundaries and off them, inside and beyond the song: the exact extremes.
TEST(WaveformPeaksTest, RangesMatchBruteForce)
{
    // The counts 15, 16 and 129 sit on either side of the 16 and 128 edges used below, and 100003
    // gives long spans. Each count seeds its own noise.
    for (std::size_t count : {std::size_t(1), std::size_t(15), std::size_t(16), std::size_t(129),
                              std::size_t(100003)}) {
        SCOPED_TRACE(count);
        const std::vector<float> samples = randomSamples(count, unsigned(count));
        const WaveformPeaks peaks(AudioClip(samples, 8000));
        const auto n = std::int64_t(count);
        // The spans cover the whole clip, a single sample at each end, spans starting before 0 or
        // running past the end, an empty span (5,5), an inverted span (7,3) and spans wholly
        // beyond either end. For small counts the 16/128 spans are clamped by both sides.
        const std::pair<std::int64_t, std::int64_t> edges[] = {
            {0, n}, {0, 1},    {n - 1, n}, {-50, 3},    {n - 2, n + 40}, {5, 5},
            {7, 3}, {16, 128}, {15, 129},  {128, 1024}, {n + 1, n + 9},  {-9, -1}};
        for (const auto& [first, end] : edges)
            EXPECT_EQ(peaks.range(first, end), bruteForce(samples, first, end))
                << first << ".." << end;
        // The fixed seed keeps the 2000 random spans the same on every run. ASSERT stops at the
        // first mismatch rather than repeating it.
        std::mt19937 random(1);
        std::uniform_int_distribution<std::int64_t> at(0, n);
        for (int i = 0; i < 2000; ++i) {
            const std::int64_t a = at(random);
            const std::int64_t b = at(random);
            ASSERT_EQ(peaks.range(std::min(a, b), std::max(a, b)),
                      bruteForce(samples, std::min(a, b), std::max(a, b)))
                << a << ".." << b;
        }
    }
}

// Zoomed out many samples go to a column, zoomed in each column still shows the sample under
// it; columns before and after the song have none.
TEST(WaveformPeaksTest, ColumnsAtEveryZoom)
{
    const int rate = 1000;
    const std::vector<float> samples = randomSamples(5000, 3);
    const WaveformPeaks peaks(AudioClip(samples, rate));
    for (double secondsPerColumn : {2.0, 0.0137, 0.001, 0.0003}) {
        SCOPED_TRACE(secondsPerColumn);
        const double start = -0.01;
        const std::vector<PeakRange> columns = peaks.columns(start, secondsPerColumn, 300);
        ASSERT_EQ(columns.size(), 300u);
        for (int i = 0; i < 300; ++i) {
            // Column i covers samples from the floor of its start to the floor of its end, but
            // always at least one sample. So at 0.0003 s per column (0.3 samples wide at 1000 Hz),
            // each column still shows the sample beneath it. For example, column 0 starts at -10
            // and ends at -9.7, giving the span [-10, -9), which is empty.
            const double from = (start + i * secondsPerColumn) * rate;
            const double to = (start + (i + 1) * secondsPerColumn) * rate;
            const auto first = std::int64_t(std::floor(from));
            const auto end = std::max(first + 1, std::int64_t(std::floor(to)));
            ASSERT_EQ(columns[i], bruteForce(samples, first, end)) << i;
        }
    }
    EXPECT_FALSE(peaks.columns(-1.0, 0.001, 1)[0].hasSamples);
    EXPECT_FALSE(peaks.columns(5.0, 0.001, 1)[0].hasSamples);
    // A huge start and width must still land outside the clip and not turn into a valid sample
    // index.
    EXPECT_FALSE(peaks.columns(1e300, 1e300, 1)[0].hasSamples);
    // A default WaveformPeaks holds no samples but still returns all four requested columns.
    EXPECT_FALSE(WaveformPeaks().columns(0.0, 0.1, 4)[3].hasSamples);
}

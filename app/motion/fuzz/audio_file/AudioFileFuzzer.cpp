// Feeds arbitrary bytes to the song decoder: it refuses them with a reason or gives a clip
// of finite samples at a sane rate, whose peaks over the whole song and over a part of it
// are the samples' own extremes.
#include "audio/AudioFileDecoder.h"
#include "audio/WaveformPeaks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Compressed silence decodes to far more than its bytes; a minute keeps each run small.
constexpr double kMaxSeconds = 60;

void checkPeaks(const WaveformPeaks& peaks, std::int64_t first, std::int64_t end)
{
    const std::vector<float>& samples = peaks.clip().samples();
    const auto [min, max] = std::minmax_element(samples.begin() + first, samples.begin() + end);
    const PeakRange range = peaks.range(first, end);
    if (!range.hasSamples || range.min != *min || range.max != *max)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const AudioFileDecoder::Result result =
        AudioFileDecoder::decodeBytes(bytes, QStringLiteral("fuzz"), kMaxSeconds);
    if (!result.ok()) {
        if (result.error.isEmpty() || !result.clip.isEmpty())
            std::abort();
        return 0;
    }
    const AudioClip& clip = result.clip;
    if (clip.isEmpty() || clip.sampleRate() <= 0 || clip.durationSeconds() > kMaxSeconds)
        std::abort();
    for (float sample : clip.samples())
        if (!std::isfinite(sample))
            std::abort();
    const WaveformPeaks peaks(clip);
    const std::int64_t count = clip.sampleCount();
    checkPeaks(peaks, 0, count);
    checkPeaks(peaks, count / 3, std::max(count / 3 + 1, count - count / 5));
    return 0;
}

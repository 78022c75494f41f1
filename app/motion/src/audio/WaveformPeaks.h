#pragma once

#include "audio/AudioClip.h"

#include <cstdint>
#include <vector>

// The lowest and highest sample of a stretch of a song; hasSamples is false for a stretch
// outside the song.
struct PeakRange
{
    float min = 0.0f;
    float max = 0.0f;
    bool hasSamples = false;

    bool operator==(const PeakRange& other) const;
};

// A song's min/max peaks, computed once as a pyramid (blocks of 16 samples, then 8 of
// those, ...), so the exact extremes of any range cost a few dozen look-ups whatever the
// zoom: whole blocks from the coarsest level that fits, samples only at the two ends.
class WaveformPeaks
{
public:
    WaveformPeaks() = default;
    explicit WaveformPeaks(const AudioClip& clip);

    const AudioClip& clip() const { return m_clip; }

    // The extremes of samples [first, end), clipped to the song.
    PeakRange range(std::int64_t first, std::int64_t end) const;
    // One range per pixel column: column i covers [startSeconds + i × secondsPerColumn,
    // startSeconds + (i + 1) × secondsPerColumn) and at least the sample where it starts,
    // so a waveform zoomed in beyond one sample per column still shows each sample.
    std::vector<PeakRange> columns(double startSeconds, double secondsPerColumn, int count) const;

private:
    AudioClip m_clip;
    // m_levels[k] holds one range per block of kFirstBlock × kFanout^k samples.
    std::vector<std::vector<PeakRange>> m_levels;
};

#pragma once

#include "WavFile.h"

#include <QString>

#include <vector>

// Sounds the audio tests and the benchmark make themselves, with what is known about them.
namespace kolvanto::test {

struct ClickTrack
{
    std::vector<float> samples; // mono
    int sampleRate = 0;
    std::vector<double> clickSeconds;
};

// Short 1 kHz clicks at bpm after leadSeconds of silence, up to lengthSeconds.
ClickTrack clickTrack(double bpm, double leadSeconds, double lengthSeconds, int sampleRate);

// A drum-and-bass loop at bpm: kick on every beat, hi-hat between, a bass line; beats at
// k × 60 / bpm from 0.
std::vector<float> dance(double bpm, double lengthSeconds, int sampleRate);

// Writes the samples through libsndfile in format (SF_FORMAT_FLAC | SF_FORMAT_PCM_16, ...);
// false when libsndfile cannot write that format.
bool writeSoundFile(const QString& path, const std::vector<float>& mono, int sampleRate,
                    int format);

} // namespace kolvanto::test

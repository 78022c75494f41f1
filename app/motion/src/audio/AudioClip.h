#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// A decoded song as one mono channel of float samples (-1..1). Copies share the samples,
// which never change, so a clip can be handed to a worker thread and back.
class AudioClip
{
public:
    AudioClip() = default;
    AudioClip(std::vector<float> monoSamples, int sampleRate);

    const std::vector<float>& samples() const;
    int sampleRate() const { return m_sampleRate; }
    std::int64_t sampleCount() const;
    double durationSeconds() const;
    bool isEmpty() const { return sampleCount() == 0; }

private:
    std::shared_ptr<const std::vector<float>> m_samples;
    int m_sampleRate = 0;
};

/*
 * Keeps the samples behind a shared pointer to const, so copies of a clip share one buffer.
 */
#include "audio/AudioClip.h"

AudioClip::AudioClip(std::vector<float> monoSamples, int sampleRate)
    : m_samples(std::make_shared<const std::vector<float>>(std::move(monoSamples))),
      m_sampleRate(sampleRate)
{}

const std::vector<float>& AudioClip::samples() const
{
    // A default-constructed clip has no buffer; it reads as empty with zero samples.
    static const std::vector<float> none;
    return m_samples ? *m_samples : none;
}

std::int64_t AudioClip::sampleCount() const
{
    return static_cast<std::int64_t>(samples().size());
}

double AudioClip::durationSeconds() const
{
    // A zero sample rate, as in a default clip, gives zero seconds instead of a division by zero.
    return m_sampleRate > 0 ? static_cast<double>(sampleCount()) / m_sampleRate : 0.0;
}

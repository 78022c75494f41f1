#pragma once

// The one writer of WAV files for tests and benchmarks that need real sound: 16-bit PCM,
// the header laid out by hand from the RIFF/WAVE definition, so no decoder under test
// writes its own input.

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kolvanto::test {

namespace wav_detail {

inline void appendLittleEndian(QByteArray& bytes, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.append(char((value >> (8 * i)) & 0xff));
}

} // namespace wav_detail

// Samples in -1..1 (beyond is clipped), each copied to every channel.
inline QByteArray wavBytes(const std::vector<float>& mono, int sampleRate, int channels = 1)
{
    using wav_detail::appendLittleEndian;
    const quint32 dataSize = quint32(mono.size() * std::size_t(channels) * 2);
    QByteArray bytes("RIFF");
    appendLittleEndian(bytes, 36 + dataSize, 4);
    bytes.append("WAVEfmt ");
    appendLittleEndian(bytes, 16, 4);
    appendLittleEndian(bytes, 1, 2); // PCM
    appendLittleEndian(bytes, quint32(channels), 2);
    appendLittleEndian(bytes, quint32(sampleRate), 4);
    appendLittleEndian(bytes, quint32(sampleRate * channels * 2), 4);
    appendLittleEndian(bytes, quint32(channels * 2), 2);
    appendLittleEndian(bytes, 16, 2);
    bytes.append("data");
    appendLittleEndian(bytes, dataSize, 4);
    for (float sample : mono) {
        const auto value = qint16(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767));
        for (int channel = 0; channel < channels; ++channel)
            appendLittleEndian(bytes, quint16(value), 2);
    }
    return bytes;
}

// A quiet sine tone of the given length.
inline std::vector<float> toneSamples(int durationMs, int sampleRate, double hz = 440.0)
{
    std::vector<float> samples(std::size_t(qint64(durationMs) * sampleRate / 1000));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(0.25 * std::sin(2.0 * M_PI * hz * double(i) / sampleRate));
    return samples;
}

} // namespace kolvanto::test

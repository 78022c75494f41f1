#pragma once

// Writes 16-bit mono PCM WAV files for tests that need real sound: the header is laid out
// by hand from the RIFF/WAVE definition, so no decoder under test writes its own input.

#include <QByteArray>
#include <QtEndian>

#include <cmath>
#include <vector>

namespace kolvanto::test {

inline QByteArray wavBytes(const std::vector<qint16>& samples, int sampleRate)
{
    const auto u32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    const auto u16 = [](quint16 v) {
        QByteArray b(2, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    const quint32 dataBytes = quint32(samples.size() * 2);
    QByteArray out = "RIFF" + u32(36 + dataBytes) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(1) +
                     u32(quint32(sampleRate)) + u32(quint32(sampleRate) * 2) + u16(2) + u16(16) +
                     "data" + u32(dataBytes);
    for (qint16 s : samples)
        out += u16(quint16(s));
    return out;
}

// A quiet sine tone of the given length.
inline std::vector<qint16> toneSamples(int durationMs, int sampleRate, double hz = 440.0)
{
    std::vector<qint16> samples(std::size_t(qint64(durationMs) * sampleRate / 1000));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = qint16(8000.0 * std::sin(2.0 * M_PI * hz * double(i) / sampleRate));
    return samples;
}

} // namespace kolvanto::test

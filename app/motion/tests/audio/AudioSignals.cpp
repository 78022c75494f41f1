/*
 * Generates test audio and writes it to disk. clickTrack places decaying 1 kHz clicks on a silent
 * buffer at a fixed beat period and records each click's start time. dance builds a loop sample by
 * sample from a kick, hi-hat noise and a bass line. writeSoundFile hands any mono buffer to
 * libsndfile and does not depend on the two generators.
 */
#include "AudioSignals.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace kolvanto::test {

namespace {

constexpr double kPi = 3.14159265358979323846;

void addClick(std::vector<float>& samples, std::size_t at, int sampleRate)
{
    for (int i = 0; i < sampleRate / 100 && at + i < samples.size(); ++i)
        samples[at + i] += float(0.8 * std::sin(2 * kPi * 1000.0 * i / sampleRate) *
                                 std::exp(-i / (sampleRate / 400.0)));
}

} // namespace

ClickTrack clickTrack(double bpm, double leadSeconds, double lengthSeconds, int sampleRate)
{
    ClickTrack track;
    track.sampleRate = sampleRate;
    track.samples.assign(std::size_t(lengthSeconds * sampleRate), 0.0f);
    const double period = 60.0 / bpm;
    // Clicks start at leadSeconds and repeat every 60 / bpm seconds, and none starts in the last
    // 50 ms. For 120 bpm, lead 1.3 and length 20, the clicks fall at 1.3, 1.8, … 19.8.
    for (double t = leadSeconds; t < lengthSeconds - 0.05; t += period) {
        track.clickSeconds.push_back(t);
        // The onset sits on the rounded sample index, so it differs from the recorded time by at
        // most half a sample.
        addClick(track.samples, std::size_t(std::lround(t * sampleRate)), sampleRate);
    }
    return track;
}

std::vector<float> dance(double bpm, double lengthSeconds, int sampleRate)
{
    std::vector<float> samples(std::size_t(lengthSeconds * sampleRate), 0.0f);
    // The fixed seed makes the noise, and so the whole signal, identical on every call with the
    // same arguments.
    std::mt19937 noise(7);
    std::uniform_real_distribution<float> white(-1.0f, 1.0f);
    const double period = 60.0 / bpm;
    const double bassNotes[] = {55.0, 55.0, 65.4, 49.0};
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / sampleRate;
        const double beat = t / period;
        // sinceBeat counts from the last multiple of the period and sinceOffbeat from the last
        // half-beat point, so each hi-hat burst lands midway between kicks.
        const double sinceBeat = (beat - std::floor(beat)) * period;
        const double sinceOffbeat = std::fmod(t + period / 2, period);
        const double kick = std::sin(2 * kPi * 60.0 * sinceBeat) * std::exp(-sinceBeat * 25);
        const double hat = white(noise) * 0.2 * std::exp(-sinceOffbeat * 60);
        // The bass frequency changes every four beats, and the four-entry pattern repeats every
        // sixteen beats.
        const double note = bassNotes[int(beat / 4) % 4];
        const double bass = 0.2 * std::sin(2 * kPi * note * t);
        samples[i] = float(0.5 * kick + hat + bass); // within ±0.9
    }
    return samples;
}

bool writeSoundFile(const QString& path, const std::vector<float>& mono, int sampleRate, int format)
{
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = format;
    // A rate, channel and format combination that libsndfile rejects fails here, before any file
    // is opened.
    if (!sf_format_check(&info))
        return false;
    SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    // In pieces: the Vorbis encoder crashes on one call with minutes of samples.
    const sf_count_t total = sf_count_t(mono.size());
    const sf_count_t piece = 4096;
    sf_count_t written = 0;
    for (sf_count_t start = 0; start < total; start += piece)
        written += sf_writef_float(file, mono.data() + start, std::min(piece, total - start));
    // Both the close result and the total frame count must be right, so a short write in any piece
    // makes the call return false.
    return sf_close(file) == 0 && written == total;
}

} // namespace kolvanto::test

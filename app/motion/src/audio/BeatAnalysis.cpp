#include "audio/BeatAnalysis.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

namespace {

// Analysis runs near 11 kHz: beats live in the low and middle bands, and a quarter of the
// samples keeps a five-minute song well under a second.
constexpr double kAnalysisRate = 11025.0;
constexpr uint_t kTempoWindow = 512;
constexpr uint_t kTempoHop = 128;
// The onset envelope: one value every 2.9 ms.
constexpr uint_t kFluxWindow = 256;
constexpr uint_t kFluxHop = 32;
// How strongly the beat tracker holds to the tempo (Ellis's dynamic programming).
constexpr double kTightness = 100.0;
// Beats at the start and end this much weaker than the typical beat lie in silence.
constexpr double kWeakBeat = 0.3;

template <typename T, void (*Delete)(T*)> struct AubioDeleter
{
    void operator()(T* object) const { Delete(object); }
};
template <typename T, void (*Delete)(T*)>
using AubioPtr = std::unique_ptr<T, AubioDeleter<T, Delete>>;
using Vector = AubioPtr<fvec_t, del_fvec>;

struct Signal
{
    std::vector<float> samples;
    double rate = 0.0;
};

// Box-averaged to about 11 kHz.
Signal downsampled(const AudioClip& clip)
{
    const int factor = std::max(1, int(clip.sampleRate() / kAnalysisRate));
    const std::vector<float>& samples = clip.samples();
    Signal signal{{}, double(clip.sampleRate()) / factor};
    signal.samples.reserve(samples.size() / factor + 1);
    for (std::size_t start = 0; start + factor <= samples.size(); start += factor) {
        const float sum = std::accumulate(samples.begin() + std::ptrdiff_t(start),
                                          samples.begin() + std::ptrdiff_t(start + factor), 0.0f);
        signal.samples.push_back(sum / float(factor));
    }
    return signal;
}

// Calls step for each hop of the signal, zero-padded at the end.
template <typename Step>
void forEachHop(const Signal& signal, uint_t hopSize, fvec_t* hop, Step step)
{
    for (std::size_t start = 0; start < signal.samples.size(); start += hopSize) {
        const std::size_t count = std::min<std::size_t>(hopSize, signal.samples.size() - start);
        std::copy_n(signal.samples.begin() + std::ptrdiff_t(start), count, hop->data);
        std::fill(hop->data + count, hop->data + hopSize, 0.0f);
        step();
    }
}

// aubio's beat tracker: the beats it reports, in seconds.
std::vector<double> aubioBeats(const Signal& signal)
{
    const AubioPtr<aubio_tempo_t, del_aubio_tempo> tempo(
        new_aubio_tempo("default", kTempoWindow, kTempoHop, uint_t(signal.rate)));
    const Vector hop(new_fvec(kTempoHop));
    const Vector beat(new_fvec(1));
    std::vector<double> beats;
    if (!tempo || !hop || !beat)
        return beats;
    // A beat moves the tracker's last beat; its output flag alone misses beats that fall on
    // a hop boundary or in a quiet hop.
    uint_t lastBeat = aubio_tempo_get_last(tempo.get());
    forEachHop(signal, kTempoHop, hop.get(), [&] {
        aubio_tempo_do(tempo.get(), hop.get(), beat.get());
        if (aubio_tempo_get_last(tempo.get()) == lastBeat)
            return;
        lastBeat = aubio_tempo_get_last(tempo.get());
        beats.push_back(aubio_tempo_get_last_s(tempo.get()));
    });
    return beats;
}

// Spectral flux every kFluxHop samples, scaled to unit standard deviation.
std::vector<double> onsetEnvelope(const Signal& signal)
{
    const AubioPtr<aubio_pvoc_t, del_aubio_pvoc> pvoc(new_aubio_pvoc(kFluxWindow, kFluxHop));
    const AubioPtr<aubio_specdesc_t, del_aubio_specdesc> flux(
        new_aubio_specdesc("specflux", kFluxWindow));
    const AubioPtr<cvec_t, del_cvec> spectrum(new_cvec(kFluxWindow));
    const Vector hop(new_fvec(kFluxHop));
    const Vector value(new_fvec(1));
    std::vector<double> envelope;
    if (!pvoc || !flux || !spectrum || !hop || !value)
        return envelope;
    envelope.reserve(signal.samples.size() / kFluxHop + 1);
    forEachHop(signal, kFluxHop, hop.get(), [&] {
        aubio_pvoc_do(pvoc.get(), hop.get(), spectrum.get());
        aubio_specdesc_do(flux.get(), spectrum.get(), value.get());
        envelope.push_back(value->data[0]);
    });
    const double mean = std::accumulate(envelope.begin(), envelope.end(), 0.0) / envelope.size();
    double variance = 0.0;
    for (double v : envelope)
        variance += (v - mean) * (v - mean);
    const double deviation = std::sqrt(variance / envelope.size());
    if (deviation > 0.0)
        for (double& v : envelope)
            v /= deviation;
    return envelope;
}

double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

std::vector<double> spacing(const std::vector<double>& beats)
{
    std::vector<double> gaps;
    for (std::size_t i = 1; i < beats.size(); ++i)
        gaps.push_back(beats[i] - beats[i - 1]);
    return gaps;
}

// The envelope's self-similarity around the tracker's period decides it to a fraction of a
// frame: the tracker counts in 11.6 ms hops.
double refinedPeriod(const std::vector<double>& envelope, double period)
{
    const int lo = std::max(2, int(period * 0.92));
    const int hi = std::min(int(envelope.size()) / 2, int(period * 1.08) + 1);
    std::vector<double> correlation(std::size_t(std::max(0, hi + 2)), 0.0);
    for (int lag = lo - 1; lag <= hi + 1 && lag < int(envelope.size()); ++lag)
        for (std::size_t i = std::size_t(lag); i < envelope.size(); ++i)
            correlation[std::size_t(lag)] += envelope[i] * envelope[i - std::size_t(lag)];
    int best = -1;
    for (int lag = lo; lag <= hi; ++lag)
        if (best < 0 || correlation[std::size_t(lag)] > correlation[std::size_t(best)])
            best = lag;
    if (best < 0)
        return period;
    const double a = correlation[std::size_t(best - 1)];
    const double b = correlation[std::size_t(best)];
    const double c = correlation[std::size_t(best + 1)];
    const double curvature = a - 2 * b + c;
    return curvature < 0.0 ? best + 0.5 * (a - c) / curvature : best;
}

// Ellis's dynamic programming: the chain of beats that lands on strong onsets while keeping
// each spacing near the period. Frames of the envelope.
std::vector<int> trackBeats(const std::vector<double>& envelope, double period)
{
    const int n = int(envelope.size());
    const int shortest = std::max(1, int(period / 2));
    const int longest = int(2 * period);
    // The penalty of each spacing, once rather than per frame.
    std::vector<double> penalty(std::size_t(longest) + 1, 0.0);
    for (int gap = shortest; gap <= longest; ++gap) {
        const double stretch = std::log(gap / period);
        penalty[std::size_t(gap)] = kTightness * stretch * stretch;
    }
    std::vector<double> score(envelope.begin(), envelope.end());
    std::vector<int> previous(std::size_t(n), -1);
    for (int frame = shortest; frame < n; ++frame) {
        double best = 0.0;
        for (int gap = shortest; gap <= std::min(longest, frame); ++gap) {
            const double candidate = score[std::size_t(frame - gap)] - penalty[std::size_t(gap)];
            if (candidate > best) {
                best = candidate;
                previous[std::size_t(frame)] = frame - gap;
            }
        }
        score[std::size_t(frame)] += best;
    }
    // The chain ends at the best score within the last period.
    int last = n - 1;
    for (int frame = std::max(0, n - int(period)); frame < n; ++frame)
        if (score[std::size_t(frame)] > score[std::size_t(last)])
            last = frame;
    std::vector<int> beats;
    for (int frame = last; frame >= 0; frame = previous[std::size_t(frame)])
        beats.push_back(frame);
    std::reverse(beats.begin(), beats.end());
    return beats;
}

// The chain runs on through silence before the first and after the last sound.
void trimWeakEnds(std::vector<int>& beats, const std::vector<double>& envelope)
{
    if (beats.empty())
        return;
    const auto strength = [&](int frame) {
        const int from = std::max(0, frame - 2);
        const int to = std::min(int(envelope.size()) - 1, frame + 2);
        return *std::max_element(envelope.begin() + from, envelope.begin() + to + 1);
    };
    std::vector<double> strengths;
    for (int beat : beats)
        strengths.push_back(strength(beat));
    const double weak = kWeakBeat * median(strengths);
    while (!beats.empty() && strength(beats.back()) < weak)
        beats.pop_back();
    const auto firstStrong =
        std::find_if(beats.begin(), beats.end(), [&](int b) { return strength(b) >= weak; });
    beats.erase(beats.begin(), firstStrong);
}

// A frame's time, between frames where the envelope peaks; the flux of a Hann window rises
// fastest when the onset is a quarter window behind the newest sample.
double frameSeconds(int frame, const std::vector<double>& envelope, double rate)
{
    double position = frame;
    if (frame > 0 && frame + 1 < int(envelope.size())) {
        const double a = envelope[std::size_t(frame - 1)];
        const double b = envelope[std::size_t(frame)];
        const double c = envelope[std::size_t(frame + 1)];
        const double curvature = a - 2 * b + c;
        if (curvature < 0.0 && b >= a && b >= c)
            position += 0.5 * (a - c) / curvature;
    }
    return ((position + 1) * kFluxHop - kFluxWindow / 4.0) / rate;
}

} // namespace

BeatAnalysis BeatAnalysis::analyse(const AudioClip& clip)
{
    BeatAnalysis analysis;
    const QString tooFew =
        QStringLiteral("Too few beats were found to tell the tempo; use Tap Tempo.");
    if (clip.isEmpty()) {
        analysis.failure = tooFew;
        return analysis;
    }
    const Signal signal = downsampled(clip);
    const std::vector<double> tracked = aubioBeats(signal);
    if (tracked.size() < std::size_t(kMinBeats)) {
        analysis.failure = tooFew;
        return analysis;
    }
    const std::vector<double> envelope = onsetEnvelope(signal);
    const double framesPerSecond = signal.rate / kFluxHop;
    const double period = refinedPeriod(envelope, median(spacing(tracked)) * framesPerSecond);
    std::vector<int> frames = trackBeats(envelope, period);
    trimWeakEnds(frames, envelope);
    for (int frame : frames)
        analysis.beatSeconds.push_back(frameSeconds(frame, envelope, signal.rate));
    if (analysis.beatSeconds.size() < std::size_t(kMinBeats)) {
        analysis.failure = tooFew;
        analysis.beatSeconds.clear();
        return analysis;
    }
    analysis.bpm = 60.0 / median(spacing(analysis.beatSeconds));
    analysis.detected = true;
    return analysis;
}

#include "audio/BeatAnalysis.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <memory>

namespace {

constexpr uint_t kWindow = 1024;
constexpr uint_t kHop = 512;

struct TempoDeleter
{
    void operator()(aubio_tempo_t* tempo) const { del_aubio_tempo(tempo); }
};
struct VectorDeleter
{
    void operator()(fvec_t* vector) const { del_fvec(vector); }
};

std::vector<double> trackBeats(const AudioClip& clip)
{
    const std::unique_ptr<aubio_tempo_t, TempoDeleter> tempo(
        new_aubio_tempo("default", kWindow, kHop, static_cast<uint_t>(clip.sampleRate())));
    const std::unique_ptr<fvec_t, VectorDeleter> hop(new_fvec(kHop));
    const std::unique_ptr<fvec_t, VectorDeleter> beat(new_fvec(1));
    std::vector<double> beats;
    if (!tempo || !hop || !beat)
        return beats;
    const std::vector<float>& samples = clip.samples();
    // A beat moves the tracker's last beat; its output flag alone misses beats that fall on
    // a hop boundary or in a quiet hop between clicks.
    uint_t lastBeat = aubio_tempo_get_last(tempo.get());
    for (std::size_t start = 0; start < samples.size(); start += kHop) {
        const std::size_t count = std::min<std::size_t>(kHop, samples.size() - start);
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(start), count, hop->data);
        std::fill(hop->data + count, hop->data + kHop, 0.0f);
        aubio_tempo_do(tempo.get(), hop.get(), beat.get());
        if (aubio_tempo_get_last(tempo.get()) == lastBeat)
            continue;
        lastBeat = aubio_tempo_get_last(tempo.get());
        beats.push_back(aubio_tempo_get_last_s(tempo.get()));
    }
    return beats;
}

double medianSpacing(const std::vector<double>& beats)
{
    std::vector<double> spacing;
    for (std::size_t i = 1; i < beats.size(); ++i)
        spacing.push_back(beats[i] - beats[i - 1]);
    std::nth_element(spacing.begin(), spacing.begin() + spacing.size() / 2, spacing.end());
    return spacing[spacing.size() / 2];
}

} // namespace

BeatAnalysis BeatAnalysis::analyse(const AudioClip& clip)
{
    BeatAnalysis analysis;
    if (clip.isEmpty()) {
        analysis.failure = QStringLiteral("There is no music to find beats in.");
        return analysis;
    }
    analysis.beatSeconds = trackBeats(clip);
    if (analysis.beatSeconds.size() < static_cast<std::size_t>(kMinBeats)) {
        analysis.failure = QStringLiteral("Too few beats were found to tell the tempo (%1); "
                                          "use Tap Tempo.")
                               .arg(analysis.beatSeconds.size());
        return analysis;
    }
    analysis.bpm = 60.0 / medianSpacing(analysis.beatSeconds);
    analysis.detected = true;
    return analysis;
}

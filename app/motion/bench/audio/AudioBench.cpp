// Times what the studio does with a song once it is added: decoding, the waveform peaks and
// the beat analysis, for a generated five-minute song (128 bpm dance loop, 44.1 kHz) in each
// format. The target is a total under 2 s; "of target" is the best total over it, and
// "cpu/target" the same for the process's CPU time, which a busy machine inflates less.
//
// Usage: bench_audio [repeats]   (default 3; the best run of each format counts)

#include "AudioSignals.h"

#include "audio/AudioFileDecoder.h"
#include "audio/BeatAnalysis.h"
#include "audio/WaveformPeaks.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 300;
constexpr double kBpm = 128;
constexpr double kTargetMs = 2000;

struct Timing
{
    double decodeMs = 1e30;
    double peaksMs = 1e30;
    double beatsMs = 1e30;
    // The process's CPU time for all three: what the wall times would be on an idle core.
    double cpuMs = 1e30;
    double totalMs() const { return decodeMs + peaksMs + beatsMs; }
};

double cpuMsNow()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double elapsedMs(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// One run from the file; false when the song cannot be decoded.
bool measure(const QString& path, Timing& best, BeatAnalysis& beats)
{
    const double cpuStart = cpuMsNow();
    QElapsedTimer timer;
    timer.start();
    const AudioFileDecoder::Result decoded = AudioFileDecoder::decodeFile(path);
    const double decodeMs = elapsedMs(timer);
    if (!decoded.ok()) {
        std::printf("  %s\n", qPrintable(decoded.error));
        return false;
    }
    timer.restart();
    const WaveformPeaks peaks(decoded.clip);
    const double peaksMs = elapsedMs(timer);
    timer.restart();
    beats = BeatAnalysis::analyse(decoded.clip);
    const double beatsMs = elapsedMs(timer);
    const Timing run{decodeMs, peaksMs, beatsMs, cpuMsNow() - cpuStart};
    if (run.totalMs() < best.totalMs())
        best = run;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir dir;
    const std::vector<float> song = kolvanto::test::dance(kBpm, kSeconds, kRate);
    const struct
    {
        const char* name;
        int format;
    } formats[] = {
        {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    };
    std::printf("five-minute song, %d Hz, %.0f bpm; best of %d runs\n", kRate, kBpm, repeats);
    std::printf("%-6s %10s %9s %9s %9s %10s %7s %10s %6s %6s\n", "format", "decode ms", "peaks ms",
                "beats ms", "total ms", "of target", "cpu ms", "cpu/target", "bpm", "beats");
    for (const auto& format : formats) {
        const QString path = dir.filePath(QStringLiteral("song.%1").arg(format.name));
        if (!kolvanto::test::writeSoundFile(path, song, kRate, format.format)) {
            std::printf("%-6s libsndfile cannot write this format here\n", format.name);
            continue;
        }
        Timing best;
        BeatAnalysis beats;
        for (int run = 0; run < repeats; ++run)
            if (!measure(path, best, beats))
                break;
        std::printf("%-6s %10.0f %9.0f %9.0f %9.0f %9.2fx %7.0f %9.2fx %6.1f %6zu\n", format.name,
                    best.decodeMs, best.peaksMs, best.beatsMs, best.totalMs(),
                    best.totalMs() / kTargetMs, best.cpuMs, best.cpuMs / kTargetMs, beats.bpm,
                    beats.beatSeconds.size());
    }
    return 0;
}

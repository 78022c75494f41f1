#include "AudioSignals.h"

#include "audio/AudioFileDecoder.h"
#include "audio/BeatAnalysis.h"
#include "audio/BeatGrid.h"
#include "audio/TapTempo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using kolvanto::test::clickTrack;
using kolvanto::test::wavBytes;

namespace {

constexpr double kBeatToleranceSeconds = 0.020;

// The distance from t to the nearest of times.
double distanceToNearest(double t, const std::vector<double>& times)
{
    double nearest = INFINITY;
    for (double other : times)
        nearest = std::min(nearest, std::abs(other - t));
    return nearest;
}

// Every beat on a click and every click has its beat, within 20 ms.
void expectBeatsOn(const std::vector<double>& beats, const std::vector<double>& clicks)
{
    for (double beat : beats)
        EXPECT_LE(distanceToNearest(beat, clicks), kBeatToleranceSeconds) << "beat at " << beat;
    for (double click : clicks)
        EXPECT_LE(distanceToNearest(click, beats), kBeatToleranceSeconds) << "click at " << click;
}

} // namespace

// Click tracks written as WAV by the test, decoded, and their beats found; silence before
// the first click holds no beat.
TEST(BeatAnalysisTest, ClickTracksBeatsAndTempo)
{
    const struct
    {
        double bpm;
        double leadSeconds;
        double lengthSeconds;
        int sampleRate;
    } cases[] = {{120, 1.3, 20, 44100}, {97, 0.7, 20, 48000}, {140, 2.0, 15, 22050}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bpm);
        const auto track = clickTrack(c.bpm, c.leadSeconds, c.lengthSeconds, c.sampleRate);
        const AudioFileDecoder::Result decoded = AudioFileDecoder::decodeBytes(
            wavBytes(track.samples, c.sampleRate, 2), QStringLiteral("clicks.wav"));
        ASSERT_TRUE(decoded.ok()) << decoded.error.toStdString();
        const BeatAnalysis beats = BeatAnalysis::analyse(decoded.clip);
        ASSERT_TRUE(beats.detected) << beats.failure.toStdString();
        EXPECT_TRUE(beats.failure.isEmpty());
        EXPECT_NEAR(beats.bpm, c.bpm, 1.0);
        expectBeatsOn(beats.beatSeconds, track.clickSeconds);
    }
}

// A song-like loop (kick on the beat, hi-hat between, bass): its beats are the kicks.
TEST(BeatAnalysisTest, DanceLoopBeatsAreTheKicks)
{
    const double bpm = 128;
    const int rate = 44100;
    const BeatAnalysis beats =
        BeatAnalysis::analyse(AudioClip(kolvanto::test::dance(bpm, 20, rate), rate));
    ASSERT_TRUE(beats.detected) << beats.failure.toStdString();
    EXPECT_NEAR(beats.bpm, bpm, 1.0);
    std::vector<double> kicks;
    for (double t = 0; t < 20; t += 60 / bpm)
        kicks.push_back(t);
    ASSERT_GE(beats.beatSeconds.size(), kicks.size() - 3);
    for (double beat : beats.beatSeconds)
        EXPECT_LE(distanceToNearest(beat, kicks), kBeatToleranceSeconds) << "beat at " << beat;
}

// Nothing with a pulse: no tempo, and the user is sent to tap it.
TEST(BeatAnalysisTest, NoPulseNoTempo)
{
    const int rate = 22050;
    const auto lonelyClick = clickTrack(30, 1.0, 3.0, rate);
    const AudioClip clips[] = {AudioClip(), AudioClip(std::vector<float>(rate * 10, 0.0f), rate),
                               AudioClip(lonelyClick.samples, rate)};
    for (const AudioClip& clip : clips) {
        SCOPED_TRACE(clip.durationSeconds());
        const BeatAnalysis beats = BeatAnalysis::analyse(clip);
        EXPECT_FALSE(beats.detected);
        EXPECT_TRUE(beats.beatSeconds.empty());
        EXPECT_EQ(beats.bpm, 0.0);
        EXPECT_TRUE(beats.failure.contains("Tap Tempo")) << beats.failure.toStdString();
    }
}

// Least squares over the taps' order, worked out by hand.
TEST(TapTempoTest, FitTable)
{
    const struct
    {
        std::vector<double> taps;
        bool valid;
        double bpm;
        double phaseMs;
    } cases[] = {
        {{0, 500, 1000, 1500}, true, 120, 0},
        {{100, 600, 1100}, true, 120, 100},
        // period 2490 / 5 = 498 ms, first tap 1000 - 1.5 × 498 = 253 ms
        {{250, 760, 1240, 1750}, true, 60000.0 / 498, 253},
        // 100 bpm, the first beat of the grid one period before the first tap
        {{1700, 2300, 2900}, true, 100, 500},
        {{1000}, false, 0, 0},
        {{}, false, 0, 0},
        {{0, 100}, false, 0, 0},
        {{500, 0}, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.taps.size());
        const TapTempo::Estimate estimate = TapTempo::fit(c.taps);
        EXPECT_EQ(estimate.valid, c.valid);
        if (!c.valid)
            continue;
        EXPECT_NEAR(estimate.bpm, c.bpm, 1e-9);
        EXPECT_NEAR(estimate.phaseMs, c.phaseMs, 1e-9);
    }
}

// Taps as they come: a pause starts a new count, a key bounce is no tap.
TEST(TapTempoTest, TapsAsTheyCome)
{
    TapTempo tapper;
    EXPECT_FALSE(tapper.tap(0).valid);
    EXPECT_NEAR(tapper.tap(500).bpm, 120, 1e-9);
    EXPECT_NEAR(tapper.tap(550).bpm, 120, 1e-9); // bounce
    EXPECT_NEAR(tapper.tap(1000).bpm, 120, 1e-9);
    EXPECT_EQ(tapper.tapCount(), 3);
    EXPECT_FALSE(tapper.tap(5000).valid); // after a pause: a new count
    EXPECT_EQ(tapper.tapCount(), 1);
    EXPECT_NEAR(tapper.tap(5400).bpm, 150, 1e-9);
    const TapTempo::Estimate estimate = tapper.tap(5800);
    EXPECT_NEAR(estimate.phaseMs, 200, 1e-9); // 5000 = 12.5 periods of 400 ms
    EXPECT_EQ(estimate.grid(1000).beatsMs(), (std::vector<double>{200, 600, 1000}));
    tapper.reset();
    EXPECT_EQ(tapper.tapCount(), 0);
}

TEST(BeatGridTest, SnapTable)
{
    const BeatGrid grid({2000, 1000, 1500.4});
    const struct
    {
        int timeMs;
        int toleranceMs;
        int snapped;
    } cases[] = {
        {1040, 100, 1000}, {1460, 100, 1500}, {1550, 100, 1500}, {1900, 100, 2000},
        {1899, 100, 1899}, {2100, 100, 2000}, {2101, 100, 2101}, {0, 100, 0},
        {1250, 100, 1250}, {1250, 300, 1000}, {1251, 300, 1500}, {-5000, 100, -5000},
        {1000, 0, 1000},   {1001, 0, 1001},
    };
    for (const auto& c : cases)
        EXPECT_EQ(grid.snap(c.timeMs, c.toleranceMs), c.snapped)
            << c.timeMs << " within " << c.toleranceMs;
    EXPECT_EQ(BeatGrid().snap(1234, 1000), 1234);
}

TEST(BeatGridTest, BuildShiftAndShow)
{
    EXPECT_EQ(BeatGrid::fromSeconds({0.5, 1.0, NAN}).beatsMs(), (std::vector<double>{500, 1000}));
    EXPECT_EQ(BeatGrid({100, 600, 1100}).shifted(-200).beatsMs(),
              (std::vector<double>{-100, 400, 900}));
    EXPECT_EQ(BeatGrid({100, 600, 1100}).beatsBetween(100, 1100), (std::vector<double>{100, 600}));
    // A phase before 0 or past a period names the same grid.
    EXPECT_EQ(BeatGrid::regular(120, -100, 1000).beatsMs(), (std::vector<double>{400, 900}));
    EXPECT_EQ(BeatGrid::regular(120, 1400, 1000).beatsMs(), (std::vector<double>{400, 900}));
    EXPECT_TRUE(BeatGrid::regular(0, 0, 1000).isEmpty());
    EXPECT_TRUE(BeatGrid::regular(NAN, 0, 1000).isEmpty());
    EXPECT_EQ(BeatGrid::regular(1e9, 0, 1e12).beatsMs().size(), 100000u);
}

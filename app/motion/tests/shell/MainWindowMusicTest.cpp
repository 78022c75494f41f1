// The music track as a user meets it in the window: File → "Add Music...", the waveform and
// beat grid under and on the timeline, keyframes snapping to the beats, the song playing in
// step with the playhead through a real audio output, and a motion whose song is gone.

#include "AudioSignals.h"
#include "FileBytes.h"
#include "FileDialogAnswer.h"
#include "InputDialogAnswer.h"
#include "PollUntil.h"
#include "StudioTestSupport.h"
#include "motion/MotionPlayer.h"
#include "shell/controllers/MusicController.h"
#include "views/MotionDocument.h"
#include "views/MusicPlayback.h"
#include "views/MusicWaveformWidget.h"
#include "views/StudioTheme.h"
#include "views/TimelineTrackWidget.h"
#include "views/TimelineWidget.h"
#include "views/UrdfViewerWidget.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace studio_test;
using kolvanto::test::pollUntil;

namespace {

// The click track is written at this rate, which also sets the beat tolerance: three hops of 512
// samples are 3 × 512 / 44100 ≈ 34.8 ms, rounded up to 35.
constexpr int kSampleRate = 44100;
constexpr int kBeatMs = 500; // 120 bpm
// Clicks fall at 250 + 500k ms: 250, 750, … 15750, which is 32 clicks in the 16 s song.
constexpr int kFirstBeatMs = 250;
// This is both the generated song's length and the motion duration set before the song is added,
// so the timeline spans the whole song.
constexpr int kSongMs = 16000;
// A detected beat lies within three of the beat tracker's hops (512 samples) of a click.
constexpr int kBeatToleranceMs = 35;
// A snapped keyframe lies on the 10 ms grid nearest to its beat.
constexpr int kSnapToleranceMs = 5;
// This is the largest gap allowed between the playhead and the reported song position, counted
// only on fresh positions after start-up.
constexpr int kMaxDriftMs = 20;

// Maps a time to the nearest click, never earlier than the first one. For 2630 ms, (2630 − 250) /
// 500 = 4.76 rounds to 5, giving 250 + 2500 = 2750.
int nearestClickMs(double timeMs)
{
    const double k = std::round((timeMs - kFirstBeatMs) / kBeatMs);
    // A time before the first click rounds to a negative k. For 0 ms, round(−0.5) is −1, and
    // clamping it to 0 gives 250.
    return kFirstBeatMs + int(std::max(0.0, k)) * kBeatMs;
}

// Each test gets a fresh Studio and a temporary folder holding a generated click-track WAV. It
// also gets the window's MusicController and MotionDocument, found by type.
class MainWindowMusicTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        song = dir.filePath(QStringLiteral("click track.wav"));
        // The arguments are 120 bpm, a first beat at 0.25 s, a 16 s length and 44100 Hz, all
        // derived from the constants above.
        const kolvanto::test::ClickTrack clicks = kolvanto::test::clickTrack(
            60000.0 / kBeatMs, kFirstBeatMs / 1000.0, kSongMs / 1000.0, kSampleRate);
        kolvanto::test::writeBytes(song, kolvanto::test::wavBytes(clicks.samples, kSampleRate));
        // If either lookup finds nothing, the fatal assert in SetUp makes gtest skip the test
        // body, so the bodies can dereference both pointers freely.
        music = studio.window().findChild<MusicController*>();
        document = studio.window().findChild<MotionDocument*>();
        ASSERT_TRUE(music && document);
    }

    // The dialog answer is armed before the action fires, and seen() must confirm the dialog
    // opened by Add Music actually took it.
    void addMusic(const QString& path)
    {
        FileDialogAnswer answer(path);
        QAction* add = studio.menuAction(QStringLiteral("&File"), QStringLiteral("Add Music"));
        ASSERT_TRUE(add);
        add->trigger();
        ASSERT_TRUE(answer.seen());
    }

    // The beat grid fills in asynchronously, so this polls for up to 30 s. On a timeout it prints
    // the status bar to show what the window reported.
    void addSongAndWaitForBeats()
    {
        // The song's length, as the user types it into the duration box.
        studio.timeline()->onDurationSpinChanged(kSongMs / 1000.0);
        // The spin box value is in seconds: 16.0 s must become exactly 16000 ms in the motion.
        ASSERT_EQ(document->motion().durationMs, kSongMs);
        addMusic(song);
        ASSERT_TRUE(
            pollUntil([&] { return !music->beatGrid().isEmpty(); }, std::chrono::seconds(30)))
            << studio.status().toStdString();
    }

    std::vector<int> keyframeTimes() const
    {
        std::vector<int> times;
        for (const auto& k : document->motion().keyframes)
            times.push_back(k.timeMs);
        return times;
    }

    // The keyframe added last: the one at a time no keyframe had before.
    int addedTime(const std::vector<int>& before) const
    {
        // Returns the first current time that was not present before. It returns −1 when every
        // time was already present, which then fails the caller's comparison.
        for (int t : keyframeTimes())
            if (std::find(before.begin(), before.end(), t) == before.end())
                return t;
        return -1;
    }

    Studio studio;
    QTemporaryDir dir;
    QString song;
    // These are non-owning pointers into the window, valid only while studio lives.
    MusicController* music = nullptr;
    MotionDocument* document = nullptr;
};

// Before any song, the lane is visible with the no-music note. After the song is added, the test
// checks peaks, an unchanged 3D view, the path stored verbatim, one undoable "Set Music" step, a
// bpm status and beats on the clicks.
TEST_F(MainWindowMusicTest, AddedSongShowsItsWaveformAndBeatsAndIsUndoable)
{
    MusicWaveformWidget* waveform = music->waveform();
    EXPECT_TRUE(waveform->isVisible());
    EXPECT_EQ(waveform->note(), MusicController::noMusicNote());
    // The lane is already in place: the song does not resize the 3D view.
    const auto* viewer = studio.window().findChild<UrdfViewerWidget*>();
    ASSERT_NE(viewer, nullptr);
    const QSize viewerSize = viewer->size();
    addSongAndWaitForBeats();
    EXPECT_TRUE(pollUntil([&] { return waveform->hasPeaks(); }));
    // Pending layout events run before the viewer's size is compared, so a resize caused by the
    // song would show.
    QApplication::processEvents();
    EXPECT_EQ(viewer->size(), viewerSize);
    EXPECT_EQ(QString::fromStdString(document->motion().music.path), song);
    EXPECT_EQ(document->history()->undoText(), QStringLiteral("Set Music"));
    EXPECT_TRUE(studio.status().contains(QStringLiteral("bpm"))) << studio.status().toStdString();

    const std::vector<double>& drawn = studio.timeline()->track()->beatTimes();
    // The check needs at least 16000 / 500 / 2 = 16 drawn beats, half the 32 clicks.
    ASSERT_GE(drawn.size(), std::size_t(kSongMs / kBeatMs / 2));
    int onClicks = 0;
    for (double beat : drawn) {
        // The comparison counts as 1 when a beat is within tolerance. For example, a beat at 2770
        // ms is 20 ms from the click at 2750 and counts.
        onClicks += std::abs(beat - nearestClickMs(beat)) <= kBeatToleranceMs;
    }
    EXPECT_EQ(onClicks, int(drawn.size()));

    // Undo is checked at once, with no polling: path, peaks, note and beats are all cleared. After
    // redo, the beats are polled for instead.
    document->history()->undo();
    EXPECT_TRUE(document->motion().music.isEmpty());
    EXPECT_FALSE(waveform->hasPeaks());
    EXPECT_EQ(waveform->note(), MusicController::noMusicNote());
    EXPECT_TRUE(studio.timeline()->track()->beatTimes().empty());
    document->history()->redo();
    EXPECT_TRUE(pollUntil([&] { return !studio.timeline()->track()->beatTimes().empty(); }));
}

// The waveform of the song where it plays: loud columns at the clicks, silent ones between,
// at the whole song's view and zoomed in.
TEST_F(MainWindowMusicTest, WaveformShowsTheClicksAtTheirColumnsAtEveryZoom)
{
    addSongAndWaitForBeats();
    MusicWaveformWidget* waveform = music->waveform();
    ASSERT_TRUE(pollUntil([&] { return waveform->hasPeaks(); }));
    TimelineTrackWidget* track = studio.timeline()->track();
    // The three passes run at no zoom, then two and then four zoomIn steps deep.
    for (int zoom = 0; zoom < 3; ++zoom) {
        SCOPED_TRACE(zoom);
        // 4250 = 250 + 8 × 500 is a click, while 4500 lies midway between the clicks at 4250 and
        // 4750.
        track->ensureVisible(4250);
        kolvanto::test::pollFor(std::chrono::milliseconds(50));
        const QImage image = waveform->grab().toImage();
        // The tallest stroke in the columns around a time.
        const auto inkAt = [&](int timeMs) {
            const int x = track->timeToX(timeMs);
            int tallest = 0;
            for (int dx = -1; dx <= 2; ++dx) {
                int ink = 0;
                for (int y = 0; y < image.height(); ++y)
                    ink += image.pixelColor(std::clamp(x + dx, 0, image.width() - 1), y) ==
                           StudioTheme::colour(StudioTheme::Colour::Waveform);
                tallest = std::max(tallest, ink);
            }
            return tallest;
        };
        EXPECT_GT(inkAt(4250), image.height() / 3) << "no peak drawn at a click";
        EXPECT_LE(inkAt(4500), 1) << "a peak drawn in silence";
        studio.timeline()->zoomIn();
        studio.timeline()->zoomIn();
    }
}

TEST_F(MainWindowMusicTest, KeyframesSnapToBeatsWhenAddedDraggedOrTyped)
{
    addSongAndWaitForBeats();
    TimelineWidget* timeline = studio.timeline();
    const std::vector<double> beats = timeline->track()->beatTimes();
    // Distances are measured to the drawn beat times rather than the ideal grid, so detector
    // jitter does not count against snapping.
    const auto nearestBeat = [&](int timeMs) {
        return *std::min_element(beats.begin(), beats.end(), [&](double a, double b) {
            return std::abs(a - timeMs) < std::abs(b - timeMs);
        });
    };

    // Added at the playhead.
    std::vector<int> before = keyframeTimes();
    // 2630 ms lies between the clicks at 2250 and 2750, nearer 2750.
    timeline->scrubTo(2630);
    studio.click(QStringLiteral("+ Add Keyframe"));
    const int added = addedTime(before);
    EXPECT_NEAR(added, nearestBeat(2630), kSnapToleranceMs);

    // Typed.
    std::vector<int> times = keyframeTimes();
    // The typed and dragged checks both read keyframes[index], so they expect the edited keyframe
    // to keep this position.
    const int index = int(std::find(times.begin(), times.end(), added) - times.begin());
    timeline->selectKeyframe(index);
    auto* timeBox = timeline->findChild<QDoubleSpinBox*>(QStringLiteral("keyframeTimeBox"));
    // 3.43 s is 3430 ms, and (3430 − 250) / 500 = 6.36 gives the nearest click, 3250.
    timeBox->setValue(3.43);
    const int typed = document->motion().keyframes[std::size_t(index)].timeMs;
    EXPECT_NEAR(typed, nearestBeat(3430), kSnapToleranceMs);

    // Dragged.
    TimelineTrackWidget* track = timeline->track();
    const int y = track->height() / 2;
    const int fromX = track->timeToX(typed);
    // 4380 ms is nearest the click at 4250. The expectation goes through timeAt(toX) because pixel
    // rounding can move the dropped time off 4380.
    const int toX = track->timeToX(4380);
    QTest::mousePress(track, Qt::LeftButton, Qt::NoModifier, QPoint(fromX, y));
    QTest::mouseMove(track, QPoint((fromX + toX) / 2, y));
    QTest::mouseMove(track, QPoint(toX, y));
    QTest::mouseRelease(track, Qt::LeftButton, Qt::NoModifier, QPoint(toX, y));
    EXPECT_NEAR(document->motion().keyframes[std::size_t(index)].timeMs,
                nearestBeat(int(std::lround(track->timeAt(toX)))), kSnapToleranceMs);

    // Without snapping, the time stays as asked.
    QAction* snap = studio.menuAction(QStringLiteral("&File"), QStringLiteral("Snap to Beats"));
    ASSERT_TRUE(snap);
    // Snapping starts on, so one trigger turns it off, as isChecked confirms.
    snap->trigger();
    ASSERT_FALSE(snap->isChecked());
    before = keyframeTimes();
    timeline->scrubTo(5130);
    studio.click(QStringLiteral("+ Add Keyframe"));
    EXPECT_EQ(addedTime(before), 5130);
}

TEST_F(MainWindowMusicTest, PlayingTheMotionPlaysTheSongInStepWithThePlayhead)
{
    addSongAndWaitForBeats();
    MusicPlayback* playback = music->playback();
    MotionPlayer* player = studio.player();
    // Play starts from 2000 ms, so the song must advance about 2.5 s to pass 4500.
    studio.timeline()->scrubTo(2000);
    studio.click(QStringLiteral("▶ Play"));
    // Past the start-up of the song's first play, which may stand still for a second on
    // the test's sound server.
    ASSERT_TRUE(pollUntil([&] { return playback->songPositionMs() > 4500; }));
    // Sampling begins 200 ms past the playhead at this point.
    const int followFrom = player->currentTimeMs() + 200;
    int worst = 0;
    int samples = 0;
    qint64 lastReport = -1;
    const auto connection =
        QObject::connect(player, &MotionPlayer::playheadChanged, [&](int playheadMs) {
            const qint64 reported = playback->songPositionMs();
            // A song position repeated from the previous signal is skipped, so a stale report is
            // not measured as drift. The first call counts as fresh because lastReport starts at
            // −1.
            const bool fresh = reported != lastReport;
            lastReport = reported;
            if (playheadMs < followFrom || !fresh)
                return;
            worst = std::max(worst, int(std::abs(playheadMs - reported)));
            ++samples;
        });
    EXPECT_TRUE(
        pollUntil([&] { return player->currentTimeMs() >= 9000; }, std::chrono::seconds(30)));
    // The lambda holds references to these locals, and the player outlives the test body, so the
    // connection must end here.
    QObject::disconnect(connection);
    EXPECT_GT(samples, 40);
    EXPECT_LT(worst, kMaxDriftMs);

    studio.click(QStringLiteral("⏹ Stop"));
    EXPECT_FALSE(playback->isPlaying());
    // Stop clears isPlaying at once, but the song position's return to 0 is polled for.
    EXPECT_TRUE(pollUntil([&] { return playback->songPositionMs() == 0; }));
}

TEST_F(MainWindowMusicTest, MotionWhoseSongIsGoneLoadsWithANoteAndPlaysSilently)
{
    MotionSequence motion = MotionSequence::createDefaultStandby();
    motion.name = "Dance";
    motion.durationMs = 3000;
    // The relative path points into a songs folder beside the motion file, which the test never
    // creates.
    motion.music.path = "songs/gone.ogg";
    motion.music.offsetMs = 400;
    const QString path = dir.filePath(QStringLiteral("dance.kmo.json"));
    kolvanto::test::writeBytes(path, QJsonDocument(motion.toJson()).toJson());

    ASSERT_TRUE(studio.window().loadMotionFile(path));
    EXPECT_EQ(document->motion().music.path, "songs/gone.ogg");
    EXPECT_TRUE(pollUntil([&] { return studio.status().contains(QStringLiteral("missing")); }))
        << studio.status().toStdString();
    EXPECT_TRUE(music->waveform()->note().contains(QStringLiteral("gone.ogg")));
    // With the song missing, Play must still move the playhead past 500 ms.
    studio.click(QStringLiteral("▶ Play"));
    EXPECT_TRUE(pollUntil([&] { return studio.player()->currentTimeMs() > 500; }));
}

// The song stays the same file wherever the motion is saved: its path follows the motion's
// folder, from a motion without a file to one folder and on to another.
TEST_F(MainWindowMusicTest, SavingTheMotionElsewhereKeepsItsSong)
{
    addMusic(song);
    const QString canonicalSong = QFileInfo(song).canonicalFilePath();
    // "second/deeper" is nested, and mkpath creates both levels.
    for (const char* folder : {"first", "second/deeper"}) {
        SCOPED_TRACE(folder);
        ASSERT_TRUE(QDir(dir.path()).mkpath(QString::fromUtf8(folder)));
        const QString path = dir.filePath(QString::fromUtf8(folder) + "/dance.kmo.json");
        {
            InputDialogAnswer name(QStringLiteral("Dance"));
            FileDialogAnswer file(path);
            studio.menuAction(QStringLiteral("&File"), QStringLiteral("Save &As..."))->trigger();
            ASSERT_TRUE(file.seen());
        }
        MotionSequence saved;
        // The file is read back from disk, independent of the window's state.
        ASSERT_TRUE(saved.loadFromFile(path.toStdString()));
        const QString stored = QString::fromStdString(saved.music.path);
        // The stored path must be relative to the saved file's folder. For example, from first/ it
        // resolves as "../click track.wav" and from second/deeper/ as "../../click track.wav". The
        // canonical comparison also resolves links in the temporary path.
        EXPECT_FALSE(QDir::isAbsolutePath(stored)) << stored.toStdString();
        EXPECT_EQ(QFileInfo(QFileInfo(path).dir().filePath(stored)).canonicalFilePath(),
                  canonicalSong);
        // The open document must carry the same relative string that was written.
        EXPECT_EQ(document->motion().music.path, saved.music.path);
    }
}

} // namespace

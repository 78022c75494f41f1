#include "views/MusicPlayback.h"

#include "motion/MotionPlayer.h"

#include "FileBytes.h"
#include "PollUntil.h"
#include "WavFile.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using kolvanto::test::pollUntil;

namespace {

constexpr int kSampleRate = 44100;
// The bound the playhead keeps to the sound the user hears.
constexpr int kMaxDriftMs = 20;
// How far into its first play a new song has surely left its start-up behind.
constexpr qint64 kFirstPlaySettledMs = 2500;

MotionSequence silentMotion(int durationMs)
{
    MotionSequence motion = MotionSequence::createDefaultStandby();
    motion.durationMs = durationMs;
    motion.loop = false;
    return motion;
}

class MusicPlaybackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        song = dir.filePath(QStringLiteral("song.wav"));
        kolvanto::test::writeBytes(
            song,
            kolvanto::test::wavBytes(kolvanto::test::toneSamples(12000, kSampleRate), kSampleRate));
        player.setMotion(silentMotion(12000), true);
        music.attachTo(&player);
    }

    // Largest gap between the playhead and the motion time of the sound the audio
    // player reports, over the ticks of spanMs of playhead time once the sound is followed.
    // Measured from then, not to a fixed time: a busy machine may start the sound late.
    int worstDriftOver(int spanMs, int offsetMs)
    {
        const int untilMs = firstFollowedMs + spanMs;
        int worst = 0;
        int samples = 0;
        qint64 lastReport = -1;
        const auto connection =
            QObject::connect(&player, &MotionPlayer::playheadChanged, [&](int playheadMs) {
                const qint64 reported = music.songPositionMs();
                const bool fresh = reported != lastReport;
                lastReport = reported;
                if (playheadMs < firstFollowedMs || !fresh)
                    return;
                const qint64 heard = reported + offsetMs;
                worst = std::max(worst, int(std::abs(playheadMs - heard)));
                ++samples;
            });
        EXPECT_TRUE(
            pollUntil([&] { return player.currentTimeMs() >= untilMs; }, std::chrono::seconds(30)));
        QObject::disconnect(connection);
        EXPECT_GT(samples, 30);
        return worst;
    }

    QTemporaryDir dir;
    QString song;
    MotionPlayer player;
    MusicPlayback music;
    // Readings start once the sound has begun: before that the playhead waits for it.
    int firstFollowedMs = 0;
};

TEST_F(MusicPlaybackTest, PlayheadFollowsTheSoundFromWherePlaybackStarts)
{
    music.setMusic(song, 0);
    player.seek(3000, false);
    player.play();
    ASSERT_TRUE(pollUntil([&] { return music.songPositionMs() > 3000 + kFirstPlaySettledMs; }));
    firstFollowedMs = player.currentTimeMs() + 200;
    EXPECT_LT(worstDriftOver(4000, 0), kMaxDriftMs);
}

TEST_F(MusicPlaybackTest, SongWaitsForItsOffsetOnTheTimeline)
{
    music.setMusic(song, 1500);
    player.play();
    ASSERT_TRUE(pollUntil([&] { return player.currentTimeMs() >= 1000; }));
    EXPECT_EQ(music.songPositionMs(), 0) << "the song began before its place on the timeline";
    // The first play of a new song may stand still for about a second on the test's sound
    // server and then catch up; the bound holds from then on.
    ASSERT_TRUE(pollUntil([&] { return music.songPositionMs() > kFirstPlaySettledMs; }));
    firstFollowedMs = player.currentTimeMs() + 200;
    EXPECT_LT(worstDriftOver(2800, 1500), kMaxDriftMs);
}

TEST_F(MusicPlaybackTest, ScrubSeeksAndStopStopsBoth)
{
    music.setMusic(song, 250);
    player.play();
    ASSERT_TRUE(pollUntil([&] { return music.songPositionMs() > 300; }));
    // What the timeline does on a scrub while playing.
    player.seek(6250, false);
    music.seekTo(6250);
    ASSERT_TRUE(pollUntil([&] { return music.songPositionMs() >= 6000; }));
    EXPECT_LT(music.songPositionMs(), 7000);
    player.stop(false);
    EXPECT_FALSE(music.isPlaying());
    EXPECT_TRUE(pollUntil([&] { return music.songPositionMs() == 0; }))
        << "the song stands at " << music.songPositionMs();
}

TEST_F(MusicPlaybackTest, SongThatCannotBePlayedIsReportedAndTheMotionPlaysOn)
{
    const QString empty = dir.filePath(QStringLiteral("empty.wav"));
    const QString garbage = dir.filePath(QStringLiteral("noise.mp3"));
    kolvanto::test::writeBytes(empty, QByteArray());
    kolvanto::test::writeBytes(garbage, QByteArray(4096, '\x5a'));
    const struct
    {
        QString path;
        QString note;
    } cases[] = {{dir.filePath(QStringLiteral("gone.flac")), QStringLiteral("missing")},
                 {empty, QStringLiteral("cannot be played")},
                 {garbage, QStringLiteral("cannot be played")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QSignalSpy problems(&music, &MusicPlayback::problem);
        music.setMusic(c.path, 0);
        player.stop(false);
        player.play();
        ASSERT_TRUE(pollUntil([&] { return !problems.isEmpty(); }));
        EXPECT_TRUE(problems.first().first().toString().contains(c.note));
        ASSERT_TRUE(pollUntil([&] { return player.currentTimeMs() > 300; }));
        EXPECT_FALSE(music.hasMusic());
    }
}

} // namespace

/*
 * Drives a media player so a song sounds in step with the motion player's timeline. playFrom()
 * maps motion time to song time and uses a single-shot timer to hold the song back while the
 * playhead is before its start. keepInStep() restarts the song after a loop jump, or pulls the
 * playhead to the heard position. Each seek records a target and a stopwatch, so motionTimeNow()
 * ignores positions reported before the seek lands. reportFailure() stops playback and the timer,
 * and hasMusic() then stays false until another file is set.
 */
#include "views/MusicPlayback.h"

#include "motion/MotionPlayer.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

#include <cstdlib>

namespace {

// A seek counts as done once the song reports a position this little before its target
// (decoders land near it) up to this far past it (the song has played on since).
constexpr qint64 kSeekLandingMs = 50;
// Example: after a seek to 10000 ms, reports from 9950 to 10500 ms count as landed; 10600 ms is
// ignored until the seek is a second old.
constexpr qint64 kSeekPlayedOnMs = 500;
// After this long the seek has surely been applied, whatever the reports say: a thread
// held up that long would otherwise never follow the sound again.
constexpr qint64 kSeekSettledMs = 1000;
// A backward step of more than four ticks is taken as a loop rather than a follow correction.
constexpr int kLoopJumpMs = 4 * MotionPlayer::kTickMs;

} // namespace

MusicPlayback::MusicPlayback(QObject* parent)
    : QObject(parent), m_player(new QMediaPlayer(this)), m_output(new QAudioOutput(this)),
      m_startDelay(new QTimer(this))
{
    m_player->setAudioOutput(m_output);
    m_startDelay->setSingleShot(true);
    m_startDelay->setTimerType(Qt::PreciseTimer);
    connect(m_startDelay, &QTimer::timeout, this, [this] { startSongAt(0); });
    connect(m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString& text) { reportFailure(text); });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) {
                // An unreadable file goes through the same path as a player error, so it is
                // announced only once.
                if (status == QMediaPlayer::InvalidMedia)
                    reportFailure(QStringLiteral("not a sound file this studio can play"));
            });
}

MusicPlayback::~MusicPlayback()
{
    m_player->stop();
}

void MusicPlayback::attachTo(MotionPlayer* player)
{
    m_motionPlayer = player;
    connect(player, &MotionPlayer::playbackStarted, this,
            [this] { playFrom(m_motionPlayer->currentTimeMs()); });
    connect(player, &MotionPlayer::playbackPaused, this, &MusicPlayback::pause);
    connect(player, &MotionPlayer::playbackStopped, this, &MusicPlayback::stop);
    connect(player, &MotionPlayer::playheadChanged, this, &MusicPlayback::keepInStep);
}

void MusicPlayback::keepInStep(int playheadMs)
{
    // Following the sound steps the playhead back by at most a tick or so; a loop, further.
    const bool wrapped = playheadMs < m_lastPlayheadMs - kLoopJumpMs;
    m_lastPlayheadMs = playheadMs;
    // The playhead is recorded even while not playing, so a later jump is measured from the newest
    // position.
    if (!m_playing || !m_motionPlayer->isPlaying())
        return;
    if (wrapped) {
        playFrom(playheadMs);
        return;
    }
    const std::optional<int> heard = motionTimeNow();
    // Example: playhead at 1210 ms and sound heard at 1200 ms differ by 10, which is more than the
    // tolerance, so the playhead is pulled to 1200.
    if (heard && std::abs(playheadMs - *heard) > kFollowToleranceMs)
        m_motionPlayer->alignPlayhead(*heard);
}

void MusicPlayback::setMusic(const QString& filePath, int offsetMs)
{
    if (filePath == m_filePath && offsetMs == m_offsetMs)
        return;
    stop();
    m_offsetMs = offsetMs;
    // Only the offset changed, so the loaded source and any earlier failure stay as they are.
    if (filePath == m_filePath)
        return;
    m_filePath = filePath;
    m_failed = false;
    if (filePath.isEmpty()) {
        m_player->setSource(QUrl());
        return;
    }
    const QFileInfo file(filePath);
    if (!file.isFile()) {
        m_player->setSource(QUrl());
        reportFailure(QStringLiteral("the file is missing"));
        return;
    }
    m_player->setSource(QUrl::fromLocalFile(file.absoluteFilePath()));
}

void MusicPlayback::clear()
{
    setMusic(QString(), 0);
}

void MusicPlayback::reportFailure(const QString& reason)
{
    // Nothing is reported without a file, and a file is reported at most once until setMusic()
    // loads another.
    if (m_failed || m_filePath.isEmpty())
        return;
    m_failed = true;
    m_playing = false;
    m_startDelay->stop();
    emit problem(QStringLiteral("The music \"%1\" cannot be played (%2); the motion plays "
                                "without sound.")
                     .arg(QFileInfo(m_filePath).fileName(), reason));
}

void MusicPlayback::playFrom(int motionMs)
{
    if (!hasMusic())
        return;
    m_playing = true;
    m_lastPlayheadMs = motionMs;
    // Example: with an offset of 2000 ms, motion time 500 gives song time -1500, so the song is
    // stopped and the timer starts it from 0 after 1500 ms.
    const qint64 songMs = qint64(motionMs) - m_offsetMs;
    if (songMs >= 0) {
        startSongAt(songMs);
        return;
    }
    m_player->stop();
    m_startDelay->start(int(-songMs));
}

void MusicPlayback::startSongAt(qint64 songMs)
{
    m_startDelay->stop();
    m_seekTargetMs = songMs;
    m_sinceSeek.start();
    m_player->setPosition(songMs);
    m_player->play();
}

void MusicPlayback::seekTo(int motionMs)
{
    if (m_playing) {
        playFrom(motionMs);
        return;
    }
    if (hasMusic())
        m_player->setPosition(std::max<qint64>(0, qint64(motionMs) - m_offsetMs));
}

void MusicPlayback::pause()
{
    m_playing = false;
    m_startDelay->stop();
    m_player->pause();
}

void MusicPlayback::stop()
{
    m_playing = false;
    m_startDelay->stop();
    m_player->stop();
}

std::optional<int> MusicPlayback::motionTimeNow()
{
    if (!m_playing || m_player->playbackState() != QMediaPlayer::PlayingState)
        return std::nullopt;
    const qint64 songMs = songPositionMs();
    // A busy sound server reports in steps; a repeated report says nothing new.
    const bool fresh = songMs != m_lastReportMs;
    m_lastReportMs = songMs;
    if (!fresh)
        return std::nullopt;
    if (m_seekTargetMs) {
        const bool landed = songMs >= *m_seekTargetMs - kSeekLandingMs &&
                            songMs <= *m_seekTargetMs + kSeekPlayedOnMs;
        if (!landed && m_sinceSeek.elapsed() < kSeekSettledMs)
            return std::nullopt;
        m_seekTargetMs.reset();
    }
    return int(songMs + m_offsetMs);
}

qint64 MusicPlayback::songPositionMs() const
{
    return m_player->position();
}

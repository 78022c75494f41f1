#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <optional>

class MotionPlayer;
class QAudioOutput;
class QMediaPlayer;
class QTimer;

// Plays a motion's song through the default audio output in step with the motion's
// timeline: the song begins at offsetMs on the timeline, so motion time t is song
// position t - offsetMs. Before the song begins it waits; past its end it stays silent.
// Attached to the motion player, it starts, pauses and stops with it, follows its loop,
// and pulls the playhead to the sound whenever they drift apart by more than
// kFollowToleranceMs. A song that cannot be played is reported once through problem() and then
// ignored, so the motion plays on without sound. GUI thread only.
class MusicPlayback : public QObject
{
    Q_OBJECT

public:
    static constexpr int kFollowToleranceMs = 5;

    explicit MusicPlayback(QObject* parent = nullptr);
    ~MusicPlayback() override;

    void attachTo(MotionPlayer* player);

    void setMusic(const QString& filePath, int offsetMs);
    void clear();
    bool hasMusic() const { return !m_filePath.isEmpty() && !m_failed; }
    QString filePath() const { return m_filePath; }
    int offsetMs() const { return m_offsetMs; }

    void playFrom(int motionMs);
    void seekTo(int motionMs);
    void pause();
    void stop();
    bool isPlaying() const { return m_playing; }

    // The motion time the sound stands at while the song is audibly playing, when the
    // audio player has reported a new position since the last call.
    std::optional<int> motionTimeNow();
    // The song position the audio player reports, in ms.
    qint64 songPositionMs() const;

signals:
    // Why the song cannot be played, for the status bar.
    void problem(const QString& note);

private:
    void keepInStep(int playheadMs);
    void startSongAt(qint64 songMs);
    void reportFailure(const QString& reason);

    MotionPlayer* m_motionPlayer = nullptr;
    QMediaPlayer* m_player;
    QAudioOutput* m_output;
    // Holds back the song while the playhead is before its start.
    QTimer* m_startDelay;
    QString m_filePath;
    int m_offsetMs = 0;
    bool m_playing = false;
    bool m_failed = false;
    int m_lastPlayheadMs = 0;
    // Where the last seek put the song; the sound is not followed until it stands there.
    std::optional<qint64> m_seekTargetMs;
    QElapsedTimer m_sinceSeek;
    qint64 m_lastReportMs = -1;
};

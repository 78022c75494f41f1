#pragma once

#include "audio/BeatGrid.h"
#include "audio/TapTempo.h"
#include "views/MusicAnalysis.h"

#include <QObject>
#include <QString>

#include <memory>

class MotionDocument;
class MotionPlayer;
class MusicPlayback;
class MusicWaveformWidget;
class QAction;
class QMenu;
class TimelineWidget;

// The motion's music in the window: File → "Add Music..." and "Remove Music" as steps of
// the undo history, the song played in step with the playhead, its waveform under the
// timeline and its beat grid on it, keyframe times snapped to the beats ("Snap to Beats"),
// and "Tap Tempo" for songs whose beats were not found.
class MusicController : public QObject
{
    Q_OBJECT

public:
    // Music and sound files the studio reads, for the file dialog.
    static QString fileFilter();
    // What the waveform lane says while the motion has no music.
    static QString noMusicNote();

    MusicController(MotionDocument* document, MotionPlayer* player, TimelineWidget* timeline,
                    QObject* parent);

    void addActionsTo(QMenu* menu);
    MusicPlayback* playback() const { return m_playback; }
    MusicWaveformWidget* waveform() const { return m_waveform; }
    MusicAnalysis* analysis() const { return m_analysis; }
    // The beats on the motion's timeline, in ms.
    const BeatGrid& beatGrid() const { return m_timelineGrid; }

public slots:
    // Shows, plays and analyses the music the edited motion names now.
    void showMotionMusic();
    void addMusic();
    void removeMusic();
    void tapTempo();

signals:
    void statusMessage(const QString& text);

private:
    void onAnalysed(const std::shared_ptr<const MusicAnalysis::Result>& result);
    void showPeaks(const MusicAnalysis::Result& song);
    void setSongGrid(const BeatGrid& songGrid);
    void applySnap();

    MotionDocument* m_document;
    TimelineWidget* m_timeline;
    MusicPlayback* m_playback;
    MusicWaveformWidget* m_waveform;
    MusicAnalysis* m_analysis;
    QAction* m_removeAction = nullptr;
    QAction* m_snapAction = nullptr;
    QString m_songPath;
    int m_offsetMs = 0;
    std::shared_ptr<const MusicAnalysis::Result> m_song;
    BeatGrid m_songGrid;
    BeatGrid m_timelineGrid;
    double m_beatPeriodMs = 0.0;
    TapTempo m_taps;
};

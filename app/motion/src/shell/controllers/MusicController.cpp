/*
 * Keeps the song named by the document's motion playing, drawn and on the beat grid.
 * showMotionMusic compares the resolved path and offset with the ones it last applied, hands new
 * music to the playback, and asks the analysis for peaks and beats. onAnalysed accepts only the
 * result for the current path. The beat grid is kept in song time and shifted by the offset into
 * the timeline grid, which feeds the beat marks and, while Snap to Beats is checked, the
 * timeline's snap function. Undo index changes and restores both rerun showMotionMusic, so adding
 * and removing music flow back through the document.
 */
#include "shell/controllers/MusicController.h"

#include "audio/AudioFileDecoder.h"
#include "motion/MotionPlayer.h"
#include "views/MotionDocument.h"
#include "views/MusicPlayback.h"
#include "views/MusicWaveformWidget.h"
#include "views/TimelineTrackWidget.h"
#include "views/TimelineWidget.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QUndoStack>

#include <algorithm>
#include <cmath>

namespace {

// A beat period from the grid's first and last beats; 0 for fewer than two.
double meanBeatPeriodMs(const BeatGrid& grid)
{
    const std::vector<double>& beats = grid.beatsMs();
    if (beats.size() < 2)
        return 0.0;
    // Example: beats at 0, 500 and 1000 ms give (1000 - 0) / 2 = 500 ms.
    return (beats.back() - beats.front()) / double(beats.size() - 1);
}

} // namespace

QString MusicController::fileFilter()
{
    // The decoder's patterns fill the first filter; the second lets any file be picked.
    return QStringLiteral("Music (%1);;All files (*)").arg(AudioFileDecoder::fileNamePatterns());
}

QString MusicController::noMusicNote()
{
    return tr("No music: File → Add Music...");
}

MusicController::MusicController(MotionDocument* document, MotionPlayer* player,
                                 TimelineWidget* timeline, QObject* parent)
    : QObject(parent), m_document(document), m_timeline(timeline),
      m_playback(new MusicPlayback(this)),
      m_waveform(new MusicWaveformWidget(timeline->track(), timeline)),
      m_analysis(new MusicAnalysis(this))
{
    m_playback->attachTo(player);
    // Always in place: a lane appearing with the song would resize the 3D view, and
    // drawing that again stalls the window while the song is analysed.
    m_waveform->setNote(noMusicNote());
    timeline->addLaneUnderTrack(m_waveform);
    connect(m_playback, &MusicPlayback::problem, this, [this](const QString& note) {
        m_waveform->setNote(note);
        // After the message of the load that found the song gone, not under it.
        QMetaObject::invokeMethod(
            this, [this, note] { emit statusMessage(note); }, Qt::QueuedConnection);
    });
    // Results come back through onAnalysed, which drops any for a path other than the current one.
    connect(m_analysis, &MusicAnalysis::analysed, this, &MusicController::onAnalysed);
    // A scrub moves the song with the playhead; playback itself the song follows on its own.
    connect(timeline, &TimelineWidget::timeChanged, m_playback, &MusicPlayback::seekTo);
    // Stop ends the song at once; the robot's blend back to standby plays without it.
    connect(timeline, &TimelineWidget::stopClicked, m_playback, &MusicPlayback::stop);
    connect(document, &MotionDocument::restored, this, &MusicController::showMotionMusic);
    // Undo and redo of Add or Remove Music land here, as do all other edits; showMotionMusic
    // returns early when path and offset are unchanged.
    connect(document->history(), &QUndoStack::indexChanged, this,
            &MusicController::showMotionMusic);
}

// Above the menu's closing part (its last separator and Quit), when it has one.
void MusicController::addActionsTo(QMenu* menu)
{
    const QList<QAction*> existing = menu->actions();
    // Searched from the end, so the separator before Quit is found rather than an earlier one.
    const auto lastSeparator = std::find_if(existing.rbegin(), existing.rend(),
                                            [](const QAction* a) { return a->isSeparator(); });
    // With no separator, before is null and insertAction appends at the end.
    QAction* before = lastSeparator == existing.rend() ? nullptr : *lastSeparator;
    const auto add = [&](const QString& text, void (MusicController::*slot)()) {
        auto* action = new QAction(text, menu);
        connect(action, &QAction::triggered, this, slot);
        menu->insertAction(before, action);
        return action;
    };
    // The separator goes in first, so the music entries form their own group above the found
    // separator.
    menu->insertSeparator(before);
    add(tr("Add Music..."), &MusicController::addMusic);
    m_removeAction = add(tr("Remove Music"), &MusicController::removeMusic);
    // Enabled only while a song is applied; showMotionMusic keeps it in step after this.
    m_removeAction->setEnabled(!m_songPath.isEmpty());
    m_snapAction = add(tr("Snap to Beats"), &MusicController::applySnap);
    m_snapAction->setCheckable(true);
    // Snap starts on. Toggling the action triggers applySnap, which reads the check state each
    // time.
    m_snapAction->setChecked(true);
    QAction* tap = add(tr("Tap Tempo"), &MusicController::tapTempo);
    tap->setShortcut(QKeySequence(Qt::Key_T));
    tap->setToolTip(tr("Tap on every beat while the music plays"));
}

void MusicController::addMusic()
{
    // The dialog starts in the document's folder only when the document has a file.
    const QString folder = QFileInfo(m_document->filePath()).absolutePath();
    const QString path = QFileDialog::getOpenFileName(
        nullptr, tr("Add Music"), m_document->filePath().isEmpty() ? QString() : folder,
        fileFilter());
    if (path.isEmpty())
        return;
    // The reference is built against the document's file path and keeps the current offset, so a
    // replaced song keeps its alignment.
    m_document->setMusic(MusicReference::forFile(path.toStdString(),
                                                 m_document->filePath().toStdString(),
                                                 m_document->motion().music.offsetMs));
    // Called directly and again from the history signal; the second call returns early because
    // nothing changed.
    showMotionMusic();
    emit statusMessage(tr("Music added: %1").arg(QFileInfo(path).fileName()));
}

void MusicController::removeMusic()
{
    // The message depends on setMusic's result, while the display refresh runs either way.
    if (m_document->setMusic(MusicReference()))
        emit statusMessage(tr("Music removed."));
    showMotionMusic();
}

void MusicController::showMotionMusic()
{
    const MusicReference& music = m_document->motion().music;
    const QString path =
        QString::fromStdString(music.resolvedPath(m_document->filePath().toStdString()));
    if (m_removeAction)
        m_removeAction->setEnabled(!path.isEmpty());
    // Same path and offset: only the remove action needed updating.
    if (path == m_songPath && music.offsetMs == m_offsetMs)
        return;
    // An offset change on the same song keeps the analysis. The song grid is shifted again and the
    // peaks redrawn at the new offset, without reading the file again.
    const bool sameSong = path == m_songPath;
    m_offsetMs = music.offsetMs;
    m_songPath = path;
    m_playback->setMusic(path, m_offsetMs);
    if (sameSong) {
        setSongGrid(m_songGrid);
        if (m_song)
            showPeaks(*m_song);
        return;
    }
    // A new or removed song drops the old analysis first.
    m_song.reset();
    if (path.isEmpty()) {
        m_waveform->setNote(noMusicNote());
        setSongGrid(BeatGrid());
        return;
    }
    // Taps collected for the previous song are cleared.
    m_taps.reset();
    setSongGrid(BeatGrid());
    if (!m_playback->hasMusic())
        return; // the playback has said why
    m_waveform->setNote(tr("Reading %1...").arg(QFileInfo(path).fileName()));
    m_analysis->request(path);
}

void MusicController::onAnalysed(const std::shared_ptr<const MusicAnalysis::Result>& result)
{
    // A result for a song no longer named, for example after the song changed during analysis, is
    // dropped.
    if (result->filePath != m_songPath)
        return;
    if (!result->error.isEmpty()) {
        m_waveform->setNote(result->error);
        emit statusMessage(result->error);
        return;
    }
    m_song = result;
    showPeaks(*result);
    // Without detected beats the grid stays empty and only the failure text shows; Tap Tempo can
    // fill it.
    if (result->beats.detected) {
        setSongGrid(BeatGrid::fromSeconds(result->beats.beatSeconds));
        emit statusMessage(tr("Music ready: %1 bpm.").arg(result->beats.bpm, 0, 'f', 1));
        return;
    }
    emit statusMessage(result->beats.failure);
}

void MusicController::showPeaks(const MusicAnalysis::Result& song)
{
    const std::shared_ptr<const WaveformPeaks> peaks = song.peaks;
    const double rate = peaks->clip().sampleRate();
    m_waveform->setPeaks(
        [peaks, rate](double fromMs, double toMs) {
            // Example: at 44100 Hz, 10 to 20 ms maps to samples 441 up to 882. The end is at least
            // first + 1, so a zero-width span still reads one sample.
            const auto first = std::int64_t(std::floor(fromMs * rate / 1000.0));
            const auto end = std::max(first + 1, std::int64_t(std::ceil(toMs * rate / 1000.0)));
            const PeakRange range = peaks->range(first, end);
            return std::pair<float, float>(range.min, range.max);
        },
        m_offsetMs, song.durationMs);
}

void MusicController::setSongGrid(const BeatGrid& songGrid)
{
    m_songGrid = songGrid;
    // The period is measured on the song grid. The timeline grid is the song grid shifted by the
    // offset, and it is the one shown and snapped to.
    m_timelineGrid = songGrid.shifted(m_offsetMs);
    m_beatPeriodMs = meanBeatPeriodMs(songGrid);
    m_timeline->setBeatTimes(m_timelineGrid.beatsMs());
    // Snap is applied again because the snap function holds its own copy of the grid.
    applySnap();
}

void MusicController::applySnap()
{
    // A null snap turns snapping off: when the action does not exist yet, is unchecked, or the
    // grid has no beats.
    if (!m_snapAction || !m_snapAction->isChecked() || m_timelineGrid.isEmpty()) {
        m_timeline->setTimeSnap(nullptr);
        return;
    }
    // Any time between two beats goes to the nearer one.
    const int tolerance = int(std::ceil(m_beatPeriodMs)) + 1;
    m_timeline->setTimeSnap([grid = m_timelineGrid, tolerance](double timeMs) {
        // The time is rounded to whole ms; the grid is copied into the closure, so a later grid
        // change needs applySnap again.
        return double(grid.snap(int(std::lround(timeMs)), tolerance));
    });
}

void MusicController::tapTempo()
{
    if (!m_playback->isPlaying()) {
        emit statusMessage(tr("Tap Tempo: play the motion with its music, then tap T on the "
                              "beats."));
        return;
    }
    // Taps are timed by song position, not timeline time, so the estimated grid is in song time
    // like a detected one.
    const TapTempo::Estimate estimate = m_taps.tap(double(m_playback->songPositionMs()));
    if (!estimate.valid) {
        emit statusMessage(tr("Tap Tempo: keep tapping..."));
        return;
    }
    // The grid spans the analysed song length, or the timeline duration when no analysis is held.
    const double songMs = m_song ? double(m_song->durationMs) : double(m_timeline->duration());
    setSongGrid(estimate.grid(songMs));
    emit statusMessage(
        tr("Tapped tempo: %1 bpm (%2 taps).").arg(estimate.bpm, 0, 'f', 1).arg(m_taps.tapCount()));
}

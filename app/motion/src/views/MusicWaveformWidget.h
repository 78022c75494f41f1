#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <utility>

class TimelineTrackWidget;

// The music's waveform in a lane under the keyframe track, at the track's columns: each
// pixel column shows the lowest and highest sample of the song time it covers, so the
// drawing stays crisp at every zoom. Before the peaks are ready, or without them, the
// lane shows a short note instead.
class MusicWaveformWidget : public QWidget
{
    Q_OBJECT

public:
    // Lowest and highest sample (-1..1) between two song times in ms.
    using PeakQuery = std::function<std::pair<float, float>(double fromMs, double toMs)>;

    static constexpr int kHeightPx = 36;

    explicit MusicWaveformWidget(const TimelineTrackWidget* track, QWidget* parent = nullptr);

    // The song starts at offsetMs on the timeline and lasts songMs.
    void setPeaks(PeakQuery peaks, int offsetMs, qint64 songMs);
    void setNote(const QString& note);
    bool hasPeaks() const { return bool(m_peaks); }
    QString note() const { return m_note; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const TimelineTrackWidget* m_track;
    PeakQuery m_peaks;
    int m_offsetMs = 0;
    qint64 m_songMs = 0;
    QString m_note;
};

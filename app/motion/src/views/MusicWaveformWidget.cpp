/*
 * Paints the song's waveform one pixel column at a time, aligned to the timeline track, and
 * repaints whenever the track's view changes. setPeaks() and setNote() each clear what the other
 * set, and paintEvent() draws the note whenever no peak query is set.
 */
#include "views/MusicWaveformWidget.h"

#include "views/StudioTheme.h"
#include "views/TimelineTrackWidget.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

MusicWaveformWidget::MusicWaveformWidget(const TimelineTrackWidget* track, QWidget* parent)
    : QWidget(parent), m_track(track)
{
    setObjectName(QStringLiteral("musicWaveform"));
    setFixedHeight(kHeightPx);
    connect(track, &TimelineTrackWidget::viewChanged, this, qOverload<>(&QWidget::update));
}

void MusicWaveformWidget::setPeaks(PeakQuery peaks, int offsetMs, qint64 songMs)
{
    m_peaks = std::move(peaks);
    m_offsetMs = offsetMs;
    m_songMs = songMs;
    m_note.clear();
    update();
}

void MusicWaveformWidget::setNote(const QString& note)
{
    m_peaks = nullptr;
    m_note = note;
    update();
}

void MusicWaveformWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), StudioTheme::colour(StudioTheme::Colour::WaveformGround));
    if (!m_peaks) {
        painter.setPen(StudioTheme::colour(StudioTheme::Colour::RulerText));
        painter.drawText(rect().adjusted(TimelineTrackWidget::kMarginPx, 0, 0, 0),
                         Qt::AlignVCenter | Qt::AlignLeft, m_note);
        return;
    }
    const double mid = height() / 2.0;
    const double half = height() / 2.0 - 1.0;
    painter.setPen(StudioTheme::colour(StudioTheme::Colour::Waveform));
    const double endMs = std::min<double>(m_track->duration(), m_offsetMs + double(m_songMs));
    for (int x = 0; x < width(); ++x) {
        // Each column's time span is clipped to where the song sounds on the timeline, so columns
        // before the offset or past the song's end or the track's end stay blank.
        const double from = std::max(m_track->timeAt(x), double(m_offsetMs));
        const double to = std::min(m_track->timeAt(x + 1), endMs);
        if (to <= from)
            continue;
        const auto [low, high] = m_peaks(from - m_offsetMs, to - m_offsetMs);
        const int top = int(std::floor(mid - high * half));
        const int bottom = int(std::ceil(mid - low * half));
        // Example: at 36 px tall, mid is 18 and half is 17, so peaks of -0.5 and 0.5 draw from y 9
        // to y 27; the max keeps the line from running upward.
        painter.drawLine(x, top, x, std::max(bottom, top));
    }
}

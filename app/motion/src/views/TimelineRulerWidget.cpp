/*
 * Paints time labels and short ticks aligned with a TimelineTrackWidget that it reads but does not
 * own, and repaints whenever the track's view changes. stepMs picks the first step in a fixed
 * ladder whose labels are far enough apart; labelsEvery lays those labels out through the track's
 * timeToX, and fitsApart judges the spacing. labels() and paintEvent then lay the labels out again
 * at the chosen step, so a single paint may lay out labels for several candidate steps.
 */
#include "views/TimelineRulerWidget.h"

#include "views/StudioTheme.h"

#include "views/TimelineTrackWidget.h"

#include <QLocale>
#include <QPainter>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

namespace {

// The step ladder in milliseconds, running from 10 ms to 30 minutes.
constexpr std::array<int, 16> kSteps{10,   20,    50,    100,   200,    500,    1000,   2000,
                                     5000, 10000, 30000, 60000, 120000, 300000, 600000, 1800000};
// Clear space between a label and the next one.
constexpr int kLabelGapPx = 8;
// Each tick sits this many pixels left of its label's text; paintEvent subtracts the offset back
// to find the tick.
constexpr int kTextOffsetPx = 3;
constexpr int kTickPx = 4;

// Gives enough decimals to tell neighbouring labels apart: 10, 20 and 50 ms steps get 2, steps
// from 100 to 500 ms get 1, and whole-second steps get 0.
int decimalsFor(int stepMs)
{
    if (stepMs < 100)
        return 2;
    return stepMs < 1000 ? 1 : 0;
}

} // namespace

TimelineRulerWidget::TimelineRulerWidget(const TimelineTrackWidget* track, QWidget* parent)
    : QWidget(parent), m_track(track)
{
    // The ruler is one line of text tall, plus the tick length.
    setFixedHeight(fontMetrics().height() + kTickPx);
    connect(track, &TimelineTrackWidget::viewChanged, this, qOverload<>(&QWidget::update));
}

// Seconds below a minute ("1.25 s"), else minutes and seconds ("2:05").
QString TimelineRulerWidget::labelText(int timeMs, int stepMs)
{
    // Example: 125000 ms at a 1000 ms step gives minutes 2 and seconds 5, padded to "2:05". At a
    // 100 ms step the same time reads "2:05.0".
    const int decimals = decimalsFor(stepMs);
    if (timeMs < 60000)
        return QLocale().toString(timeMs / 1000.0, 'f', decimals) + QStringLiteral(" s");
    const int minutes = timeMs / 60000;
    const double seconds = (timeMs - minutes * 60000) / 1000.0;
    const QString secondsText = QLocale().toString(seconds, 'f', decimals);
    // Two digits before the decimal point, as a clock shows them.
    const bool padded = seconds < 10.0;
    return QStringLiteral("%1:%2%3").arg(minutes).arg(padded ? QStringLiteral("0") : QString(),
                                                      secondsText);
}

std::vector<TimelineRulerWidget::Label> TimelineRulerWidget::labelsEvery(int stepMs) const
{
    std::vector<Label> labels;
    const QFontMetrics metrics = fontMetrics();
    // Labels stop at the motion's end even when the window reaches past it.
    const double end =
        std::min(m_track->viewStart() + m_track->viewSpan(), double(m_track->duration()));
    // The first multiple of the step at or after the view start. Example: a start of 1234 ms with
    // a 500 ms step gives ceil(2.468) = 3, so the first label is at 1500 ms.
    const qint64 first = qint64(std::ceil(m_track->viewStart() / stepMs)) * stepMs;
    // The track sits below at the same x in the timeline's layout.
    const int offset = m_track->x() - x();
    for (qint64 t = first; t <= end; t += stepMs) {
        Label label;
        label.timeMs = int(t);
        label.text = labelText(label.timeMs, stepMs);
        const int left = m_track->timeToX(label.timeMs) + offset + kTextOffsetPx;
        label.rect = QRect(left, 0, metrics.horizontalAdvance(label.text), metrics.height());
        // Later labels lie further right, so the first one that overflows ends the loop.
        if (label.rect.right() >= width())
            break;
        labels.push_back(label);
    }
    return labels;
}

bool TimelineRulerWidget::fitsApart(const std::vector<Label>& labels) const
{
    for (std::size_t i = 1; i < labels.size(); ++i)
        if (labels[i].rect.left() - labels[i - 1].rect.right() <= kLabelGapPx)
            return false;
    return true;
}

int TimelineRulerWidget::stepMs() const
{
    // A step is tried only when its labels are at least a few pixels apart, which bounds
    // the number laid out whatever the window.
    const double pixelsPerMs =
        std::max(m_track->width() - 2 * TimelineTrackWidget::kMarginPx, 1) / m_track->viewSpan();
    // The cheap pixel check runs first and short-circuits, so small steps are rejected without any
    // text layout.
    const auto fits = [&](qint64 step) {
        return step * pixelsPerMs >= 2 * kLabelGapPx && fitsApart(labelsEvery(int(step)));
    };
    for (const int step : kSteps)
        if (fits(step))
            return step;
    // Motions of days: longer steps still.
    qint64 step = kSteps.back();
    // Doubles from 30 minutes until the labels fit or the step nears INT_MAX / 2, keeping the step
    // representable as an int.
    while (step < INT_MAX / 2 && !fits(step))
        step *= 2;
    return int(step);
}

std::vector<TimelineRulerWidget::Label> TimelineRulerWidget::labels() const
{
    return labelsEvery(stepMs());
}

void TimelineRulerWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int h = height();
    for (const Label& label : labels()) {
        const int tickX = label.rect.left() - kTextOffsetPx;
        painter.setPen(StudioTheme::colour(StudioTheme::Colour::RulerTick));
        // Ticks rise from the bottom edge, under the left end of each label.
        painter.drawLine(tickX, h - kTickPx, tickX, h);
        painter.setPen(StudioTheme::colour(StudioTheme::Colour::RulerText));
        painter.drawText(label.rect, Qt::AlignLeft | Qt::AlignVCenter, label.text);
    }
}

/*
 * Draws and edits a motion's keyframes on a strip that shows the window from m_viewStartMs across
 * viewSpan(), mapped onto the widget's width minus a margin on each side. Setters store their
 * input and recompute derived state: new keyframes, duration or loop rerun the feasibility check
 * into m_issues, and new keyframes or balance model rerun the balance judgement into m_unstable.
 * View changes emit viewChanged for the ruler. A press on a diamond may start a drag of it or of
 * its selected group, while a press on the bare track scrubs and may start a rubber band. Moves
 * update whichever of these is active, release emits the result, and Escape cancels. m_fitAll
 * marks that the whole motion is shown, so viewSpan follows the duration.
 */
#include "views/TimelineTrackWidget.h"

#include "motion/KeyframeBalance.h"
#include "motion/KeyframeTiming.h"
#include "views/StudioTheme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Keeps every span positive, so timeAt and timeToX never divide by zero.
constexpr int kMinDurationMs = 10;
// 2^20 px: the limit that timeToX clamps offsets to.
constexpr double kFarOffTrackPx = 1 << 20;
// Narrowest window zooming shows: 10 ms grid steps stay far apart.
constexpr double kMinViewSpanMs = 100.0;
// One wheel notch zooms by this factor, or scrolls this part of the window.
constexpr double kWheelZoomFactor = 1.25;
constexpr double kWheelScrollFraction = 0.1;
// Qt reports 120 angle-delta units for one standard wheel step.
constexpr int kWheelNotch = 120;

// Keeps the list sorted and free of duplicates, which binary_search in isSelected and shownTime
// relies on.
void insertSorted(std::vector<int>& list, int value)
{
    const auto at = std::lower_bound(list.begin(), list.end(), value);
    if (at == list.end() || *at != value)
        list.insert(at, value);
}

// A diamond reaching 6 px from the centre (x, m) in each direction.
QPolygon diamond(int x, int m)
{
    QPolygon p;
    p << QPoint(x, m - 6) << QPoint(x + 6, m) << QPoint(x, m + 6) << QPoint(x - 6, m);
    return p;
}

} // namespace

TimelineTrackWidget::TimelineTrackWidget(QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(28);
    setMaximumHeight(36);
    setCursor(Qt::PointingHandCursor);
    // Takes focus on a click, so that Escape reaches a drag.
    setFocusPolicy(Qt::ClickFocus);
}

void TimelineTrackWidget::setDuration(int ms)
{
    // The duration never drops below 10 ms. A drag is ended because its times may no longer fit.
    m_durationMs = std::max(ms, kMinDurationMs);
    endDrag();
    checkFeasibility();
    // In fit-all mode the span follows the duration by itself, so only listeners need telling;
    // otherwise setView re-clamps the window to the new length.
    if (m_fitAll)
        emit viewChanged();
    else
        setView(m_viewStartMs, m_viewSpanMs);
    update();
}

double TimelineTrackWidget::viewSpan() const
{
    return m_fitAll ? double(m_durationMs) : m_viewSpanMs;
}

void TimelineTrackWidget::setView(double startMs, double spanMs)
{
    // Example: with a 5000 ms motion, setView(4500, 1000) keeps a span of 1000 and clamps the
    // start to 4000. For a 50 ms motion, the narrowest span is 50.
    const double shortest = std::min(kMinViewSpanMs, double(m_durationMs));
    m_viewSpanMs = std::clamp(spanMs, shortest, double(m_durationMs));
    // A span that reaches the whole duration switches to fit-all, which pins the start to 0.
    m_fitAll = m_viewSpanMs >= m_durationMs;
    m_viewStartMs = m_fitAll ? 0.0 : std::clamp(startMs, 0.0, m_durationMs - m_viewSpanMs);
    update();
    emit viewChanged();
}

void TimelineTrackWidget::fitAll()
{
    setView(0.0, m_durationMs);
}

void TimelineTrackWidget::setViewStart(double startMs)
{
    setView(startMs, viewSpan());
}

void TimelineTrackWidget::zoomAt(double factor, int anchorX)
{
    // Keeps the time under anchorX at the same x. Example: view 0–4000 ms, 1000 px usable, anchor
    // 250 px past the margin, so the anchor time is 1000. Zooming by 2 gives a span of 2000 and a
    // start of 1000 − 0.25 × 2000 = 500, which leaves 1000 ms still under the anchor.
    const double anchor = timeAt(anchorX);
    const double span = viewSpan() / factor;
    setView(anchor - double(anchorX - kMarginPx) / usableWidth() * span, span);
}

void TimelineTrackWidget::ensureVisible(int timeMs)
{
    // An off-screen time becomes the left edge, subject to setView's clamping near the end.
    if (timeMs < m_viewStartMs || timeMs > m_viewStartMs + viewSpan())
        setViewStart(timeMs);
}

double TimelineTrackWidget::timeAt(double x) const
{
    // The inverse of timeToX, without truncation or clamping. The left margin maps to the view
    // start.
    return m_viewStartMs + (x - kMarginPx) / usableWidth() * viewSpan();
}

void TimelineTrackWidget::setLoop(bool loop)
{
    m_loop = loop;
    checkFeasibility();
    update();
}

void TimelineTrackWidget::setPlayhead(int ms)
{
    m_playheadMs = ms;
    update();
}

void TimelineTrackWidget::setKeyframes(const std::vector<MotionSequence::Keyframe>& keyframes)
{
    m_keyframes = keyframes;
    // A drag and a band refer to old positions, so both are dropped. Selected indices beyond the
    // new count are removed, and the rest are kept by index.
    endDrag();
    m_band.reset();
    const int count = int(keyframes.size());
    m_selection.erase(std::remove_if(m_selection.begin(), m_selection.end(),
                                     [count](int i) { return i >= count; }),
                      m_selection.end());
    judgeKeyframes();
    checkFeasibility();
    update();
}

void TimelineTrackWidget::setFeasibilityCheck(std::shared_ptr<const MotionFeasibility> feasibility)
{
    m_feasibility = std::move(feasibility);
    checkFeasibility();
    update();
}

void TimelineTrackWidget::checkFeasibility()
{
    m_issues.clear();
    if (!m_feasibility)
        return;
    // The check runs on a temporary motion built from the track's own copy of keyframes, duration
    // and loop flag.
    MotionSequence motion;
    motion.keyframes = m_keyframes;
    motion.durationMs = m_durationMs;
    motion.loop = m_loop;
    m_issues = m_feasibility->check(motion);
}

void TimelineTrackWidget::setBalanceModel(std::shared_ptr<const StaticBalance> balance)
{
    m_balance = std::move(balance);
    judgeKeyframes();
    update();
}

void TimelineTrackWidget::judgeKeyframes()
{
    // Sized to the keyframes and cleared, so without a balance model every keyframe counts as
    // stable.
    m_unstable.assign(m_keyframes.size(), false);
    if (!m_balance)
        return;
    for (const TippingKeyframe& tipping : tippingKeyframes(*m_balance, m_keyframes))
        m_unstable[std::size_t(tipping.keyframe)] = true;
}

bool TimelineTrackWidget::isKeyframeUnstable(int index) const
{
    return index >= 0 && index < int(m_unstable.size()) && m_unstable[std::size_t(index)];
}

void TimelineTrackWidget::setSelectedKeyframe(int index)
{
    setSelectedKeyframes({}, index);
}

// Example: indices {5, 2, 5} with primary 7 become {2, 5, 7}. A primary of −1 means no primary,
// and the set is stored as given.
void TimelineTrackWidget::setSelectedKeyframes(std::vector<int> indices, int primary)
{
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    if (primary >= 0)
        insertSorted(indices, primary);
    m_selection = std::move(indices);
    m_selectedIndex = primary;
    update();
}

bool TimelineTrackWidget::isSelected(int index) const
{
    return std::binary_search(m_selection.begin(), m_selection.end(), index);
}

int TimelineTrackWidget::usableWidth() const
{
    // A track narrower than its margins still maps time onto at least one pixel.
    return std::max(width() - 2 * kMarginPx, 1);
}

// Example: view start 1000, span 2000 and 400 px usable put 2000 ms at margin + 200.
int TimelineTrackWidget::timeToX(int timeMs) const
{
    // Times far outside the motion land just off the widget instead of overflowing int.
    const double x = std::trunc((timeMs - m_viewStartMs) / viewSpan() * usableWidth());
    return kMarginPx + int(std::clamp(x, -kFarOffTrackPx, kFarOffTrackPx));
}

int TimelineTrackWidget::tickIntervalMs(int durationMs)
{
    // Long motions get wider ticks so a repaint draws at most kMaxTicks of them.
    constexpr qint64 kLongInterval = 2000;
    // For long motions the interval is rounded up to a multiple of 2000 ms, so interval ×
    // kMaxTicks covers the duration.
    if (durationMs > kLongInterval * kMaxTicks) {
        const qint64 steps =
            (durationMs + kLongInterval * kMaxTicks - 1) / (kLongInterval * kMaxTicks);
        return int(kLongInterval * steps);
    }
    // Example: 8000 ms gives 1000 ms ticks; 1200 ms gives 200 ms ticks.
    if (durationMs > 10000)
        return 2000;
    if (durationMs > 5000)
        return 1000;
    if (durationMs >= 1500)
        return 500;
    return 200;
}

void TimelineTrackWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int h = height();
    painter.fillRect(rect(), StudioTheme::colour(StudioTheme::Colour::TrackGround));

    painter.setPen(QPen(StudioTheme::colour(StudioTheme::Colour::TrackTick), 1));
    // The interval comes from the visible span, not the whole motion, so zooming in yields finer
    // ticks.
    const qint64 interval = tickIntervalMs(int(std::ceil(viewSpan())));
    const double viewEnd = std::min(m_viewStartMs + viewSpan(), double(m_durationMs));
    // Starts at the multiple of the interval at or before the view start, so the first tick is not
    // missed.
    for (qint64 t = qint64(m_viewStartMs) / interval * interval; t <= viewEnd; t += interval) {
        const int x = timeToX(int(t));
        painter.drawLine(x, h - 8, x, h);
    }

    drawBeatGrid(painter);

    // Segments a servo cannot follow: a bar under the span (at least a few pixels wide).
    painter.setPen(Qt::NoPen);
    painter.setBrush(StudioTheme::balanceColour(BalanceStability::Outside));
    for (const FeasibilityIssue& issue : m_issues) {
        const int x0 = timeToX(issue.fromMs);
        // Very short issues still get a bar at least 4 px wide.
        const int x1 = std::max(timeToX(issue.toMs), x0 + 4);
        painter.drawRect(x0, h - 4, x1 - x0, 3);
    }

    const int mid = h / 2;
    for (int i = 0; i < int(m_keyframes.size()); ++i) {
        // A keyframe draws as selected when it is the primary or a member of the set. Selection
        // colouring takes precedence over the unstable colour.
        const bool selected = i == m_selectedIndex || isSelected(i);
        const QColor fill = isKeyframeUnstable(i)
                                ? StudioTheme::balanceColour(BalanceStability::Outside)
                                : StudioTheme::colour(StudioTheme::Colour::Keyframe);
        painter.setBrush(selected ? StudioTheme::colour(StudioTheme::Colour::SelectedKeyframe)
                                  : fill);
        painter.setPen(
            selected ? QPen(StudioTheme::colour(StudioTheme::Colour::SelectedKeyframeOutline), 1.5)
                     : QPen(StudioTheme::colour(StudioTheme::Colour::KeyframeOutline), 1));
        // shownTime places dragged diamonds at their proposed time before release.
        painter.drawPolygon(diamond(timeToX(shownTime(i)), mid));
    }

    drawFallMarker(painter);
    const int px = timeToX(m_playheadMs);
    const QColor playhead = StudioTheme::colour(StudioTheme::Colour::Playhead);
    painter.setPen(QPen(playhead, 2));
    painter.drawLine(px, 0, px, h);
    painter.setBrush(playhead);
    QPolygon head;
    head << QPoint(px - 4, 0) << QPoint(px + 4, 0) << QPoint(px, 6);
    painter.drawPolygon(head);

    // The band appears only once the pointer has passed the drag threshold.
    if (m_band && m_band->moving) {
        painter.setPen(QPen(StudioTheme::colour(StudioTheme::Colour::Keyframe), 1));
        painter.setBrush(StudioTheme::colour(StudioTheme::Colour::SelectionBand));
        const int left = std::min(m_band->pressX, m_band->toX);
        painter.drawRect(left, 1, std::abs(m_band->toX - m_band->pressX), h - 2);
    }
}

void TimelineTrackWidget::setBeatTimes(std::vector<double> beatsMs)
{
    m_beatsMs = std::move(beatsMs);
    update();
}

// Only the beats in view are drawn; when they crowd, only the first beat of each bar.
void TimelineTrackWidget::drawBeatGrid(QPainter& painter)
{
    if (m_beatsMs.empty())
        return;
    const double viewEnd = m_viewStartMs + viewSpan();
    // lower_bound and upper_bound require m_beatsMs to be sorted in ascending order.
    const auto first = std::lower_bound(m_beatsMs.begin(), m_beatsMs.end(), m_viewStartMs);
    const auto last = std::upper_bound(first, m_beatsMs.end(), viewEnd);
    // The average spacing of all beats, not only those in view, converted to pixels. Example:
    // beats 500 ms apart, a 10000 ms span and 1000 px usable give 50 px.
    const double beatPx = m_beatsMs.size() < 2
                              ? usableWidth()
                              : (m_beatsMs.back() - m_beatsMs.front()) /
                                    double(m_beatsMs.size() - 1) / viewSpan() * usableWidth();
    const bool barsOnly = beatPx < kMinBeatSpacingPx;
    const QPen beatPen(StudioTheme::colour(StudioTheme::Colour::BeatLine), 1);
    const QPen barPen(StudioTheme::colour(StudioTheme::Colour::BarLine), 1);
    for (auto it = first; it != last; ++it) {
        // Bars are counted by index from the first beat in the list, so that beat starts a bar.
        const bool barStart = (it - m_beatsMs.begin()) % kBeatsPerBar == 0;
        if (barsOnly && !barStart)
            continue;
        painter.setPen(barStart ? barPen : beatPen);
        const int x = timeToX(int(std::lround(*it)));
        painter.drawLine(x, 0, x, height());
    }
}

void TimelineTrackWidget::setFallMarker(std::optional<int> ms)
{
    m_fallMs = ms;
    update();
}

void TimelineTrackWidget::drawFallMarker(QPainter& painter)
{
    if (!m_fallMs)
        return;
    const int x = timeToX(*m_fallMs);
    const QColor colour = StudioTheme::balanceColour(BalanceStability::Outside);
    painter.setPen(QPen(colour, 2, Qt::DashLine));
    painter.drawLine(x, 0, x, height());
    painter.setPen(colour);
    painter.drawText(x + 3, 2 + painter.fontMetrics().ascent(), QStringLiteral("falls"));
}

void TimelineTrackWidget::mousePressEvent(QMouseEvent* event)
{
    const int px = int(std::lround(event->position().x()));
    const int left = kMarginPx;
    // A press in a margin is clamped to the usable area, so it maps to an edge of the view.
    const double underPointer = timeAt(std::clamp(px, left, left + usableWidth()));

    int hit = -1;
    // Only a diamond strictly within kHitRadiusPx can be hit. On a tie the lower index wins,
    // because only a strictly closer diamond replaces the current hit.
    int bestDistance = kHitRadiusPx;
    for (int i = 0; i < int(m_keyframes.size()); ++i) {
        const int d = std::abs(timeToX(m_keyframes[std::size_t(i)].timeMs) - px);
        if (d < bestDistance) {
            bestDistance = d;
            hit = i;
        }
    }

    if (hit >= 0)
        pressKeyframe(hit, event->button(), event->modifiers(), px);
    else
        pressTrack(event->button(), event->modifiers(), px, underPointer);
    update();
}

void TimelineTrackWidget::pressKeyframe(int hit, Qt::MouseButton button,
                                        Qt::KeyboardModifiers modifiers, int px)
{
    const bool toggle = modifiers & (Qt::ShiftModifier | Qt::ControlModifier);
    // Shift or Ctrl on a selected keyframe removes it. If it was the primary, the primary moves to
    // the first remaining keyframe, or to −1 when none remain.
    if (toggle && isSelected(hit)) {
        m_selection.erase(std::find(m_selection.begin(), m_selection.end(), hit));
        if (m_selectedIndex == hit)
            m_selectedIndex = m_selection.empty() ? -1 : m_selection.front();
        emit selectionChanged();
        return;
    }
    // A plain press on a member of a multi-selection keeps the group so it can be dragged
    // together. collapseOnClick reduces the selection to this keyframe if the button is released
    // without moving.
    const bool inGroup = isSelected(hit) && m_selection.size() > 1;
    if (!toggle && !inGroup)
        m_selection.clear();
    insertSorted(m_selection, hit);
    m_selectedIndex = hit;
    const int timeMs = m_keyframes[std::size_t(hit)].timeMs;
    // Only the left button can drag; any button still selects and emits keyframeClicked.
    if (button == Qt::LeftButton)
        m_drag = Drag{hit, px, timeMs, timeMs, false, m_selection, !toggle && inGroup};
    emit keyframeClicked(hit, timeMs);
}

// A plain press scrubs to the grid and starts a new selection; with Shift or Ctrl it keeps
// the selection and only adds what a drag spans.
void TimelineTrackWidget::pressTrack(Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                                     int px, double timeMs)
{
    const bool add = modifiers & (Qt::ShiftModifier | Qt::ControlModifier);
    if (!add) {
        m_selection.clear();
        m_selectedIndex = -1;
    }
    if (button == Qt::LeftButton)
        m_band = RubberBand{px, px, m_selection, false};
    if (add)
        return;
    // The press time is snapped and then clamped to [0, duration] before it is reported.
    const qint64 snapped = KeyframeTiming::snapped(timeMs);
    emit trackClicked(int(std::clamp<qint64>(snapped, 0, m_durationMs)));
}

int TimelineTrackWidget::shownTime(int index) const
{
    const int timeMs = m_keyframes[std::size_t(index)].timeMs;
    // Every member of the dragged group is shown moved by the same offset.
    if (m_drag && m_drag->moving &&
        std::binary_search(m_drag->group.begin(), m_drag->group.end(), index))
        return timeMs + m_drag->toMs - m_drag->fromMs;
    return timeMs;
}

void TimelineTrackWidget::endDrag()
{
    if (!m_drag)
        return;
    m_drag.reset();
    setCursor(Qt::PointingHandCursor);
    update();
}

void TimelineTrackWidget::mouseMoveEvent(QMouseEvent* event)
{
    const int px = int(std::lround(event->position().x()));
    if (m_drag)
        dragTo(px);
    else if (m_band)
        stretchRubberBand(px);
}

// The diamond keeps its distance to the pointer, so grabbing it off-centre does not
// make it jump.
void TimelineTrackWidget::dragTo(int px)
{
    // Nothing moves until the pointer passes the platform's drag distance. After that, moving
    // stays true even if the pointer returns.
    if (!m_drag->moving && std::abs(px - m_drag->pressX) < QApplication::startDragDistance())
        return;
    if (!m_drag->moving)
        setCursor(Qt::SizeHorCursor);
    m_drag->moving = true;
    const double requested =
        snapped(m_drag->fromMs + double(px - m_drag->pressX) / usableWidth() * viewSpan());
    if (m_drag->group.size() <= 1) {
        // A single keyframe stays at its start time when allowedTime gives no time. A group shifts
        // by the offset allowedShift allows, or by 0 when it allows none.
        m_drag->toMs =
            KeyframeTiming::allowedTime(m_keyframes, m_drag->index, requested, m_durationMs)
                .value_or(m_drag->fromMs);
    } else {
        const int shift = KeyframeTiming::allowedShift(m_keyframes, m_drag->group,
                                                       requested - m_drag->fromMs, m_durationMs)
                              .value_or(0);
        m_drag->toMs = m_drag->fromMs + shift;
    }
    update();
}

// Selects what lies between press and pointer, besides what was selected before.
void TimelineTrackWidget::stretchRubberBand(int px)
{
    RubberBand& band = *m_band;
    if (!band.moving && std::abs(px - band.pressX) < QApplication::startDragDistance())
        return;
    band.moving = true;
    band.toX = px;
    const int left = std::min(band.pressX, band.toX);
    const int right = std::max(band.pressX, band.toX);
    // The selection is rebuilt from the pre-band state on each move, so shrinking the band
    // deselects keyframes again.
    m_selection = band.before;
    for (int i = 0; i < int(m_keyframes.size()); ++i) {
        const int x = timeToX(m_keyframes[std::size_t(i)].timeMs);
        if (x >= left && x <= right)
            insertSorted(m_selection, i);
    }
    // The primary survives only if it is still selected; otherwise it becomes the first selected
    // keyframe, or −1 when none remain.
    if (!isSelected(m_selectedIndex))
        m_selectedIndex = m_selection.empty() ? -1 : m_selection.front();
    update();
}

void TimelineTrackWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // Only left presses start a band or a drag, so other buttons have nothing to end.
    if (event->button() != Qt::LeftButton)
        return;
    if (m_band) {
        const bool moved = m_band->moving;
        m_band.reset();
        update();
        if (moved)
            emit selectionChanged();
        return;
    }
    if (!m_drag)
        return;
    // The drag is copied first because endDrag resets m_drag.
    const Drag drag = *m_drag;
    endDrag();
    if (!drag.moving) {
        if (drag.collapseOnClick) {
            m_selection = {drag.index};
            emit selectionChanged();
        }
        return;
    }
    // A drag that ends where it started emits nothing.
    if (drag.toMs == drag.fromMs)
        return;
    // A single keyframe reports its new time; a group reports the offset applied to all its
    // members.
    if (drag.group.size() <= 1)
        emit keyframeDragged(drag.index, drag.toMs);
    else
        emit keyframesDragged(drag.group, drag.toMs - drag.fromMs);
}

void TimelineTrackWidget::keyPressEvent(QKeyEvent* event)
{
    // Other keys, and Escape with nothing in progress, go to QWidget, which passes them on to the
    // parent.
    if (event->key() != Qt::Key_Escape || (!m_drag && !m_band)) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (m_band) {
        // Restores the selection from before the band without emitting selectionChanged.
        m_selection = m_band->before;
        m_band.reset();
        update();
    }
    endDrag();
}

void TimelineTrackWidget::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    // A wheel with no vertical movement scrolls by its horizontal delta instead.
    const int notches = delta.y() != 0 ? delta.y() : delta.x();
    if (event->modifiers() & Qt::ControlModifier) {
        // The zoom factor is 1.25^(delta/120): one notch up divides the span by 1.25 around the
        // pointer, and one notch down multiplies it by 1.25.
        zoomAt(std::pow(kWheelZoomFactor, double(notches) / kWheelNotch),
               int(std::lround(event->position().x())));
        event->accept();
        return;
    }
    // When the whole motion is shown there is nothing to scroll, so the event is ignored and goes
    // to the parent.
    if (m_fitAll) {
        event->ignore();
        return;
    }
    // Wheel up moves earlier in time. One notch shifts the view by a tenth of the span; for
    // example, a 2000 ms span moves 200 ms.
    setViewStart(m_viewStartMs - double(notches) / kWheelNotch * kWheelScrollFraction * viewSpan());
    event->accept();
}

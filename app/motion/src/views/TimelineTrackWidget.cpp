#include "views/TimelineTrackWidget.h"

#include "motion/KeyframeBalance.h"
#include "motion/KeyframeTiming.h"
#include "views/StudioTheme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int kMinDurationMs = 10;
constexpr double kFarOffTrackPx = 1 << 20;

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
    m_durationMs = std::max(ms, kMinDurationMs);
    endDrag();
    checkFeasibility();
    update();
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
    endDrag();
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
    m_selectedIndex = index;
    update();
}

int TimelineTrackWidget::usableWidth() const
{
    // A track narrower than its margins still maps time onto at least one pixel.
    return std::max(width() - 2 * kMarginPx, 1);
}

int TimelineTrackWidget::timeToX(int timeMs) const
{
    // Times far outside the motion land just off the widget instead of overflowing int.
    const double x = std::trunc(double(timeMs) / m_durationMs * usableWidth());
    return kMarginPx + int(std::clamp(x, -kFarOffTrackPx, kFarOffTrackPx));
}

int TimelineTrackWidget::tickIntervalMs(int durationMs)
{
    // Long motions get wider ticks so a repaint draws at most kMaxTicks of them.
    constexpr qint64 kLongInterval = 2000;
    if (durationMs > kLongInterval * kMaxTicks) {
        const qint64 steps =
            (durationMs + kLongInterval * kMaxTicks - 1) / (kLongInterval * kMaxTicks);
        return int(kLongInterval * steps);
    }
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
    const qint64 interval = tickIntervalMs(m_durationMs);
    for (qint64 t = 0; t <= m_durationMs; t += interval) {
        const int x = timeToX(int(t));
        painter.drawLine(x, h - 8, x, h);
    }

    // Segments a servo cannot follow: a bar under the span (at least a few pixels wide).
    painter.setPen(Qt::NoPen);
    painter.setBrush(StudioTheme::balanceColour(BalanceStability::Outside));
    for (const FeasibilityIssue& issue : m_issues) {
        const int x0 = timeToX(issue.fromMs);
        const int x1 = std::max(timeToX(issue.toMs), x0 + 4);
        painter.drawRect(x0, h - 4, x1 - x0, 3);
    }

    const int mid = h / 2;
    for (int i = 0; i < int(m_keyframes.size()); ++i) {
        const bool selected = i == m_selectedIndex;
        const QColor fill = isKeyframeUnstable(i)
                                ? StudioTheme::balanceColour(BalanceStability::Outside)
                                : StudioTheme::colour(StudioTheme::Colour::Keyframe);
        painter.setBrush(selected ? StudioTheme::colour(StudioTheme::Colour::SelectedKeyframe)
                                  : fill);
        painter.setPen(
            selected ? QPen(StudioTheme::colour(StudioTheme::Colour::SelectedKeyframeOutline), 1.5)
                     : QPen(StudioTheme::colour(StudioTheme::Colour::KeyframeOutline), 1));
        painter.drawPolygon(diamond(timeToX(shownTime(i)), mid));
    }

    const int px = timeToX(m_playheadMs);
    const QColor playhead = StudioTheme::colour(StudioTheme::Colour::Playhead);
    painter.setPen(QPen(playhead, 2));
    painter.drawLine(px, 0, px, h);
    painter.setBrush(playhead);
    QPolygon head;
    head << QPoint(px - 4, 0) << QPoint(px + 4, 0) << QPoint(px, 6);
    painter.drawPolygon(head);
}

void TimelineTrackWidget::mousePressEvent(QMouseEvent* event)
{
    const int px = int(std::lround(event->position().x()));
    const double fraction = std::clamp(double(px - kMarginPx) / usableWidth(), 0.0, 1.0);

    int hit = -1;
    int bestDistance = kHitRadiusPx;
    for (int i = 0; i < int(m_keyframes.size()); ++i) {
        const int d = std::abs(timeToX(m_keyframes[std::size_t(i)].timeMs) - px);
        if (d < bestDistance) {
            bestDistance = d;
            hit = i;
        }
    }

    if (hit >= 0) {
        m_selectedIndex = hit;
        const int timeMs = m_keyframes[std::size_t(hit)].timeMs;
        if (event->button() == Qt::LeftButton)
            m_drag = Drag{hit, px, timeMs, timeMs, false};
        emit keyframeClicked(hit, timeMs);
    } else {
        m_selectedIndex = -1;
        emit trackClicked(int(std::trunc(m_durationMs * fraction)));
    }
    update();
}

int TimelineTrackWidget::shownTime(int index) const
{
    if (m_drag && m_drag->moving && m_drag->index == index)
        return m_drag->toMs;
    return m_keyframes[std::size_t(index)].timeMs;
}

void TimelineTrackWidget::endDrag()
{
    if (!m_drag)
        return;
    m_drag.reset();
    setCursor(Qt::PointingHandCursor);
    update();
}

// The diamond keeps its distance to the pointer, so grabbing it off-centre does not
// make it jump.
void TimelineTrackWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_drag)
        return;
    const int px = int(std::lround(event->position().x()));
    if (!m_drag->moving && std::abs(px - m_drag->pressX) < QApplication::startDragDistance())
        return;
    if (!m_drag->moving)
        setCursor(Qt::SizeHorCursor);
    m_drag->moving = true;
    const double requested =
        m_drag->fromMs + double(px - m_drag->pressX) / usableWidth() * m_durationMs;
    m_drag->toMs = KeyframeTiming::allowedTime(m_keyframes, m_drag->index, requested, m_durationMs)
                       .value_or(m_drag->fromMs);
    update();
}

void TimelineTrackWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_drag || event->button() != Qt::LeftButton)
        return;
    const Drag drag = *m_drag;
    endDrag();
    if (drag.moving && drag.toMs != drag.fromMs)
        emit keyframeDragged(drag.index, drag.toMs);
}

void TimelineTrackWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Escape || !m_drag) {
        QWidget::keyPressEvent(event);
        return;
    }
    endDrag();
}

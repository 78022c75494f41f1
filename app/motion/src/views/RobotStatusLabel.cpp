/*
 * Shows a RobotHealth object in a label. Link and telemetry events are passed to it, and refresh
 * turns its state into text, a theme style and a stateChanged signal. A timer repeats refresh
 * every kRefreshMs, but only between linkUp and linkDown, so the telemetry age shown keeps moving
 * while the link is up. The clock can be injected; without one a monotonic elapsed timer is used.
 */
#include "views/RobotStatusLabel.h"

#include "views/StudioTheme.h"

#include <QElapsedTimer>

#include <memory>
#include <utility>

namespace {

constexpr int kRefreshMs = 200;

RobotHealth::Clock steadyClock()
{
    // The shared pointer keeps the timer alive inside the returned lambda, and every copy of the
    // clock counts from the same start.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return timer->elapsed(); };
}

StudioTheme::WidgetStyle styleFor(RobotHealth::State state)
{
    switch (state) {
    case RobotHealth::State::Answering:
        return StudioTheme::WidgetStyle::RobotAnswering;
    case RobotHealth::State::Silent:
        return StudioTheme::WidgetStyle::RobotSilent;
    case RobotHealth::State::NoLink:
    // NoLink and Waiting both use the unknown style.
    case RobotHealth::State::Waiting:
        break;
    }
    return StudioTheme::WidgetStyle::RobotUnknown;
}

} // namespace

RobotStatusLabel::RobotStatusLabel(QWidget* parent, RobotHealth::Clock clock)
    : QLabel(parent), m_health(clock ? std::move(clock) : steadyClock())
{
    setObjectName(QStringLiteral("robotStatusLabel"));
    m_refreshTimer.setInterval(kRefreshMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &RobotStatusLabel::refresh);
    refresh();
}

void RobotStatusLabel::linkUp()
{
    m_health.linkUp();
    m_refreshTimer.start();
    refresh();
}

void RobotStatusLabel::linkDown()
{
    m_health.linkDown();
    m_refreshTimer.stop();
    refresh();
}

void RobotStatusLabel::telemetryArrived()
{
    // This does not refresh; the next timer tick shows the new telemetry, at most kRefreshMs
    // later.
    m_health.telemetryArrived();
}

void RobotStatusLabel::refresh()
{
    const RobotHealth::State state = m_health.state();
    setText(m_health.text());
    const QString style = StudioTheme::style(styleFor(state));
    // The style sheet is reapplied only when it changes, because setting it restyles the widget.
    if (styleSheet() != style)
        setStyleSheet(style);
    // The signal fires only on a change of state. Because the shown state starts at NoLink, the
    // first refresh emits only if the health object reports some other state.
    if (state == m_shownState)
        return;
    m_shownState = state;
    emit stateChanged(state);
}

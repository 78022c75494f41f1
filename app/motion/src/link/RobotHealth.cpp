/*
 * Tracks link and telemetry times from an injected clock and derives a state and a status line
 * from them. linkUp starts a fresh wait and clears earlier telemetry, telemetryArrived records the
 * latest arrival, and state and text read the clock on every call.
 */
#include "link/RobotHealth.h"

#include <utility>

RobotHealth::RobotHealth(Clock clock) : m_clock(std::move(clock)) {}

void RobotHealth::linkUp()
{
    m_linkUp = true;
    m_linkUpAt = m_clock();
    m_hasTelemetry = false;
}

void RobotHealth::linkDown()
{
    m_linkUp = false;
}

void RobotHealth::telemetryArrived()
{
    m_hasTelemetry = true;
    m_lastTelemetryAt = m_clock();
}

RobotHealth::State RobotHealth::state() const
{
    if (!m_linkUp) {
        return State::NoLink;
    }
    // Before the first telemetry the age counts from link-up: link up at 10000, no telemetry,
    // clock at 12000 gives 2000, which is Silent.
    const qint64 since = m_clock() - (m_hasTelemetry ? m_lastTelemetryAt : m_linkUpAt);
    if (since >= kSilentAfterMs) {
        return State::Silent;
    }
    return m_hasTelemetry ? State::Answering : State::Waiting;
}

QString RobotHealth::ageText(qint64 ms)
{
    if (ms < 1000) {
        return QStringLiteral("%1 ms ago").arg(ms);
    }
    // For example, 1530 ms gives "1.5 s ago".
    return QStringLiteral("%1 s ago").arg(QString::number(ms / 1000.0, 'f', 1));
}

QString RobotHealth::text() const
{
    // The age only has meaning once telemetry has arrived, and it is only used on those paths.
    const qint64 age = m_clock() - m_lastTelemetryAt;
    switch (state()) {
    case State::NoLink:
        return QStringLiteral("Robot: no link");
    case State::Waiting:
        return QStringLiteral("Robot: waiting for telemetry");
    case State::Answering:
        return QStringLiteral("Robot: answering · telemetry %1").arg(ageText(age));
    case State::Silent:
        break;
    }
    if (!m_hasTelemetry) {
        return QStringLiteral("Robot: silent · no telemetry");
    }
    return QStringLiteral("Robot: silent · telemetry %1 (stale)").arg(ageText(age));
}

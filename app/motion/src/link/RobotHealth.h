#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// Whether the robot itself answers while the broker link is up: the age of its latest
// telemetry, and "silent" once none has arrived for 2 s. A mistyped robot id or a robot
// that is switched off shows here, even though the broker connection is fine.
class RobotHealth
{
public:
    // Monotonic milliseconds.
    using Clock = std::function<qint64()>;

    static constexpr qint64 kSilentAfterMs = 2000;

    enum class State
    {
        NoLink,
        Waiting, // link up for less than 2 s, no telemetry yet
        Answering,
        Silent
    };

    explicit RobotHealth(Clock clock);

    void linkUp();
    void linkDown();
    void telemetryArrived();

    State state() const;
    QString text() const;

private:
    static QString ageText(qint64 ms);

    Clock m_clock;
    bool m_linkUp = false;
    qint64 m_linkUpAt = 0;
    bool m_hasTelemetry = false;
    qint64 m_lastTelemetryAt = 0;
};

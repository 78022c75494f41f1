#pragma once

#include "link/RobotHealth.h"

#include <QLabel>
#include <QTimer>

// The robot indicator beside the link label: "Robot: answering" with the age of the
// latest telemetry, or "Robot: silent" (amber) once none has arrived for 2 s while the
// broker link is up. Refreshes itself while the link is up.
class RobotStatusLabel : public QLabel
{
    Q_OBJECT

public:
    explicit RobotStatusLabel(QWidget* parent = nullptr,
                              RobotHealth::Clock clock = RobotHealth::Clock());

    void linkUp();
    void linkDown();
    void telemetryArrived();

signals:
    // The robot began or stopped answering, or the link came or went.
    void stateChanged(RobotHealth::State state);

private:
    void refresh();

    RobotHealth m_health;
    RobotHealth::State m_shownState = RobotHealth::State::NoLink;
    QTimer m_refreshTimer;
};

#pragma once

#include "robot/RobotTypes.h"

#include <QObject>

// What the motion layer needs of the link to the robot: whether a pose can go out, a
// way to send one, and what was sent and reported. MqttClient is the real link; tests
// put a recording double in its place.
class RobotLink : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isConnected() const = 0;
    // Queues every channel of the pose for the robot; false when nothing could be queued.
    virtual bool sendPwm(const ServoPwmArray& pwm) = 0;

signals:
    // After every pose that went out: the targets the robot now holds (clamped to the wire
    // range) for the channels that were offered.
    void pwmSent(const ServoPwmArray& pwm, const ServoValidArray& mask);
    // May be emitted on the link's own thread; connect with queued (or auto) delivery.
    void telemetryReceived(const ServoPwmArray& pwmValues, const ServoValidArray& validMask);
};

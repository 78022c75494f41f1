#pragma once

#include "link/RobotLink.h"

#include <QtGlobal>

#include <functional>
#include <vector>

// A robot link for pure logic tests: it records every pose it is asked to send with the
// time of the injected clock, whether it was connected or not, and reports telemetry on
// request.
class FakeRobotLink : public RobotLink
{
    Q_OBJECT

public:
    using Clock = std::function<qint64()>;

    struct Sent
    {
        qint64 atMs = 0;
        ServoPwmArray pwm{};
        bool whileConnected = false;
    };

    explicit FakeRobotLink(Clock clock, QObject* parent = nullptr);

    void setConnected(bool connected) { m_connected = connected; }
    bool isConnected() const override { return m_connected; }
    // Like the real link: false and no pwmSent while disconnected.
    bool sendPwm(const ServoPwmArray& pwm) override;

    void report(const ServoPwmArray& pwm, const ServoValidArray& valid);

    const std::vector<Sent>& sent() const { return m_sent; }
    std::vector<qint64> sendTimes() const;
    void clear() { m_sent.clear(); }

private:
    Clock m_clock;
    bool m_connected = true;
    std::vector<Sent> m_sent;
};

/*
 * Records each send with the injected clock's time and the connection flag. It emits pwmSent, with
 * every servo marked valid, only while connected; report re-emits the given telemetry.
 */
#include "FakeRobotLink.h"

#include <utility>

FakeRobotLink::FakeRobotLink(Clock clock, QObject* parent)
    : RobotLink(parent), m_clock(std::move(clock))
{}

bool FakeRobotLink::sendPwm(const ServoPwmArray& pwm)
{
    // Recorded before the connection check, so refused sends also appear, with whileConnected
    // false.
    m_sent.push_back({m_clock(), pwm, m_connected});
    if (!m_connected)
        return false;
    ServoValidArray all{};
    all.fill(true);
    emit pwmSent(pwm, all);
    return true;
}

void FakeRobotLink::report(const ServoPwmArray& pwm, const ServoValidArray& valid)
{
    emit telemetryReceived(pwm, valid);
}

std::vector<qint64> FakeRobotLink::sendTimes() const
{
    std::vector<qint64> times;
    for (const Sent& sent : m_sent)
        times.push_back(sent.atMs);
    return times;
}

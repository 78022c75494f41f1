/*
 * Keeps the connection state, the target address, the count of failed attempts and the last
 * failure message. text() and colour() are derived from these on each call.
 */
#include "link/LinkStatus.h"

void LinkStatus::connecting(const QString& host, int port)
{
    m_state = State::Connecting;
    m_host = host;
    m_port = port;
    resetRetries();
}

void LinkStatus::connected()
{
    m_state = State::Connected;
    resetRetries();
}

void LinkStatus::lost()
{
    m_state = State::Lost;
    // Only the count restarts. The last error is kept, so the same cause seen right after a loss
    // is not announced again.
    m_failures = 0;
}

void LinkStatus::idle()
{
    m_state = State::Idle;
    resetRetries();
}

bool LinkStatus::failed(const QString& message)
{
    ++m_failures;
    // Example: two identical "refused" failures in a row return true, then false, leaving the
    // retry count at 2.
    const bool newCause = message != m_lastError;
    m_lastError = message;
    return newCause;
}

void LinkStatus::resetRetries()
{
    m_failures = 0;
    m_lastError.clear();
}

QString LinkStatus::text() const
{
    // The retry suffix appears only while connecting or after a loss.
    const QString retries =
        m_failures > 0 ? QStringLiteral(" (retry %1)").arg(m_failures) : QString();
    switch (m_state) {
    case State::Connecting:
        return QStringLiteral("MQTT: Connecting (%1:%2)...").arg(m_host).arg(m_port) + retries;
    case State::Connected:
        return QStringLiteral("MQTT: Connected (%1:%2)").arg(m_host).arg(m_port);
    case State::Lost:
        return QStringLiteral("MQTT: Disconnected") + retries;
    case State::Idle:
        break;
    }
    return QStringLiteral("MQTT: Disconnected");
}

LinkStatus::Colour LinkStatus::colour() const
{
    switch (m_state) {
    case State::Connecting:
        return Colour::Amber;
    case State::Connected:
        return Colour::Green;
    case State::Lost:
    case State::Idle:
        break;
    }
    return Colour::Red;
}

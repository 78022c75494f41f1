#pragma once

#include <chrono>

// When a session pings the broker, and when an unanswered ping means the session is gone.
// A PINGREQ goes out every half keep-alive whatever else flows; a PINGRESP that has not
// come back within 10 s (half the keep-alive when that is shorter) marks a broker or
// network that went silent without closing the connection.
class KeepAlive
{
public:
    using Clock = std::chrono::steady_clock;

    enum class Action
    {
        None,
        SendPing,
        SessionLost
    };

    // keepaliveSeconds as announced in CONNECT.
    KeepAlive(int keepaliveSeconds, Clock::time_point sessionStart);

    Action due(Clock::time_point now) const;
    void pingSent(Clock::time_point now);
    void pingAnswered();

    std::chrono::milliseconds answerTimeout() const { return m_answerTimeout; }

private:
    std::chrono::seconds m_pingInterval;
    std::chrono::milliseconds m_answerTimeout;
    Clock::time_point m_lastPing;
    bool m_awaitingAnswer = false;
};

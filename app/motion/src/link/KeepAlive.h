#pragma once

#include <chrono>

// When a session pings the broker, and when a broker that stopped answering means the
// attempt or the session is gone. The broker has 10 s (half the keep-alive when that is
// shorter) to answer CONNECT with CONNACK, and as long to answer each PINGREQ; a peer that
// stays silent, or a network that went silent without closing the connection, shows no
// other way. Once accepted, a PINGREQ goes out every half keep-alive whatever else flows.
class KeepAlive
{
public:
    using Clock = std::chrono::steady_clock;

    enum class Action
    {
        None,
        SendPing,
        Unanswered
    };

    // keepaliveSeconds as announced in the CONNECT that went out at connectSent.
    KeepAlive(int keepaliveSeconds, Clock::time_point connectSent);

    Action due(Clock::time_point now) const;
    // CONNACK accepted the session: pings start from here.
    void accepted(Clock::time_point now);
    void pingSent(Clock::time_point now);
    void pingAnswered();

    std::chrono::milliseconds answerTimeout() const { return m_answerTimeout; }

private:
    std::chrono::seconds m_pingInterval;
    std::chrono::milliseconds m_answerTimeout;
    enum class Awaiting
    {
        ConnAck,
        Nothing,
        PingResp
    };

    Clock::time_point m_lastRequest;
    Awaiting m_awaiting = Awaiting::ConnAck;
};

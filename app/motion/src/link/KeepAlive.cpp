/*
 * Tracks one outstanding request at a time: first the CONNECT, then each PINGREQ. The answer is
 * timed from when the request went out, and the ping interval only runs while nothing is
 * outstanding.
 */
#include "link/KeepAlive.h"

#include <algorithm>

namespace {

constexpr std::chrono::milliseconds kMaxAnswerTimeout{10000};

} // namespace

// Integer halving: keepalive 60 gives a 30 s ping interval and min(10 s, 30 s) = 10 s to answer,
// while keepalive 10 gives 5 s and 5 s.
KeepAlive::KeepAlive(int keepaliveSeconds, Clock::time_point connectSent)
    : m_pingInterval(keepaliveSeconds / 2),
      m_answerTimeout(
          std::min(kMaxAnswerTimeout, std::chrono::milliseconds(keepaliveSeconds * 500))),
      m_lastRequest(connectSent)
{}

KeepAlive::Action KeepAlive::due(Clock::time_point now) const
{
    if (m_awaiting != Awaiting::Nothing) {
        return now - m_lastRequest >= m_answerTimeout ? Action::Unanswered : Action::None;
    }
    // The elapsed time is truncated to whole seconds before it is compared.
    const auto sincePing = std::chrono::duration_cast<std::chrono::seconds>(now - m_lastRequest);
    return sincePing >= m_pingInterval ? Action::SendPing : Action::None;
}

void KeepAlive::accepted(Clock::time_point now)
{
    m_lastRequest = now;
    m_awaiting = Awaiting::Nothing;
}

void KeepAlive::pingSent(Clock::time_point now)
{
    m_lastRequest = now;
    m_awaiting = Awaiting::PingResp;
}

// A PINGRESP before CONNACK answers nothing: the broker still owes the CONNACK.
void KeepAlive::pingAnswered()
{
    if (m_awaiting == Awaiting::PingResp) {
        m_awaiting = Awaiting::Nothing;
    }
}

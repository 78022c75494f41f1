#include "link/KeepAlive.h"

#include <algorithm>

namespace {

constexpr std::chrono::milliseconds kMaxAnswerTimeout{10000};

} // namespace

KeepAlive::KeepAlive(int keepaliveSeconds, Clock::time_point sessionStart)
    : m_pingInterval(keepaliveSeconds / 2),
      m_answerTimeout(
          std::min(kMaxAnswerTimeout, std::chrono::milliseconds(keepaliveSeconds * 500))),
      m_lastPing(sessionStart)
{}

KeepAlive::Action KeepAlive::due(Clock::time_point now) const
{
    if (m_awaitingAnswer) {
        return now - m_lastPing >= m_answerTimeout ? Action::SessionLost : Action::None;
    }
    const auto sincePing = std::chrono::duration_cast<std::chrono::seconds>(now - m_lastPing);
    return sincePing >= m_pingInterval ? Action::SendPing : Action::None;
}

void KeepAlive::pingSent(Clock::time_point now)
{
    m_lastPing = now;
    m_awaitingAnswer = true;
}

void KeepAlive::pingAnswered()
{
    m_awaitingAnswer = false;
}

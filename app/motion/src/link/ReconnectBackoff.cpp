/*
 * Picks the pause before the next connection attempt from whether the last attempt got a session
 * and how long that session lived, with the growing pause for short sessions kept in
 * m_nextDropPause.
 */
#include "link/ReconnectBackoff.h"

#include <algorithm>

namespace {

constexpr std::chrono::milliseconds kRetryPause{1000};
constexpr std::chrono::milliseconds kShortSession{1000};
constexpr std::chrono::milliseconds kMaxDropPause{30000};

} // namespace

std::chrono::milliseconds ReconnectBackoff::afterAttempt(bool accepted,
                                                         std::chrono::milliseconds lived)
{
    if (!accepted) {
        return kRetryPause;
    }
    if (lived >= kShortSession) {
        m_nextDropPause = kRetryPause;
        return std::chrono::milliseconds(0);
    }
    const std::chrono::milliseconds pause = m_nextDropPause;
    // Repeated short sessions give 1, 2, 4, 8, 16, 30, 30 s; the cap keeps the doubling bounded.
    m_nextDropPause = std::min(kMaxDropPause, m_nextDropPause * 2);
    return pause;
}

#pragma once

#include <chrono>

// The pause before the next connection attempt. An attempt that got no session waits
// 1 s; a session the broker accepted and dropped again within a second (a topic it
// rejects, a client id it kicks) waits 1 s, then 2, 4, ... up to 30 s, so that no
// setting turns into a reconnect storm. A session that lived longer resets the pause.
class ReconnectBackoff
{
public:
    std::chrono::milliseconds afterAttempt(bool accepted, std::chrono::milliseconds lived);

private:
    std::chrono::milliseconds m_nextDropPause{1000};
};

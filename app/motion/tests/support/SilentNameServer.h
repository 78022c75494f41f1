#pragma once

#include <netinet/in.h>

namespace kolvanto::test {

// A DNS server on loopback UDP that takes every query and never answers, as a resolver
// behind a dead network does. While it exists, the MQTT client's name lookups go to it.
class SilentNameServer
{
public:
    SilentNameServer();
    ~SilentNameServer();
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;

    bool isListening() const { return m_fd >= 0; }
    const sockaddr_in& address() const { return m_address; }
    // Queries received so far.
    int queries();

private:
    int m_fd = -1;
    sockaddr_in m_address{};
    int m_queries = 0;
};

} // namespace kolvanto::test

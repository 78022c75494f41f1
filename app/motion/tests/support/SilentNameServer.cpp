/*
 * Opens a loopback UDP socket on a port the kernel chooses and points AddressLookup at it, then
 * counts incoming datagrams as queries without ever replying. The destructor removes the redirect
 * before it closes the socket.
 */
#include "SilentNameServer.h"

#include "link/AddressLookup.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kolvanto::test {

SilentNameServer::SilentNameServer()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        // On failure m_fd stays -1, so isListening() is false and lookups are never redirected.
        return;
    }
    m_address.sin_family = AF_INET;
    m_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port stays zero from value-initialisation, so bind picks a free port and getsockname
    // writes it back into m_address.
    socklen_t length = sizeof m_address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&m_address), sizeof m_address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&m_address), &length) != 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
    AddressLookup::setNameServerForTesting(&m_address);
}

SilentNameServer::~SilentNameServer()
{
    AddressLookup::setNameServerForTesting(nullptr);
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

int SilentNameServer::queries()
{
    char buffer[1500];
    // Non-blocking reads drain only what is queued now, and the count keeps growing across calls;
    // a datagram longer than the buffer still counts once.
    while (m_fd >= 0 && ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        ++m_queries;
    }
    return m_queries;
}

} // namespace kolvanto::test

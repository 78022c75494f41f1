/*
 * Listens on an ephemeral loopback port and serves every client from one background thread with
 * select(). The 10 ms timeout lets the thread see the destructor's stop flag. Bytes from all
 * connections are appended to one shared buffer under the mutex, in arrival order. The fixed reply
 * is sent at most once per connection, after its first data.
 */
#include "RawTcpPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kolvanto::test {

namespace {

struct Client
{
    int fd;
    bool replied;
};

} // namespace

RawTcpPeer::RawTcpPeer(std::vector<std::uint8_t> reply, bool closeAfterReply)
    : m_reply(std::move(reply)), m_closeAfterReply(closeAfterReply)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // On any failure the socket is closed, m_listenFd stays -1 so isListening() is false, and no
    // thread starts.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return;
    }
    m_listenFd = fd;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread(&RawTcpPeer::serve, this);
}

RawTcpPeer::~RawTcpPeer()
{
    // The thread is joined before the listening socket is closed, because serve() still selects on
    // m_listenFd.
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
    }
}

std::vector<std::uint8_t> RawTcpPeer::received() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_received;
}

void RawTcpPeer::serve()
{
    std::vector<Client> clients;
    while (!m_stop) {
        fd_set readSet;
        FD_ZERO(&readSet);
        FD_SET(m_listenFd, &readSet);
        int maxFd = m_listenFd;
        for (const Client& c : clients) {
            FD_SET(c.fd, &readSet);
            maxFd = c.fd > maxFd ? c.fd : maxFd;
        }
        timeval tv{0, 10000};
        // A timeout or error simply restarts the loop, which rechecks m_stop.
        if (::select(maxFd + 1, &readSet, nullptr, nullptr, &tv) <= 0) {
            continue;
        }
        if (FD_ISSET(m_listenFd, &readSet)) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                clients.push_back({fd, false});
                ++m_accepted;
            }
        }
        for (auto it = clients.begin(); it != clients.end();) {
            if (!FD_ISSET(it->fd, &readSet)) {
                ++it;
                continue;
            }
            std::uint8_t buffer[4096];
            const ssize_t n = ::recv(it->fd, buffer, sizeof buffer, 0);
            // recv returns 0 when the peer hung up and a negative value on error; both close the
            // connection and count it.
            bool drop = n <= 0;
            if (n > 0) {
                std::lock_guard<std::mutex> guard(m_mutex);
                m_received.insert(m_received.end(), buffer, buffer + n);
            }
            if (n > 0 && !it->replied && !m_reply.empty()) {
                ::send(it->fd, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
                it->replied = true;
                // With closeAfterReply the connection is closed right after the reply; otherwise
                // it stays open and later data is only recorded.
                drop = m_closeAfterReply;
            }
            if (drop) {
                ::close(it->fd);
                ++m_closed;
                // erase returns the next element, so the iterator is not advanced again.
                it = clients.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Connections still open at stop are closed here without being counted in m_closed.
    for (const Client& c : clients) {
        ::close(c.fd);
    }
}

} // namespace kolvanto::test

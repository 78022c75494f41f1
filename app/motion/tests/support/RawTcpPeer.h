#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace kolvanto::test {

// A loopback TCP server that is not an MQTT broker: it accepts connections,
// answers each one with fixed bytes (or nothing at all) and records what it
// received. For faults a real broker cannot be made to show.
class RawTcpPeer
{
public:
    // reply: sent once right after the first bytes arrive; empty = stay silent.
    // closeAfterReply: close the connection once the reply is out.
    explicit RawTcpPeer(std::vector<std::uint8_t> reply = {}, bool closeAfterReply = false);
    ~RawTcpPeer();
    RawTcpPeer(const RawTcpPeer&) = delete;
    RawTcpPeer& operator=(const RawTcpPeer&) = delete;

    bool isListening() const { return m_listenFd >= 0; }
    int port() const { return m_port; }
    int acceptedCount() const { return m_accepted; }
    // Connections whose peer has hung up (or that this side closed).
    int closedCount() const { return m_closed; }
    std::vector<std::uint8_t> received() const;

private:
    void serve();

    std::vector<std::uint8_t> m_reply;
    bool m_closeAfterReply;
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_closed{0};
    mutable std::mutex m_mutex;
    std::vector<std::uint8_t> m_received;
    std::thread m_thread;
};

} // namespace kolvanto::test

#pragma once

#include <string>
#include <sys/types.h>

namespace kolvanto::test {

// A private Debian mosquitto broker on loopback for one test binary: generated
// config in a temp dir, free ports, started and stopped by the test itself.
// The anonymous listener is port(); with credentials set, authPort() is a
// second listener that only accepts that user name and password.
class MosquittoBroker
{
public:
    struct Options
    {
        std::string username; // empty: no password listener
        std::string password;
    };

    MosquittoBroker();
    explicit MosquittoBroker(Options options);
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // Starts the broker (on the same ports after the first start) and waits
    // until it accepts connections; false with error() set when it did not.
    bool start();
    // Ends the broker gracefully (SIGTERM, then SIGKILL after 2 s).
    void stop();
    // Ends the broker abruptly, as a crash would.
    void kill();
    bool restart();
    // Suspends the broker process (SIGSTOP): its connections stay open but nothing is
    // answered any more, as with a hung broker or a network that silently drops packets.
    void freeze();
    void thaw();
    bool isRunning() const { return m_pid > 0; }

    int port() const { return m_port; }
    int authPort() const { return m_authPort; }
    const std::string& error() const { return m_error; }
    // The broker's log, for failure messages.
    std::string log() const;

private:
    bool prepare();
    bool writeConfig();
    bool writePasswordFile();
    bool launch();
    bool waitUntilAccepting();
    void terminate(int signal);

    Options m_options;
    std::string m_dir;
    int m_port = 0;
    int m_authPort = 0;
    pid_t m_pid = -1;
    std::string m_error;
};

// True when a TCP connection to 127.0.0.1:port succeeds.
bool loopbackAccepts(int port);
// A loopback port that was free a moment ago.
int freeLoopbackPort();

} // namespace kolvanto::test

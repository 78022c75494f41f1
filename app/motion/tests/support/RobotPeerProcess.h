#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace kolvanto::test {

// Runs robot_peer.py (the independent paho robot) as a child process and collects its
// output lines. Commands go to its stdin; see `robot_peer.py --help` for both.
class RobotPeerProcess
{
public:
    struct Frame
    {
        std::int64_t monotonicNs = 0; // receipt time, CLOCK_MONOTONIC
        std::vector<std::uint8_t> bytes;
    };

    // listen: "control" to act as the robot, "status" to act as the studio.
    RobotPeerProcess(int port, std::string robotId, std::string listen = "control");
    ~RobotPeerProcess();
    RobotPeerProcess(const RobotPeerProcess&) = delete;
    RobotPeerProcess& operator=(const RobotPeerProcess&) = delete;

    // Starts the script and waits for its first subscription.
    bool start(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    void command(const std::string& line);

    // Wait until the condition on the counters holds; false on timeout.
    bool waitForReady(int count, std::chrono::milliseconds timeout);
    bool waitForFrames(std::size_t count, std::chrono::milliseconds timeout);
    bool waitForPublished(int count, std::chrono::milliseconds timeout);

    int readyCount() const;
    std::vector<Frame> frames() const;
    std::string output() const;

    static std::string scriptPath();
    static std::string hex(const std::vector<std::uint8_t>& bytes);

private:
    void readOutput(int fd);
    void parseLine(const std::string& line);
    bool waitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& done);

    int m_port;
    std::string m_robotId;
    std::string m_listen;
    pid_t m_pid = -1;
    int m_stdin = -1;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Frame> m_frames;
    std::string m_output;
    int m_ready = 0;
    int m_published = 0;
};

} // namespace kolvanto::test

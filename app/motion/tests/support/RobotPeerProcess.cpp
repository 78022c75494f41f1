/*
 * Runs robot_peer.py under python3 with pipes on its stdin and stdout. A reader thread splits
 * stdout into lines. parseLine counts READY and PUB lines and decodes RX lines into timestamped
 * frames, all under one mutex, then notifies so the waitFor methods recheck their counters.
 * command() writes lines to the script. The destructor sends quit, waits up to 2 s, kills the
 * script if needed, and joins the reader.
 */
#include "RobotPeerProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kolvanto::test {

namespace {

std::vector<std::uint8_t> fromHex(const std::string& hex)
{
    std::vector<std::uint8_t> out;
    // Each pair of hex digits becomes one byte, e.g. "0A1F" gives 0x0A, 0x1F; a trailing odd digit
    // is dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

bool writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A write interrupted by a signal is retried. Partial writes continue from done, and any
        // other error or a zero-byte write gives up.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

RobotPeerProcess::RobotPeerProcess(int port, std::string robotId, std::string listen)
    : m_port(port), m_robotId(std::move(robotId)), m_listen(std::move(listen))
{}

RobotPeerProcess::~RobotPeerProcess()
{
    if (m_stdin >= 0) {
        writeAll(m_stdin, "quit\n");
        ::close(m_stdin);
    }
    if (m_pid > 0) {
        // A peer that does not leave within 2 s is killed.
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            ::usleep(10000);
        }
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // The reader returns only when the script's stdout reaches end of file, which follows once the
    // child has exited.
    if (m_reader.joinable())
        m_reader.join();
}

std::string RobotPeerProcess::scriptPath()
{
    const char* sourceDir = std::getenv("KOLVANTO_SOURCE_DIR");
    // Without the environment variable, the path falls back to the KOLVANTO_DEFAULT_SOURCE_DIR
    // macro.
    return std::string(sourceDir ? sourceDir : KOLVANTO_DEFAULT_SOURCE_DIR) +
           "/app/motion/tests/support/robot_peer.py";
}

std::string RobotPeerProcess::hex(const std::vector<std::uint8_t>& bytes)
{
    std::string out;
    char buf[3];
    for (std::uint8_t b : bytes) {
        // Upper-case two-digit hex, the form fromHex reads back.
        std::snprintf(buf, sizeof buf, "%02X", b);
        out += buf;
    }
    return out;
}

bool RobotPeerProcess::start(std::chrono::milliseconds timeout)
{
    int in[2];
    int out[2];
    // Both pipes are close-on-exec. The dup2 copies on descriptors 0 and 1 lose that flag, so the
    // script inherits only those.
    if (::pipe2(in, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return false;
    }
    const std::string script = scriptPath();
    const std::string port = std::to_string(m_port);
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::execl("/usr/bin/python3", "python3", "-u", script.c_str(), "--host", "127.0.0.1",
                "--port", port.c_str(), "--robot-id", m_robotId.c_str(), "--listen",
                m_listen.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    m_stdin = in[1];
    if (m_pid < 0) {
        ::close(out[0]);
        return false;
    }
    // The read end goes to the reader thread, which owns it and closes it.
    m_reader = std::thread([this, fd = out[0]] { readOutput(fd); });
    // Success means one READY line arrived in time; a script that fails to start makes this time
    // out and return false.
    return waitForReady(1, timeout);
}

void RobotPeerProcess::command(const std::string& line)
{
    if (m_stdin >= 0)
        writeAll(m_stdin, line + "\n");
}

void RobotPeerProcess::readOutput(int fd)
{
    std::string partial;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        partial.append(buf, static_cast<std::size_t>(n));
        std::size_t end;
        // Only complete lines are parsed. A tail without a newline waits in partial for the next
        // read and is dropped at end of file.
        while ((end = partial.find('\n')) != std::string::npos) {
            parseLine(partial.substr(0, end));
            partial.erase(0, end + 1);
        }
    }
    ::close(fd);
}

void RobotPeerProcess::parseLine(const std::string& line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_output += line + "\n";
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "READY") {
        ++m_ready;
    } else if (kind == "PUB") {
        ++m_published;
    } else if (kind == "RX") {
        Frame frame;
        std::string hexText;
        // An RX line carries a receive time in nanoseconds and the bytes as hex, e.g. "RX 123
        // 0A1F" gives one two-byte frame.
        words >> frame.monotonicNs >> hexText;
        frame.bytes = fromHex(hexText);
        m_frames.push_back(std::move(frame));
    }
    // Every line notifies, and each waiter checks its own condition under the same mutex.
    m_changed.notify_all();
}

bool RobotPeerProcess::waitUntil(std::chrono::milliseconds timeout,
                                 const std::function<bool()>& done)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // With a predicate, wait_for checks done() first, so a condition already met returns true at
    // once and spurious wake-ups are absorbed.
    return m_changed.wait_for(lock, timeout, done);
}

bool RobotPeerProcess::waitForReady(int count, std::chrono::milliseconds timeout)
{
    return waitUntil(timeout, [&] { return m_ready >= count; });
}

bool RobotPeerProcess::waitForFrames(std::size_t count, std::chrono::milliseconds timeout)
{
    return waitUntil(timeout, [&] { return m_frames.size() >= count; });
}

bool RobotPeerProcess::waitForPublished(int count, std::chrono::milliseconds timeout)
{
    return waitUntil(timeout, [&] { return m_published >= count; });
}

int RobotPeerProcess::readyCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ready;
}

std::vector<RobotPeerProcess::Frame> RobotPeerProcess::frames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

std::string RobotPeerProcess::output() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_output;
}

} // namespace kolvanto::test

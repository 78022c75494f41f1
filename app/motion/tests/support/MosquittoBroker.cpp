/*
 * Runs a private mosquitto broker as a child process for tests. start() first creates a temporary
 * directory and, when a username is set, a password file made by mosquitto_passwd. It then writes
 * a config with an anonymous loopback listener and, if needed, a password listener. It forks the
 * broker and polls until every configured port accepts TCP connections. Ports are picked on the
 * first start and reused on restarts, so clients reconnect to the same address. terminate()
 * signals, waits up to 2 s and then kills; the destructor stops the broker and deletes the
 * directory.
 */
#include "MosquittoBroker.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kolvanto::test {

namespace {

constexpr const char* kBrokerBinary = "/usr/sbin/mosquitto";
constexpr const char* kPasswdBinary = "/usr/bin/mosquitto_passwd";

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Runs a program without a shell, output to logPath; returns its exit status.
int runProgram(const std::vector<std::string>& argv, const std::string& logPath)
{
    // The child sends stdout and stderr to the log file and execs argv[0] as a full path, with no
    // PATH search. Exit status 127 means exec failed, and a child ended by a signal gives -1.
    const pid_t pid = ::fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void removeTree(const std::string& dir)
{
    if (dir.empty()) {
        return;
    }
    // Only the files this class creates are removed, so rmdir fails and leaves the directory if
    // anything else was written there.
    for (const char* name : {"mosquitto.conf", "passwd", "mosquitto.log"}) {
        ::unlink((dir + "/" + name).c_str());
    }
    ::rmdir(dir.c_str());
}

} // namespace

bool loopbackAccepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const sockaddr_in address = loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

int freeLoopbackPort()
{
    // Binding port 0 lets the kernel choose a free ephemeral port, which getsockname reads back.
    // The socket is then closed, so the port is only probably still free. 0 is returned on
    // failure.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

MosquittoBroker::MosquittoBroker() : MosquittoBroker(Options{}) {}

MosquittoBroker::MosquittoBroker(Options options) : m_options(std::move(options)) {}

MosquittoBroker::~MosquittoBroker()
{
    stop();
    removeTree(m_dir);
}

std::string MosquittoBroker::log() const
{
    std::ifstream in(m_dir + "/mosquitto.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool MosquittoBroker::prepare()
{
    // Preparation happens once per object: on a restart the directory and password file already
    // exist.
    if (!m_dir.empty()) {
        return true;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kolvanto-broker-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        m_error = "cannot create a temporary directory";
        return false;
    }
    m_dir = pattern;
    return writePasswordFile();
}

bool MosquittoBroker::writePasswordFile()
{
    if (m_options.username.empty()) {
        return true;
    }
    // -c creates the file anew and -b takes the password from the command line. The tool's output
    // goes into the broker log.
    const int status = runProgram(
        {kPasswdBinary, "-b", "-c", m_dir + "/passwd", m_options.username, m_options.password},
        m_dir + "/mosquitto.log");
    if (status != 0) {
        m_error = "mosquitto_passwd failed";
    }
    return status == 0;
}

bool MosquittoBroker::writeConfig()
{
    std::ofstream out(m_dir + "/mosquitto.conf", std::ios::trunc);
    // per_listener_settings gives each listener its own allow_anonymous and password_file settings
    // below.
    out << "per_listener_settings true\n"
        << "persistence false\n"
        << "set_tcp_nodelay true\n"
        << "log_dest stderr\n"
        << "log_type error\nlog_type warning\nlog_type notice\n";
    if (::geteuid() == 0) {
        // Otherwise the broker drops to a user that cannot read this directory.
        out << "user root\n";
    }
    out << "listener " << m_port << " 127.0.0.1\n"
        << "allow_anonymous true\n";
    if (m_authPort != 0) {
        out << "listener " << m_authPort << " 127.0.0.1\n"
            << "allow_anonymous false\n"
            << "password_file " << m_dir << "/passwd\n";
    }
    // The flush result reports any write error on the stream; the file closes when out leaves
    // scope.
    return static_cast<bool>(out.flush());
}

bool MosquittoBroker::launch()
{
    const std::string config = m_dir + "/mosquitto.conf";
    const std::string logPath = m_dir + "/mosquitto.log";
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        m_error = "fork failed";
        return false;
    }
    if (pid == 0) {
        // The broker must not outlive a crashed test.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent's pid is read before the fork. If the parent died before prctl ran, the child
        // was already reparented and would never get the death signal, so it exits instead.
        if (::getppid() != parent) {
            ::_exit(1);
        }
        const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execl(kBrokerBinary, kBrokerBinary, "-c", config.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    m_pid = pid;
    return true;
}

bool MosquittoBroker::waitUntilAccepting()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // A broker that exited during start-up, e.g. because its port was taken, is reaped here
        // and its log becomes the error; start() may then try new ports.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_error = "broker exited at start: " + log();
            return false;
        }
        if (loopbackAccepts(m_port) && (m_authPort == 0 || loopbackAccepts(m_authPort))) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_error = "broker did not accept connections within 5 s: " + log();
    terminate(SIGKILL);
    return false;
}

bool MosquittoBroker::start()
{
    if (isRunning()) {
        return true;
    }
    if (!prepare()) {
        return false;
    }
    // Ports are picked only while m_port is 0. On the first start, up to five fresh port pairs are
    // tried; a restart reuses the old ports and gets one attempt.
    const bool firstStart = m_port == 0;
    // A port picked as free may be taken by someone else before the broker binds it.
    for (int attempt = 0; attempt < (firstStart ? 5 : 1); ++attempt) {
        if (firstStart) {
            m_port = freeLoopbackPort();
            // authPort 0 means no second listener is written to the config and none is waited for.
            m_authPort = m_options.username.empty() ? 0 : freeLoopbackPort();
        }
        if (writeConfig() && launch() && waitUntilAccepting()) {
            return true;
        }
    }
    return false;
}

void MosquittoBroker::terminate(int signal)
{
    if (m_pid <= 0) {
        return;
    }
    ::kill(m_pid, signal);
    ::kill(m_pid, SIGCONT); // a frozen broker could not act on the signal
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int status = 0;
    // waitpid returns 0 while the child still runs. After 2 s, a SIGKILL and a blocking wait make
    // sure the child is reaped before m_pid is cleared.
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pid = -1;
}

void MosquittoBroker::stop()
{
    terminate(SIGTERM);
}

void MosquittoBroker::kill()
{
    terminate(SIGKILL);
}

void MosquittoBroker::freeze()
{
    // The broker stays stopped until thaw() or terminate(), which also sends SIGCONT.
    if (m_pid > 0) {
        ::kill(m_pid, SIGSTOP);
    }
}

void MosquittoBroker::thaw()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGCONT);
    }
}

bool MosquittoBroker::restart()
{
    stop();
    // stop() keeps m_dir and the ports, so start() brings the broker back on the same addresses.
    return start();
}

} // namespace kolvanto::test

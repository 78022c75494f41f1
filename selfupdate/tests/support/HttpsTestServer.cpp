#include "HttpsTestServer.h"

#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#ifndef SELFUPDATE_TEST_SERVER_SCRIPT
#error "SELFUPDATE_TEST_SERVER_SCRIPT must name https_test_server.py"
#endif

namespace selfupdate::test {
namespace {

namespace fs = std::filesystem;

// Fifteen seconds are allowed for the server to print its readiness line.
constexpr int kStartTimeoutMs = 15000;

// The pointers point into args, so args must outlive the result; spawn keeps its by-value copy
// alive until execv.
std::vector<char*> argumentVector(std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    return argv;
}

// fork + exec with stdout redirected to outFd (or /dev/null when -1); stderr discarded.
pid_t spawn(std::vector<std::string> args, int outFd)
{
    std::vector<char*> argv = argumentVector(args);
    const pid_t pid = ::fork();
    // The parent returns here, including a -1 from a failed fork, which callers treat as failure.
    if (pid != 0) {
        return pid;
    }
    const int devNull = ::open("/dev/null", O_RDWR);
    ::dup2(outFd >= 0 ? outFd : devNull, STDOUT_FILENO);
    ::dup2(devNull, STDERR_FILENO);
    ::dup2(devNull, STDIN_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// Reads until a newline arrives, EOF is reached or the deadline passes, and returns whatever
// arrived. That may be a partial line, or a line with more text after the newline.
std::string readLineWithin(int fd, int timeoutMs)
{
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (line.find('\n') == std::string::npos) {
        // The remaining time is recomputed on each pass, so several short reads together still
        // stop at the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char buffer[256];
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got <= 0) {
            break;
        }
        line.append(buffer, static_cast<std::size_t>(got));
    }
    return line;
}

void writeText(const fs::path& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Checking after the write catches both a failed open and a failed write.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void requireSuccess(int status, const std::string& what)
{
    if (status != 0) {
        throw std::runtime_error(what + " failed with status " + std::to_string(status));
    }
}

} // namespace

// Returns the program's exit code, or -1 if fork or waitpid fails or the program did not exit
// normally. If exec fails, the code is 127.
int runProgram(const std::string& program, const std::initializer_list<std::string>& args)
{
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    const pid_t pid = spawn(all, -1);
    if (pid < 0) {
        return -1;
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

std::string sha256sumOf(const std::string& path)
{
    std::string quoted = "'";
    // Shell single-quoting: each ' becomes '\'', so a'b is passed as 'a'\''b'.
    for (char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    FILE* pipe = ::popen(("/usr/bin/sha256sum " + quoted + "'").c_str(), "r");
    if (pipe == nullptr)
        return {};
    char line[160] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    // sha256sum starts its line with the 64 hex digits of the digest; if nothing was read the
    // result is empty.
    return read ? std::string(line, 64) : std::string();
}

HttpsTestServer::HttpsTestServer() = default;

HttpsTestServer::~HttpsTestServer()
{
    stop();
}

std::string HttpsTestServer::baseUrl() const
{
    return "https://127.0.0.1:" + std::to_string(httpsPort_);
}

std::string HttpsTestServer::httpBaseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(httpPort_);
}

std::string HttpsTestServer::caFile() const
{
    return workDir_ + "/ca.pem";
}

std::string HttpsTestServer::rogueCaFile() const
{
    return workDir_ + "/rogue-ca.pem";
}

std::string HttpsTestServer::rootDir() const
{
    return workDir_ + "/www";
}

std::string HttpsTestServer::writeFile(const std::string& relativePath,
                                       const std::string& content) const
{
    const fs::path path = fs::path(rootDir()) / relativePath;
    fs::create_directories(path.parent_path());
    writeText(path, content);
    return path.string();
}

void HttpsTestServer::makeCertificates() const
{
    const std::string openssl = "/usr/bin/openssl";
    const std::string dir = workDir_ + "/";
    // Each CA is a self-signed P-256 key and certificate, valid for two days, with an unencrypted
    // key (-nodes) and extensions marking it as a CA that may sign certificates.
    const auto makeCa = [&](const std::string& name, const std::string& cn) {
        requireSuccess(runProgram(openssl, {"req", "-x509", "-newkey", "ec", "-pkeyopt",
                                            "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                                            dir + name + ".key", "-out", dir + name + ".pem",
                                            "-days", "2", "-subj", "/CN=" + cn, "-addext",
                                            "basicConstraints=critical,CA:TRUE", "-addext",
                                            "keyUsage=critical,keyCertSign,cRLSign"}),
                       "openssl CA " + name);
    };
    makeCa("ca", "Selfupdate Test CA");
    // The rogue CA has the same subject name as the real CA but does not sign the server
    // certificate.
    makeCa("rogue-ca", "Selfupdate Test CA");
    writeText(dir + "server.ext", "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                  "basicConstraints=CA:FALSE\n"
                                  "keyUsage=critical,digitalSignature\n"
                                  "extendedKeyUsage=serverAuth\n");
    requireSuccess(
        runProgram(openssl, {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                             "-nodes", "-keyout", dir + "server.key", "-out", dir + "server.csr",
                             "-subj", "/CN=localhost"}),
        "openssl server request");
    // The server request is signed with ca.key, and the extensions in server.ext are applied.
    // -CAcreateserial creates the serial file if it does not exist.
    requireSuccess(
        runProgram(openssl, {"x509", "-req", "-in", dir + "server.csr", "-CA", dir + "ca.pem",
                             "-CAkey", dir + "ca.key", "-CAcreateserial", "-out",
                             dir + "server.pem", "-days", "2", "-extfile", dir + "server.ext"}),
        "openssl server certificate");
}

void HttpsTestServer::launch()
{
    int pipeFds[2];
    // O_CLOEXEC keeps the pipe from leaking into other programs, while dup2 in the child gives the
    // server a stdout copy of the write end without the flag.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_ = spawn({"/usr/bin/python3", SELFUPDATE_TEST_SERVER_SCRIPT, "--root", rootDir(), "--cert",
                  workDir_ + "/server.pem", "--key", workDir_ + "/server.key"},
                 pipeFds[1]);
    ::close(pipeFds[1]);
    const std::string line = readLineWithin(pipeFds[0], kStartTimeoutMs);
    ::close(pipeFds[0]);
    std::istringstream in(line);
    std::string ready;
    in >> ready >> httpsPort_ >> httpPort_;
    if (pid_ < 0 || ready != "READY" || httpsPort_ <= 0 || httpPort_ <= 0) {
        // stop also deletes the work folder, so a failed start leaves nothing behind.
        stop();
        throw std::runtime_error("test HTTPS server did not start: '" + line + "'");
    }
}

void HttpsTestServer::start()
{
    std::string pattern = (fs::temp_directory_path() / "selfupdate-https-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    workDir_ = pattern;
    fs::create_directories(rootDir());
    // The certificates must exist before launch because the server is given their paths.
    makeCertificates();
    launch();
}

void HttpsTestServer::stop()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        // The server gets up to 100 × 50 ms = 5 s to exit after SIGTERM before SIGKILL is sent.
        for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
            ::usleep(50 * 1000);
        }
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        // Resetting pid_ and clearing workDir_ make a second stop, such as the destructor's after
        // an explicit stop, do nothing.
        pid_ = -1;
    }
    if (!workDir_.empty()) {
        std::error_code ignored;
        fs::remove_all(workDir_, ignored);
        workDir_.clear();
    }
}

} // namespace selfupdate::test

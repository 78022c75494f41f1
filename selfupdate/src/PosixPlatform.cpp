/*
 * Implements the Linux side of the updater with raw system calls and /proc. It finds the running
 * executable and a process's start time, creates a private folder, writes a trampoline script
 * without following links, and starts a program fully detached. spawnDetached forks twice and runs
 * execDetached in the grandchild. It reports success only when the intermediate child exited with
 * 0 and the close-on-exec error pipe reached end of file with no errno from the grandchild.
 */
#include "PosixPlatform.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace selfupdate::platform {

namespace {

// Everything between fork and exec must be async-signal-safe: the caller may be one
// thread of many.
[[noreturn]] void execDetached(char* const* argv, int errorPipe, long maxDescriptor)
{
    // The standard streams go to /dev/null, and if /dev/null cannot be opened they stay as
    // inherited.
    const int devNull = open("/dev/null", O_RDWR);
    if (devNull >= 0) {
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
    }
    // Keep only 0-2 across exec; the error pipe is already close-on-exec.
    if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (long fd = 3; fd < maxDescriptor; ++fd)
            fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    }
    execv(argv[0], argv);
    // This point is reached only when execv failed: the errno goes up the pipe, and the process
    // exits with 127.
    const int error = errno;
    (void)!write(errorPipe, &error, sizeof error);
    _exit(127);
}

// Reads the grandchild's exec error; end of file means exec succeeded.
bool execSucceeded(int readEnd)
{
    int error = 0;
    ssize_t got;
    do {
        // A read that returns bytes means the grandchild reported an exec error. A read that
        // returns 0 means every write end closed without a write.
        got = read(readEnd, &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    return got == 0;
}

bool exitedCleanly(pid_t child)
{
    int status = 0;
    // Retries on EINTR, and any other wait error counts as failure.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

std::string currentExecutablePath()
{
    std::string buffer(PATH_MAX, '\0');
    for (;;) {
        // readlink neither terminates nor flags a truncated result, so a result that fills the
        // buffer is retried with double the size.
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length <= 0)
            return {};
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    // The kernel marks a running binary whose file was replaced or removed; the path is
    // still where the program is installed.
    const std::string deleted = " (deleted)";
    if (buffer.size() > deleted.size() &&
        buffer.compare(buffer.size() - deleted.size(), deleted.size(), deleted) == 0)
        buffer.resize(buffer.size() - deleted.size());
    return buffer;
}

std::string processStartTime(std::uint64_t processId)
{
    std::ifstream in("/proc/" + std::to_string(processId) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name (field 2) may hold blanks and parentheses: count from its end.
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos)
        return {};
    std::size_t position = nameEnd + 1;
    // Fields are counted from 3 after the closing parenthesis, skipping runs of spaces. Field 22
    // is returned up to the next space or the end of the text.
    for (int field = 3; field <= 22; ++field) {
        position = stat.find_first_not_of(' ', position);
        const std::size_t end = stat.find(' ', position);
        if (position == std::string::npos)
            return {};
        if (field == 22)
            return stat.substr(position, end == std::string::npos ? end : end - position);
        position = end;
    }
    return {};
}

bool makePrivateDirectory(const std::string& path)
{
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info
    {
    };
    // An existing path passes only as a real directory owned by the effective user, because lstat
    // does not follow links. Unlike the downloader's check, its mode bits are not tested.
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid();
}

std::uint64_t currentProcessId()
{
    return static_cast<std::uint64_t>(getpid());
}

bool writeScript(const std::string& path, const std::string& text)
{
    // The unlink lets O_EXCL create a fresh file. O_EXCL and O_NOFOLLOW then make open fail rather
    // than write through a link or a file created in between.
    unlink(path.c_str());
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0)
        return false;
    std::size_t written = 0;
    // A partial write continues from where it stopped and EINTR is retried. Any other error, or a
    // write of zero bytes, ends the loop and makes the result false.
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    const bool closed = close(fd) == 0;
    return closed && written == text.size();
}

bool spawnDetached(const std::string& program, const std::vector<std::string>& arguments)
{
    // argv points into storage, so storage must stay alive until exec. Its first entry is the
    // program path that execv runs.
    std::vector<std::string> storage{program};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);
    // The descriptor limit is read once before forking, and the grandchild only passes it on.
    const long maxDescriptor = sysconf(_SC_OPEN_MAX);

    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0)
        return false;
    // Double fork: the program becomes a child of init, so nobody has to reap it and
    // it survives our exit.
    const pid_t child = fork();
    if (child < 0) {
        close(errorPipe[0]);
        close(errorPipe[1]);
        return false;
    }
    if (child == 0) {
        // setsid detaches from the caller's session and terminal before the second fork.
        setsid();
        const pid_t grandchild = fork();
        if (grandchild == 0)
            execDetached(argv.data(), errorPipe[1], maxDescriptor);
        // The intermediate child exits at once, with 1 marking a failed second fork.
        _exit(grandchild < 0 ? 1 : 0);
    }
    // The parent closes its copy of the write end, so the read sees end of file once the
    // grandchild has exec'd or exited.
    close(errorPipe[1]);
    // The intermediate child is reaped first, so its copy of the write end is closed before the
    // pipe is read.
    const bool executed = exitedCleanly(child) && execSucceeded(errorPipe[0]);
    close(errorPipe[0]);
    return executed;
}

} // namespace selfupdate::platform

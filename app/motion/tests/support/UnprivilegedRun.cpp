/*
 * Runs a check function as an unprivileged user when the tests run as root, and directly in a
 * temporary folder otherwise. As root it makes a work folder owned by kNobody and forks. The child
 * drops its groups, group and user ids, runs the check and writes its result into a pipe, which
 * the parent reads to the end before it reaps the child and removes the folder. An empty string
 * means success to callers, while "ok" marks success on the pipe.
 */
#include "UnprivilegedRun.h"

#include <QDir>
#include <QTemporaryDir>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace kolvanto::test {

namespace {

constexpr uid_t kNobody = 65534;

std::string readAll(int fd)
{
    std::string text;
    char buffer[512];
    ssize_t n = 0;
    // Reads until end of file, which comes once every write end of the pipe is closed; a read
    // error also ends the loop.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

[[noreturn]] void runInChild(int reportFd, const QString& workDir,
                             const std::function<std::string(const QString&)>& check)
{
    std::string report;
    // Groups and group ids are dropped before the user id, since after setresuid the process can
    // no longer change them.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0) {
        report = "cannot drop to an unprivileged user";
    } else {
        // The sandbox's temporary folder belongs to root.
        ::setenv("TMPDIR", "/tmp", 1);
        report = check(workDir);
        // An empty result becomes "ok", so the parent can tell success apart from a child that
        // wrote nothing.
        if (report.empty())
            report = "ok";
    }
    // _exit leaves out the exit handlers and static destructors that the child inherited from the
    // parent.
    [[maybe_unused]] const ssize_t written = ::write(reportFd, report.data(), report.size());
    ::_exit(0);
}

} // namespace

std::string runUnprivileged(const std::function<std::string(const QString& workDir)>& check)
{
    // Without root there is no fork: the check runs in this process, and the QTemporaryDir is
    // removed on return.
    if (::geteuid() != 0) {
        QTemporaryDir dir;
        return dir.isValid() ? check(dir.path()) : "cannot create a work folder";
    }
    char workTemplate[] = "/tmp/kolvanto-unprivileged-XXXXXX";
    // mkdtemp replaces the X's in place, so the array then holds the folder's real path.
    if (!::mkdtemp(workTemplate) || ::chown(workTemplate, kNobody, kNobody) != 0)
        return "cannot create a work folder for an unprivileged user";
    const QString workDir = QString::fromLocal8Bit(workTemplate);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "cannot create a pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        runInChild(pipeFds[1], workDir, check);
    }
    ::close(pipeFds[1]);
    const std::string report = readAll(pipeFds[0]);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    QDir(workDir).removeRecursively();
    if (report == "ok")
        return {};
    // A child that ended before it wrote anything yields this message instead of success.
    return report.empty() ? "the unprivileged run ended without a report" : report;
}

} // namespace kolvanto::test

/*
 * Wraps the POSIX socket, poll and eventfd calls that the network thread uses. openFor makes a
 * close-on-exec, non-blocking TCP socket. startConnect, waitWritable and pendingError together
 * finish a non-blocking connect. waitReadable polls the socket next to an eventfd, which other
 * threads raise with signalWake and the network thread resets with drainWake. Failures come back
 * as errno values through lastError.
 */
#include "link/PosixSocket.h"

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace PosixSocket {

namespace {

bool setNonBlocking(Handle sock)
{
    // The existing status flags are read first so that adding O_NONBLOCK keeps them.
    const int flags = ::fcntl(sock, F_GETFL, 0);
    return flags >= 0 && ::fcntl(sock, F_SETFL, flags | O_NONBLOCK) == 0;
}

} // namespace

int lastError()
{
    return errno;
}

bool isWouldBlock(int error)
{
    // POSIX allows these two codes to differ, so both are accepted.
    return error == EWOULDBLOCK || error == EAGAIN;
}

bool isInProgress(int error)
{
    return error == EINPROGRESS;
}

Handle openFor(const addrinfo* address)
{
    const Handle sock =
        ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
    if (sock < 0) {
        return kInvalid;
    }
    const int one = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (!setNonBlocking(sock)) {
        ::close(sock);
        return kInvalid;
    }
    return sock;
}

int startConnect(Handle sock, const addrinfo* address)
{
    // On a non-blocking socket this usually fails with EINPROGRESS; the caller then waits for
    // writability and reads pendingError.
    return ::connect(sock, address->ai_addr, address->ai_addrlen) == 0 ? 0 : -1;
}

Wait waitWritable(Handle sock, int timeoutMs, bool withException)
{
    pollfd entry{sock, POLLOUT, 0};
    const int n = ::poll(&entry, 1, timeoutMs);
    if (n < 0) {
        // An interrupted poll counts as a timeout so that the caller simply waits again.
        return errno == EINTR ? Wait::Timeout : Wait::Failed;
    }
    if (n == 0) {
        return Wait::Timeout;
    }
    // A refused connect reports POLLERR (and POLLHUP) together with POLLOUT.
    if (withException && (entry.revents & (POLLERR | POLLHUP)) != 0) {
        return Wait::Exception;
    }
    if ((entry.revents & POLLNVAL) != 0) {
        return Wait::Failed;
    }
    // Without the exception mode, an error or hang-up also counts as Ready; pendingError or the
    // next send then reports it.
    return (entry.revents & (POLLOUT | POLLERR | POLLHUP)) != 0 ? Wait::Ready : Wait::Timeout;
}

int pendingError(Handle sock)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return -1;
    }
    return error;
}

long sendBytes(Handle sock, const std::uint8_t* data, std::size_t length)
{
    // Returns the number of bytes sent, or -1 with errno set; a would-block result is told apart
    // with isWouldBlock.
    return static_cast<long>(::send(sock, data, length, MSG_NOSIGNAL));
}

long receive(Handle sock, std::uint8_t* data, std::size_t capacity)
{
    // 0 means the peer closed the connection; -1 sets errno.
    return static_cast<long>(::recv(sock, data, capacity, 0));
}

void closeSocket(Handle sock)
{
    if (sock != kInvalid) {
        ::close(sock);
    }
}

ReadReady waitReadable(Handle sock, int wakeFd, int timeoutMs)
{
    ReadReady ready;
    pollfd entries[2] = {{sock, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    // poll skips negative descriptors, so an invalid socket or wake descriptor simply waits.
    const int n = ::poll(entries, 2, timeoutMs);
    if (n < 0) {
        // An interrupted wait is reported as ok with nothing ready.
        ready.ok = errno == EINTR;
        return ready;
    }
    const short closedOrFailed = POLLERR | POLLHUP | POLLNVAL;
    // ok turns false only when the socket descriptor itself is invalid.
    ready.ok = (entries[0].revents & POLLNVAL) == 0;
    // A hang-up or error is read as such by the next recv.
    ready.socket = sock >= 0 && (entries[0].revents & (POLLIN | closedOrFailed)) != 0;
    ready.wake = wakeFd >= 0 && (entries[1].revents & POLLIN) != 0;
    return ready;
}

int openWake()
{
    // The counter starts at 0; with EFD_NONBLOCK, draining it never blocks when no signal came.
    return ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

void signalWake(int wakeFd)
{
    if (wakeFd < 0) {
        return;
    }
    const std::uint64_t one = 1;
    // A full counter already means "wake up"; nothing to do on failure.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
}

void drainWake(int wakeFd)
{
    if (wakeFd < 0) {
        return;
    }
    std::uint64_t value = 0;
    // One read returns the whole counter and resets it to zero, however many signals came in.
    [[maybe_unused]] const ssize_t n = ::read(wakeFd, &value, sizeof value);
}

void closeWake(int wakeFd)
{
    if (wakeFd >= 0) {
        ::close(wakeFd);
    }
}

} // namespace PosixSocket

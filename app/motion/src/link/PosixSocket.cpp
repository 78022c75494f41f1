#include "link/PosixSocket.h"

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

namespace PosixSocket {

namespace {

timeval toTimeval(int timeoutMs)
{
    timeval tv{};
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = (timeoutMs % 1000) * 1000;
    return tv;
}

bool setNonBlocking(Handle sock)
{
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
    return error == EWOULDBLOCK || error == EAGAIN;
}

bool isInProgress(int error)
{
    return error == EINPROGRESS;
}

addrinfo* resolve(const char* host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host, std::to_string(port).c_str(), &hints, &list) != 0) {
        return nullptr;
    }
    return list;
}

void freeAddresses(addrinfo* list)
{
    if (list != nullptr) {
        ::freeaddrinfo(list);
    }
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
    return ::connect(sock, address->ai_addr, address->ai_addrlen) == 0 ? 0 : -1;
}

Wait waitWritable(Handle sock, int timeoutMs, bool withException)
{
    if (sock >= FD_SETSIZE) {
        return Wait::Failed;
    }
    fd_set writeSet;
    fd_set exceptSet;
    FD_ZERO(&writeSet);
    FD_ZERO(&exceptSet);
    FD_SET(sock, &writeSet);
    FD_SET(sock, &exceptSet);
    timeval tv = toTimeval(timeoutMs);
    const int n = ::select(sock + 1, nullptr, &writeSet, withException ? &exceptSet : nullptr, &tv);
    if (n < 0) {
        return errno == EINTR ? Wait::Timeout : Wait::Failed;
    }
    if (n == 0) {
        return Wait::Timeout;
    }
    if (withException && FD_ISSET(sock, &exceptSet)) {
        return Wait::Exception;
    }
    return FD_ISSET(sock, &writeSet) ? Wait::Ready : Wait::Timeout;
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
    return static_cast<long>(::send(sock, data, length, MSG_NOSIGNAL));
}

long receive(Handle sock, std::uint8_t* data, std::size_t capacity)
{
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
    if (sock >= FD_SETSIZE || wakeFd >= FD_SETSIZE) {
        ready.ok = false;
        return ready;
    }
    fd_set readSet;
    FD_ZERO(&readSet);
    int maxFd = -1;
    if (sock >= 0) {
        FD_SET(sock, &readSet);
        maxFd = sock;
    }
    if (wakeFd >= 0) {
        FD_SET(wakeFd, &readSet);
        maxFd = wakeFd > maxFd ? wakeFd : maxFd;
    }
    timeval tv = toTimeval(timeoutMs);
    const int n = ::select(maxFd + 1, &readSet, nullptr, nullptr, &tv);
    if (n < 0) {
        ready.ok = errno == EINTR;
        return ready;
    }
    ready.socket = sock >= 0 && FD_ISSET(sock, &readSet);
    ready.wake = wakeFd >= 0 && FD_ISSET(wakeFd, &readSet);
    return ready;
}

int openWake()
{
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
    [[maybe_unused]] const ssize_t n = ::read(wakeFd, &value, sizeof value);
}

void closeWake(int wakeFd)
{
    if (wakeFd >= 0) {
        ::close(wakeFd);
    }
}

} // namespace PosixSocket

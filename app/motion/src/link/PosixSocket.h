#pragma once

#include <cstddef>
#include <cstdint>

struct addrinfo;

// The few socket calls the MQTT network thread needs, over POSIX sockets.
// Sockets are non-blocking and have Nagle's algorithm off; writes never raise
// SIGPIPE when the peer has gone.
namespace PosixSocket {

using Handle = int;
constexpr Handle kInvalid = -1;

enum class Wait
{
    Failed,
    Timeout,
    Ready,
    Exception
};

int lastError();
bool isWouldBlock(int error);
bool isInProgress(int error);

// A non-blocking TCP socket for the address, or kInvalid.
Handle openFor(const addrinfo* address);
// 0 when connected at once, else -1 with lastError() set.
int startConnect(Handle sock, const addrinfo* address);
// Waits for writability (with the exception set when asked).
Wait waitWritable(Handle sock, int timeoutMs, bool withException = false);
// The socket's pending error (SO_ERROR); -1 when it cannot be read.
int pendingError(Handle sock);

long sendBytes(Handle sock, const std::uint8_t* data, std::size_t length);
long receive(Handle sock, std::uint8_t* data, std::size_t capacity);
void closeSocket(Handle sock);

struct ReadReady
{
    bool ok = true;
    bool socket = false;
    bool wake = false;
};

// Waits up to timeoutMs for the socket or the wake descriptor (each if valid) to
// become readable.
ReadReady waitReadable(Handle sock, int wakeFd, int timeoutMs);

// A descriptor that a queueing thread makes readable to cut a wait short.
int openWake();
void signalWake(int wakeFd);
void drainWake(int wakeFd);
void closeWake(int wakeFd);

} // namespace PosixSocket

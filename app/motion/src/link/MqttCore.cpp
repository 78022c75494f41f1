/*
 * Provides a mosquitto-style client API on plain POSIX sockets, with one network thread per
 * handle. The API calls only record settings, callbacks and queued packets under the handle's
 * mutex. They also set atomic flags and poke a wake descriptor. The thread in runLoop repeatedly
 * resolves the host, connects without blocking, sends CONNECT and runs a read loop: SessionSink
 * turns parsed packets into callbacks, queued packets are flushed after CONNACK, and pings keep
 * the session up, followed by a backoff pause. The expected order is mosquitto_new, the callback
 * and credential setters, mosquitto_connect_async, then mosquitto_loop_start; publish and
 * subscribe succeed only while a session is accepted, and loop_stop or destroy ends the thread.
 */
#include "link/MqttCore.h"

#include "link/AddressLookup.h"
#include "link/KeepAlive.h"
#include "link/MqttPacket.h"
#include "link/PosixSocket.h"
#include "link/ReconnectBackoff.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <netdb.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>

using MqttPacket::Bytes;
using PosixSocket::Handle;

namespace {

// Starts at 1 and is advanced once per generated id, so ids generated in the same process differ
// in their last part.
std::atomic<std::uint32_t> g_clientCounter{1};
std::atomic<std::int32_t> g_wsaRefCount{0};

using Clock = std::chrono::steady_clock;

// Every socket or lookup wait is cut into slices of this length, so a cleared wanted() is noticed
// within about 25 ms.
constexpr int kSelectSliceMs = 25;
// 40 slices of 25 ms give each address about one second to finish connecting.
constexpr int kConnectSlices = 40;
constexpr int kIdleNapMs = 20;
// The backoff pause sleeps in steps of at most this size and rechecks wanted() between them.
constexpr int kRetryStepMs = 50;
constexpr std::size_t kReadChunk = 2048;
constexpr std::size_t kRxReserve = 4096;

// The handle whose network thread this is, so that a stop requested from one of
// its callbacks neither joins itself nor waits for a caller that is joining it.
thread_local const mosquitto* t_networkThreadOf = nullptr;

std::string generatedClientId()
{
    // For example, process 4242 gets "kolvanto-4242-1" for its first unnamed handle and
    // "kolvanto-4242-2" for its next.
    return "kolvanto-" + std::to_string(::getpid()) + "-" +
           std::to_string(g_clientCounter.fetch_add(1));
}

} // namespace

// Fields from clientId to nextMid are guarded by mutex, including the callbacks and sendQueue. The
// flags are atomics read without the lock by the network thread and by queueNumbered.
struct mosquitto
{
    // A mid above 0 with qos 0 makes flushQueue report the publish as soon as its bytes are
    // written.
    struct QueuedPacket
    {
        Bytes bytes;
        int mid = 0;
        int qos = 0;
    };

    std::string clientId;
    bool cleanSession = true;
    void* userData = nullptr;
    bool hasUsername = false;
    bool hasPassword = false;
    std::string username;
    std::string password;
    std::string host = "localhost";
    int port = 1883;
    int keepalive = 60;
    int reconnectDelay = 1;
    int reconnectDelayMax = 10;
    bool reconnectExponential = false;
    mosquitto_connect_callback onConnect = nullptr;
    mosquitto_disconnect_callback onDisconnect = nullptr;
    mosquitto_publish_callback onPublish = nullptr;
    mosquitto_message_callback onMessage = nullptr;
    std::mutex mutex;
    std::thread loopThread;
    std::atomic<bool> running{false};
    // Cleared by mosquitto_disconnect and stopThread; together with running it forms wanted().
    std::atomic<bool> connectRequested{false};
    // True only between an accepted CONNACK and endSession; it gates queueNumbered and flushQueue.
    std::atomic<bool> connected{false};
    // Why the latest attempt got no session (mosq_connect_failure).
    std::atomic<int> connectFailure{MOSQ_FAIL_NONE};
    // Stored under the mutex so endSession can send DISCONNECT on it and close it.
    Handle sock = PosixSocket::kInvalid;
    std::deque<QueuedPacket> sendQueue;
    // Packet ids cycle 1..65535 and never reach 0, which queueNumbered uses for untracked packets.
    int nextMid = 1;

    // Lets a queued packet or a stop request cut the network thread's wait short.
    int wakeFd = PosixSocket::openWake();
    // Serialises starting, stopping and joining the network thread.
    std::mutex threadMutex;

    ~mosquitto() { PosixSocket::closeWake(wakeFd); }

    // Every wait in the network thread polls this, so a stop or disconnect ends lookups, connects,
    // sessions and pauses within one slice.
    bool wanted() const { return running && connectRequested; }
    void wake() { PosixSocket::signalWake(wakeFd); }
    int takeMid();
    void enqueue(Bytes bytes, int mid, int qos);
    void stopThread();

    // Calls a callback outside the mutex, so that it may queue packets.
    template <typename Callback, typename Arg> void invoke(Callback mosquitto::*field, Arg arg);
    void callConnect(int code);
    void callDisconnect(int code);
    void callPublish(int mid);
    void callMessage(const mosquitto_message& message);

    bool sendAll(Handle socket, const Bytes& bytes) const;
    const addrinfo* lookUp(AddressLookup& lookup) const;
    bool tryOpenSocket(Handle& out);
    int waitConnected(Handle socket) const;
    void pauseWhileWanted(std::chrono::milliseconds total);
    void runSession(Handle socket);
    bool flushQueue(Handle socket);
    bool keepSessionAlive(Handle socket, KeepAlive& keepAlive);
    bool endSession();
    void reportMissingConnAck();
    std::chrono::milliseconds attemptSession(ReconnectBackoff& backoff);
    static void runLoop(mosquitto* mosq);
};

namespace {

// Turns the packets of the receive buffer into callbacks for one session.
class SessionSink : public MqttPacket::RxSink
{
public:
    SessionSink(mosquitto& mosq, Handle sock, KeepAlive& keepAlive)
        : m_mosq(mosq), m_sock(sock), m_keepAlive(keepAlive)
    {}

    void onEvent(const MqttPacket::RxEvent& event) override
    {
        using Kind = MqttPacket::RxEvent::Kind;
        switch (event.kind) {
        case Kind::ConnAck:
            onConnAck(event.code);
            break;
        case Kind::Publish:
            onPublish(event);
            break;
        case Kind::PubAck:
            m_mosq.callPublish(event.mid);
            break;
        case Kind::PingResp:
            m_keepAlive.pingAnswered();
            break;
        }
    }

private:
    // An accepted CONNACK starts the keepalive clock and sets connected, which lets runSession
    // begin flushing the queue. A refusal records MOSQ_FAIL_BROKER so that reportMissingConnAck
    // does not report the same attempt a second time.
    void onConnAck(int code)
    {
        if (code == 0) {
            m_keepAlive.accepted(Clock::now());
            m_mosq.connected = true;
        } else {
            m_mosq.connectFailure = MOSQ_FAIL_BROKER;
        }
        m_mosq.callConnect(code);
    }

    // Topic and payload are copied into locals that outlive the callback, so the pointers in
    // message stay valid while it runs; an empty payload is passed as a null pointer with length
    // 0.
    void onPublish(const MqttPacket::RxEvent& event)
    {
        if (event.qos != 0) {
            // A lost PUBACK is the broker's to resend; delivery goes on.
            m_mosq.sendAll(m_sock, MqttPacket::buildPuback(event.mid));
        }
        std::string topic = event.topic;
        Bytes payload = event.payload;
        mosquitto_message message{};
        message.mid = event.mid;
        message.topic = topic.data();
        message.payload = payload.empty() ? nullptr : payload.data();
        message.payloadLength = static_cast<int>(payload.size());
        message.qos = event.qos;
        message.retain = event.retain;
        m_mosq.callMessage(message);
    }

    mosquitto& m_mosq;
    Handle m_sock;
    KeepAlive& m_keepAlive;
};

} // namespace

int mosquitto::takeMid()
{
    const int mid = nextMid;
    // For example, 65535 is returned and the next call gets 1.
    nextMid = nextMid >= 65535 ? 1 : nextMid + 1;
    return mid;
}

void mosquitto::enqueue(Bytes bytes, int mid, int qos)
{
    sendQueue.push_back(QueuedPacket{std::move(bytes), mid, qos});
}

// Both flags are cleared and the thread is woken before the join, so every wait loop exits
// promptly. From the network thread itself the join is skipped, because a thread cannot join
// itself. threadMutex keeps a concurrent mosquitto_loop_start from replacing loopThread during the
// join.
void mosquitto::stopThread()
{
    connectRequested = false;
    running = false;
    wake();
    if (t_networkThreadOf == this) {
        return;
    }
    std::lock_guard<std::mutex> guard(threadMutex);
    if (loopThread.joinable()) {
        loopThread.join();
    }
}

template <typename Callback, typename Arg>
void mosquitto::invoke(Callback mosquitto::*field, Arg arg)
{
    // The callback and userData are copied under the lock and called after it is released, so a
    // callback may call publish or subscribe, which take the same mutex.
    std::unique_lock<std::mutex> lock(mutex);
    const Callback callback = this->*field;
    void* const data = userData;
    lock.unlock();
    if (callback != nullptr) {
        callback(this, data, arg);
    }
}

void mosquitto::callConnect(int code)
{
    invoke(&mosquitto::onConnect, code);
}

void mosquitto::callDisconnect(int code)
{
    invoke(&mosquitto::onDisconnect, code);
}

void mosquitto::callPublish(int mid)
{
    invoke(&mosquitto::onPublish, mid);
}

void mosquitto::callMessage(const mosquitto_message& message)
{
    invoke(&mosquitto::onMessage, &message);
}

bool mosquitto::sendAll(Handle socket, const Bytes& bytes) const
{
    std::size_t pos = 0;
    // Partial writes are resumed from pos. A would-block result waits up to 25 ms for writability
    // and retries. Clearing running abandons the write, and the result is then false unless every
    // byte went out; an empty buffer gives true.
    while (running && pos < bytes.size()) {
        const long n = PosixSocket::sendBytes(socket, bytes.data() + pos, bytes.size() - pos);
        if (n > 0) {
            pos += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && PosixSocket::isWouldBlock(PosixSocket::lastError()) &&
            PosixSocket::waitWritable(socket, kSelectSliceMs) != PosixSocket::Wait::Failed) {
            continue;
        }
        break;
    }
    return pos == bytes.size();
}

// 0 once connected, else the reason the connect failed (an errno value).
int mosquitto::waitConnected(Handle socket) const
{
    for (int slice = 0; slice < kConnectSlices; ++slice) {
        if (!wanted()) {
            return ECANCELED;
        }
        // Ready and Exception both end the wait, and the socket's pending error decides the
        // outcome: 0 means connected, and a failed query maps to EIO.
        switch (PosixSocket::waitWritable(socket, kSelectSliceMs, true)) {
        case PosixSocket::Wait::Timeout:
            continue;
        case PosixSocket::Wait::Ready:
        case PosixSocket::Wait::Exception: {
            const int error = PosixSocket::pendingError(socket);
            return error < 0 ? EIO : error;
        }
        case PosixSocket::Wait::Failed:
            return EIO;
        }
    }
    return ETIMEDOUT;
}

// Waits for the name lookup while the connection is still wanted.
const addrinfo* mosquitto::lookUp(AddressLookup& lookup) const
{
    // Returns nullptr once the connection is no longer wanted; addresses() itself may also be null
    // when the lookup found nothing.
    while (wanted()) {
        if (lookup.wait(std::chrono::milliseconds(kSelectSliceMs))) {
            return lookup.addresses();
        }
    }
    return nullptr;
}

bool mosquitto::tryOpenSocket(Handle& out)
{
    std::unique_lock<std::mutex> lock(mutex);
    const std::string targetHost = host;
    const int targetPort = port;
    lock.unlock();
    out = PosixSocket::kInvalid;
    // The cause is set pessimistically and narrowed as the attempt progresses: LOOKUP, then
    // NO_ANSWER once there are addresses, REFUSED if any address refused, and NONE on success.
    // With two addresses, where the first refuses and the second times out, the cause stays
    // REFUSED.
    connectFailure = MOSQ_FAIL_LOOKUP;
    if (targetHost.empty() || targetPort < 1 || targetPort > 65535) {
        return false;
    }
    AddressLookup lookup(targetHost, targetPort);
    const addrinfo* const list = lookUp(lookup);
    if (list != nullptr) {
        connectFailure = MOSQ_FAIL_NO_ANSWER;
    }
    for (const addrinfo* address = list; address != nullptr && wanted();
         address = address->ai_next) {
        const Handle candidate = PosixSocket::openFor(address);
        if (candidate == PosixSocket::kInvalid) {
            continue;
        }
        int error = 0;
        // A zero result means the connect finished at once; only in-progress or would-block
        // results go on to waitConnected.
        if (PosixSocket::startConnect(candidate, address) != 0) {
            error = PosixSocket::lastError();
            if (PosixSocket::isWouldBlock(error) || PosixSocket::isInProgress(error)) {
                error = waitConnected(candidate);
            }
        }
        if (error == 0) {
            out = candidate;
            connectFailure = MOSQ_FAIL_NONE;
            break;
        }
        if (error == ECONNREFUSED) {
            connectFailure = MOSQ_FAIL_REFUSED;
        }
        PosixSocket::closeSocket(candidate);
    }
    return out != PosixSocket::kInvalid;
}

void mosquitto::pauseWhileWanted(std::chrono::milliseconds total)
{
    const auto deadline = Clock::now() + total;
    while (wanted()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return;
        }
        // For example, a 120 ms pause runs as steps of 50, 50 and 20 ms unless a wake or a cleared
        // wanted() ends it earlier.
        const int step = static_cast<int>(std::min<long long>(left.count(), kRetryStepMs));
        if (wakeFd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(step));
            continue;
        }
        // A wake from a stop, a disconnect or a queued packet ends the step early and is drained,
        // so it does not fire again at once.
        if (PosixSocket::waitReadable(PosixSocket::kInvalid, wakeFd, step).wake) {
            PosixSocket::drainWake(wakeFd);
        }
    }
}

bool mosquitto::flushQueue(Handle socket)
{
    std::unique_lock<std::mutex> lock(mutex);
    std::deque<QueuedPacket> batch;
    // Swapping the queue out lets other threads keep queueing while the writes run without the
    // lock. Packets after a failed write are discarded with the batch.
    batch.swap(sendQueue);
    lock.unlock();
    for (const QueuedPacket& packet : batch) {
        if (!sendAll(socket, packet.bytes)) {
            return false;
        }
        // A qos 0 publish gets no PUBACK, so it counts as published once written; higher qos
        // publishes are reported through SessionSink when the PUBACK arrives.
        if (packet.mid > 0 && packet.qos == 0) {
            callPublish(packet.mid);
        }
    }
    return true;
}

// Pings on schedule; false when the attempt or session has to end (a failed write, or a
// broker that left CONNECT or a ping unanswered).
bool mosquitto::keepSessionAlive(Handle socket, KeepAlive& keepAlive)
{
    const auto now = Clock::now();
    switch (keepAlive.due(now)) {
    case KeepAlive::Action::None:
        return true;
    case KeepAlive::Action::Unanswered:
        return false;
    case KeepAlive::Action::SendPing:
        break;
    }
    if (!sendAll(socket, MqttPacket::buildPingreq())) {
        return false;
    }
    keepAlive.pingSent(now);
    return true;
}

// Runs one session on a socket that has sent CONNECT, until it fails or is no
// longer wanted.
void mosquitto::runSession(Handle socket)
{
    std::unique_lock<std::mutex> lock(mutex);
    // The keepalive setting is read under the mutex because mosquitto_connect_async may change it
    // from another thread.
    const int effectiveKeepalive = MqttPacket::effectiveKeepalive(keepalive);
    lock.unlock();
    Bytes rxBuffer;
    rxBuffer.reserve(kRxReserve);
    KeepAlive keepAlive(effectiveKeepalive, Clock::now()); // CONNECT has just gone out
    SessionSink sink(*this, socket, keepAlive);
    std::uint8_t chunk[kReadChunk];

    while (wanted()) {
        // Queued packets go out only after CONNACK was accepted.
        if (connected && !flushQueue(socket)) {
            return;
        }
        // Waits up to one slice for data or a wake, so queued packets and keepalive are handled at
        // least every 25 ms.
        const PosixSocket::ReadReady ready =
            PosixSocket::waitReadable(socket, wakeFd, kSelectSliceMs);
        if (!ready.ok) {
            return;
        }
        if (ready.wake) {
            PosixSocket::drainWake(wakeFd);
        }
        if (ready.socket) {
            const long n = PosixSocket::receive(socket, chunk, sizeof chunk);
            // Zero means the peer closed the connection and a negative value means a read error;
            // either ends the session.
            if (n <= 0) {
                return;
            }
            rxBuffer.insert(rxBuffer.end(), chunk, chunk + n);
            // Complete packets are consumed and dispatched through sink, and a trailing partial
            // packet waits for more bytes; a false result ends the session.
            if (!MqttPacket::processRxBuffer(rxBuffer, sink)) {
                return;
            }
        }
        if (!keepSessionAlive(socket, keepAlive)) {
            return;
        }
    }
}

// True when the session that ended had been accepted.
bool mosquitto::endSession()
{
    // connected is cleared first, so publish and subscribe fail with MOSQ_ERR_NO_CONN from this
    // point on.
    const bool wasConnected = connected.exchange(false);
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (sock != PosixSocket::kInvalid) {
            if (wasConnected) {
                const Bytes bye = MqttPacket::buildDisconnect();
                // DISCONNECT goes only to a broker that accepted the session, as a single send
                // whose result is not checked.
                PosixSocket::sendBytes(sock, bye.data(), bye.size());
            }
            PosixSocket::closeSocket(sock);
            sock = PosixSocket::kInvalid;
        }
    }
    if (wasConnected) {
        // The disconnect callback fires only for sessions that connected, and always with code 0.
        callDisconnect(0);
    }
    return wasConnected;
}

// A peer that took the connection but never answered CONNECT (silent, hung up, or not
// MQTT at all) is a failed attempt like any other, with its cause.
void mosquitto::reportMissingConnAck()
{
    // Stays silent when a cause is already recorded, such as a broker refusal that was reported
    // from onConnAck, or when the stop was requested here.
    if (connectFailure != MOSQ_FAIL_NONE || !wanted()) {
        return;
    }
    connectFailure = MOSQ_FAIL_NO_CONNACK;
    callConnect(MOSQ_ERR_CONN_REFUSED);
}

// Returns the pause before the next attempt.
std::chrono::milliseconds mosquitto::attemptSession(ReconnectBackoff& backoff)
{
    Handle socket = PosixSocket::kInvalid;
    if (!tryOpenSocket(socket)) {
        if (wanted()) {
            // A failed open is reported only while still wanted, so a disconnect during lookup or
            // connect produces no error callback.
            callConnect(MOSQ_ERR_CONN_REFUSED);
        }
        return backoff.afterAttempt(false, std::chrono::milliseconds(0));
    }
    std::unique_lock<std::mutex> lock(mutex);
    // The socket is published under the mutex before CONNECT is sent, so endSession can close it.
    sock = socket;
    const Bytes connect = MqttPacket::buildConnect(
        {clientId, cleanSession, hasUsername, hasPassword, username, password, keepalive});
    lock.unlock();
    if (!sendAll(socket, connect)) {
        // The lock is taken again to close and clear sock; this failure path fires no connect
        // callback.
        lock.lock();
        PosixSocket::closeSocket(sock);
        sock = PosixSocket::kInvalid;
        return backoff.afterAttempt(false, std::chrono::milliseconds(0));
    }
    const auto began = Clock::now();
    runSession(socket);
    const bool accepted = endSession();
    if (!accepted) {
        reportMissingConnAck();
    }
    // The backoff gets the session's outcome and length, so it can tell a session that lasted from
    // one the broker dropped at once.
    return backoff.afterAttempt(
        accepted, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began));
}

void mosquitto::runLoop(mosquitto* mosq)
{
    // Marks this thread as the handle's network thread, so a stop or start from inside a callback
    // does not try to join this thread.
    t_networkThreadOf = mosq;
    // Kept for the thread's lifetime, so the delay can build up across consecutive attempts.
    ReconnectBackoff backoff;
    while (mosq->running) {
        if (!mosq->connectRequested) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kIdleNapMs));
            continue;
        }
        // Wrong credentials, a wrong port, a peer that is no broker or a broker that drops
        // every session at once must not become a tight reconnect loop.
        mosq->pauseWhileWanted(mosq->attemptSession(backoff));
    }
}

int mosquitto_lib_init()
{
    // POSIX sockets need no start-up; the count is kept for symmetry with cleanup.
    g_wsaRefCount.fetch_add(1);
    return MOSQ_ERR_SUCCESS;
}

int mosquitto_lib_cleanup()
{
    g_wsaRefCount.fetch_sub(1);
    return MOSQ_ERR_SUCCESS;
}

mosquitto* mosquitto_new(const char* id, bool cleanSession, void* userData)
{
    auto* mosq = new mosquitto;
    // A null or empty id gets a generated one.
    mosq->clientId = (id != nullptr && *id != '\0') ? std::string(id) : generatedClientId();
    mosq->cleanSession = cleanSession;
    mosq->userData = userData;
    return mosq;
}

void mosquitto_destroy(mosquitto* mosq)
{
    if (mosq == nullptr) {
        return;
    }
    mosq->stopThread();
    // When destroy runs inside a callback, stopThread skips the join and the thread stays
    // joinable. It is detached here because destroying a joinable std::thread terminates the
    // program.
    if (mosq->loopThread.joinable()) {
        mosq->loopThread.detach();
    }
    delete mosq;
}

int mosquitto_username_pw_set(mosquitto* mosq, const char* username, const char* password)
{
    if (mosq == nullptr) {
        return MOSQ_ERR_INVAL;
    }
    std::lock_guard<std::mutex> guard(mosq->mutex);
    // A password is kept only together with a non-empty username; a null or empty username clears
    // both.
    const bool withName = username != nullptr && *username != '\0';
    mosq->hasUsername = withName;
    mosq->username = withName ? username : "";
    mosq->hasPassword = withName && password != nullptr;
    mosq->password = mosq->hasPassword ? password : "";
    return MOSQ_ERR_SUCCESS;
}

namespace {

template <typename Callback>
void storeCallback(mosquitto* mosq, Callback mosquitto::*field, Callback callback)
{
    if (mosq == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(mosq->mutex);
    // Written under the mutex so that invoke reads a consistent callback and userData pair.
    mosq->*field = callback;
}

bool validTopic(const char* topic)
{
    return topic != nullptr && *topic != '\0';
}

// Takes the next packet identifier, reports it to the caller and queues the packet that
// build makes with it; publishes are tracked by that identifier, subscriptions by 0.
template <typename Build>
int queueNumbered(mosquitto* mosq, int* mid, int qos, bool trackMid, Build build)
{
    // No id is taken and nothing is queued unless a CONNACK was accepted.
    if (!mosq->connected) {
        return MOSQ_ERR_NO_CONN;
    }
    {
        std::lock_guard<std::mutex> guard(mosq->mutex);
        const int id = mosq->takeMid();
        if (mid != nullptr) {
            *mid = id;
        }
        mosq->enqueue(build(id), trackMid ? id : 0, qos);
    }
    // Wakes the network thread, so the packet goes out without waiting out the current select
    // slice.
    mosq->wake();
    return MOSQ_ERR_SUCCESS;
}

} // namespace

void mosquitto_connect_callback_set(mosquitto* mosq, mosquitto_connect_callback callback)
{
    storeCallback(mosq, &mosquitto::onConnect, callback);
}

void mosquitto_disconnect_callback_set(mosquitto* mosq, mosquitto_disconnect_callback callback)
{
    storeCallback(mosq, &mosquitto::onDisconnect, callback);
}

void mosquitto_publish_callback_set(mosquitto* mosq, mosquitto_publish_callback callback)
{
    storeCallback(mosq, &mosquitto::onPublish, callback);
}

void mosquitto_message_callback_set(mosquitto* mosq, mosquitto_message_callback callback)
{
    storeCallback(mosq, &mosquitto::onMessage, callback);
}

int mosquitto_reconnect_delay_set(mosquitto* mosq, int delay, int delayMax, bool exponential)
{
    if (mosq == nullptr) {
        return MOSQ_ERR_INVAL;
    }
    std::lock_guard<std::mutex> guard(mosq->mutex);
    mosq->reconnectDelay = delay;
    mosq->reconnectDelayMax = delayMax;
    mosq->reconnectExponential = exponential;
    return MOSQ_ERR_SUCCESS;
}

int mosquitto_connect_async(mosquitto* mosq, const char* host, int port, int keepalive)
{
    if (mosq == nullptr || host == nullptr || *host == '\0' || port < 1 || port > 65535) {
        return MOSQ_ERR_INVAL;
    }
    {
        std::lock_guard<std::mutex> guard(mosq->mutex);
        mosq->host = host;
        mosq->port = port;
        // A keepalive of zero or less becomes 60 seconds.
        mosq->keepalive = keepalive > 0 ? keepalive : 60;
        // Packets left from an earlier session are dropped before the new target is used.
        mosq->sendQueue.clear();
    }
    // Only records the request; a running network thread picks it up within one idle nap, and
    // without mosquitto_loop_start nothing connects.
    mosq->connectRequested = true;
    return MOSQ_ERR_SUCCESS;
}

int mosquitto_connect(mosquitto* mosq, const char* host, int port, int keepalive)
{
    return mosquitto_connect_async(mosq, host, port, keepalive);
}

int mosquitto_connect_failure(mosquitto* mosq)
{
    return mosq == nullptr ? MOSQ_FAIL_NONE : mosq->connectFailure.load();
}

// Only withdraws the request and wakes the thread; the thread keeps running, and endSession sends
// DISCONNECT if a session was accepted.
int mosquitto_disconnect(mosquitto* mosq)
{
    if (mosq == nullptr) {
        return MOSQ_ERR_INVAL;
    }
    mosq->connectRequested = false;
    mosq->wake();
    return MOSQ_ERR_SUCCESS;
}

int mosquitto_loop_start(mosquitto* mosq)
{
    if (mosq == nullptr) {
        return MOSQ_ERR_INVAL;
    }
    // A callback that stopped its own thread can restart it this way, because runLoop checks
    // running again after the callback returns.
    if (t_networkThreadOf == mosq) {
        // Called from a callback: this very thread simply keeps running.
        mosq->running = true;
        return MOSQ_ERR_SUCCESS;
    }
    bool expected = false;
    // If the thread is already running, the call succeeds without doing anything.
    if (!mosq->running.compare_exchange_strong(expected, true)) {
        return MOSQ_ERR_SUCCESS;
    }
    std::lock_guard<std::mutex> guard(mosq->threadMutex);
    // A thread that ended without being joined is joined here, before loopThread is replaced.
    if (mosq->loopThread.joinable()) {
        mosq->loopThread.join();
    }
    mosq->loopThread = std::thread(&mosquitto::runLoop, mosq);
    return MOSQ_ERR_SUCCESS;
}

int mosquitto_loop_stop(mosquitto* mosq, bool /*force*/)
{
    if (mosq == nullptr) {
        return MOSQ_ERR_INVAL;
    }
    // The force flag is ignored; the call joins the thread unless it runs on that thread.
    mosq->stopThread();
    return MOSQ_ERR_SUCCESS;
}

const char* mosquitto_strerror(int code)
{
    // Each listed code maps to a fixed message, and any other code gives the generic text.
    switch (code) {
    case MOSQ_ERR_SUCCESS:
        return "No error";
    case MOSQ_ERR_NOMEM:
        return "Out of memory";
    case MOSQ_ERR_PROTOCOL:
        return "MQTT protocol error";
    case MOSQ_ERR_INVAL:
        return "Invalid function arguments provided";
    case MOSQ_ERR_NO_CONN:
        return "The client is not currently connected";
    case MOSQ_ERR_CONN_REFUSED:
        return "Connection refused";
    case MOSQ_ERR_NOT_FOUND:
        return "Message not found";
    case MOSQ_ERR_CONN_LOST:
        return "Connection lost";
    case MOSQ_ERR_TLS:
        return "TLS error";
    case MOSQ_ERR_PAYLOAD_SIZE:
        return "Payload too large";
    case MOSQ_ERR_NOT_SUPPORTED:
        return "Functionality not supported";
    case MOSQ_ERR_AUTH:
        return "Authentication failed";
    case MOSQ_ERR_ACL_DENIED:
        return "Access denied by ACL";
    default:
        return "Unknown MQTT error";
    }
}

int mosquitto_subscribe(mosquitto* mosq, int* mid, const char* topic, int qos)
{
    if (mosq == nullptr || !validTopic(topic)) {
        return MOSQ_ERR_INVAL;
    }
    // Subscriptions are queued with mid 0, so flushQueue reports nothing for them.
    return queueNumbered(mosq, mid, qos, false,
                         [&](int id) { return MqttPacket::buildSubscribe(id, topic, qos); });
}

int mosquitto_publish(mosquitto* mosq, int* mid, const char* topic, int payloadLength,
                      const void* payload, int qos, bool retain)
{
    // A negative length is rejected; the mid reaches the publish callback when the bytes are
    // written for qos 0, or when the PUBACK arrives for higher qos.
    if (mosq == nullptr || !validTopic(topic) || payloadLength < 0) {
        return MOSQ_ERR_INVAL;
    }
    return queueNumbered(mosq, mid, qos, true, [&](int id) {
        return MqttPacket::buildPublish(topic, id, payload, payloadLength, qos, retain);
    });
}

/*
 * Runs getaddrinfo for one host and port on a detached thread, and hands the result over through a
 * shared state guarded by a mutex and condition variable. The thread and the lookup object each
 * hold the shared_ptr, so whichever lets go last frees the address list. An abandoned lookup
 * therefore completes and cleans up on its own. A process-wide test name server, under its own
 * mutex, is applied on the worker thread just before the query.
 */
#include "link/AddressLookup.h"

#include <arpa/inet.h>
#include <condition_variable>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <optional>
#include <resolv.h>
#include <sys/socket.h>
#include <thread>

namespace {

// Empty means the system resolver configuration is used.
std::mutex g_testServerMutex;
std::optional<sockaddr_in> g_testServer;

// The resolver state is per thread, so the override is applied on the lookup's own thread.
void applyTestNameServer()
{
    std::lock_guard<std::mutex> guard(g_testServerMutex);
    if (!g_testServer) {
        return;
    }
    res_init();
    _res.nscount = 1;
    _res.nsaddr_list[0] = *g_testServer;
}

} // namespace

struct AddressLookup::Shared
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    addrinfo* list = nullptr;

    ~Shared()
    {
        if (list != nullptr) {
            ::freeaddrinfo(list);
        }
    }
};

AddressLookup::AddressLookup(const std::string& host, int port)
    : m_shared(std::make_shared<Shared>())
{
    std::thread([shared = m_shared, host, service = std::to_string(port)] {
        applyTestNameServer();
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo* list = nullptr;
        // Any resolver error leaves a null list, which addresses() reports the same way as nothing
        // found.
        if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0) {
            list = nullptr;
        }
        // The list and the done flag are set together under the mutex before notifying, so a
        // waiter never sees done with a stale list.
        std::lock_guard<std::mutex> guard(shared->mutex);
        shared->list = list;
        shared->done = true;
        shared->finished.notify_all();
    }).detach();
}

AddressLookup::~AddressLookup() = default;

bool AddressLookup::wait(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    // The predicate also covers a lookup that finished before wait was called.
    return m_shared->finished.wait_for(lock, timeout, [this] { return m_shared->done; });
}

const addrinfo* AddressLookup::addresses() const
{
    std::lock_guard<std::mutex> guard(m_shared->mutex);
    return m_shared->list;
}

void AddressLookup::setNameServerForTesting(const sockaddr_in* server)
{
    std::lock_guard<std::mutex> guard(g_testServerMutex);
    if (server == nullptr) {
        g_testServer.reset();
        return;
    }
    g_testServer = *server;
}

#pragma once

#include <chrono>
#include <memory>
#include <string>

struct addrinfo;
struct sockaddr_in;

// Resolves a broker host on a helper thread, so that the network thread can stop waiting
// whenever it is told to stop, however long the name service takes. An abandoned lookup
// finishes on its own and frees its result.
class AddressLookup
{
public:
    AddressLookup(const std::string& host, int port);
    ~AddressLookup();
    AddressLookup(const AddressLookup&) = delete;
    AddressLookup& operator=(const AddressLookup&) = delete;

    // True once the lookup has finished, waiting at most timeout for it.
    bool wait(std::chrono::milliseconds timeout);
    // The addresses found (TCP, any family); null while pending or when none were found.
    const addrinfo* addresses() const;

    // Sends the DNS queries of later lookups to this server instead of the system's
    // (null restores the system's), so that tests can put a resolver that never answers
    // in the way.
    static void setNameServerForTesting(const sockaddr_in* server);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

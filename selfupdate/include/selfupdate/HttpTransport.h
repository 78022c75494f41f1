#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace selfupdate {

struct HttpResponse
{
    // Status of the last response received; 0 when none arrived or the body failed.
    int statusCode = 0;
    std::string body;
    std::map<std::string, std::string> headers;
    // Transport failure text; empty on success.
    std::string error;
};

// Plain synchronous HTTP(S) GET. Implementations keep no per-call state and may be
// shared between threads. Besides the stall limit, transferTimeoutMs is the grace after
// which a transfer must keep a minimum average rate, so a trickle cannot run for hours.
class HttpTransport
{
public:
    // (chunk bytes, chunk size, total size from Content-Length or -1); false aborts.
    using ChunkCallback =
        std::function<bool(const char* data, std::uint64_t size, std::int64_t total)>;

    virtual ~HttpTransport() = default;

    // Never throws for network failures: success is a 2xx statusCode, otherwise see error.
    // A body longer than maxBodyBytes ends the transfer as it arrives (statusCode 0), so a
    // hostile server cannot make the caller hold more than that.
    virtual HttpResponse get(const std::string& url, int connectTimeoutMs, int transferTimeoutMs,
                             const std::atomic<bool>* cancel, std::int64_t maxBodyBytes) = 0;

    // True when the whole body of a 2xx response was delivered to onChunk.
    // error (may be null) receives the failure text.
    virtual bool downloadStream(const std::string& url, const ChunkCallback& onChunk,
                                int connectTimeoutMs, int transferTimeoutMs,
                                const std::atomic<bool>* cancel, std::string* error) = 0;

    // The platform transport (libcurl, system trust store).
    static std::shared_ptr<HttpTransport> createDefault();
};

} // namespace selfupdate

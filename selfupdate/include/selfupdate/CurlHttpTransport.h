#pragma once

#include "selfupdate/HttpTransport.h"

namespace selfupdate {

// libcurl transport. Peer and host verification are always on; caFile, when not empty,
// names a PEM bundle used as the trust anchors instead of the system store (tests use
// it to trust a throw-away CA).
class CurlHttpTransport : public HttpTransport
{
public:
    explicit CurlHttpTransport(std::string caFile = {});

    HttpResponse get(const std::string& url, int connectTimeoutMs, int transferTimeoutMs,
                     const std::atomic<bool>* cancel, std::int64_t maxBodyBytes) override;
    bool downloadStream(const std::string& url, const ChunkCallback& onChunk, int connectTimeoutMs,
                        int transferTimeoutMs, const std::atomic<bool>* cancel,
                        std::string* error) override;

private:
    bool transfer(const std::string& url, const ChunkCallback& onChunk, int connectTimeoutMs,
                  int transferTimeoutMs, const std::atomic<bool>* cancel, std::string& error,
                  int& statusCode);

    std::string caFile_;
};

} // namespace selfupdate

#pragma once

#include "selfupdate/HttpTransport.h"
#include "selfupdate/UpdateManifest.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace selfupdate {

// Fetches a release package into a staging folder and hands back its path only after
// its size and SHA-256 digest have been verified.
class PackageDownloader
{
public:
    // (bytes received so far, total bytes or -1)
    using ProgressCallback = std::function<void(std::int64_t received, std::int64_t total)>;

    // A null transport means HttpTransport::createDefault().
    PackageDownloader(std::string stagingDir, std::shared_ptr<HttpTransport> transport,
                      int connectTimeoutMs, int transferTimeoutMs);

    // stagingDir when configured, else <TEMP|TMP|TMPDIR|/tmp>/selfupdate/<stagingKey>.
    std::string resolveStagingDir(const std::string& stagingKey) const;

    // Path of the verified package; throws std::runtime_error on every failure. A manifest
    // without a positive sizeBytes is refused before anything is fetched or written.
    std::string downloadAndVerify(const UpdateManifest& manifest,
                                  const ProgressCallback& onProgress,
                                  const std::atomic<bool>* cancel) const;

private:
    std::string stagingDir;
    std::shared_ptr<HttpTransport> transport;
    int connectTimeoutMs;
    int transferTimeoutMs;
};

} // namespace selfupdate

#pragma once

#include "selfupdate/HttpTransport.h"
#include "selfupdate/UpdateManifest.h"
#include "selfupdate/UpdateState.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace selfupdate {

struct CheckerConfig
{
    // Picks the application from a catalog; may be empty.
    std::string applicationId;
    // Empty: read from the executable.
    std::string versionName;
    // 0 or less: derived from the version name.
    std::int64_t versionCode = 0;
    // Empty: the built-in default.
    std::string manifestUrl;
    int connectTimeoutMs = 10000;
    int transferTimeoutMs = 10000;
    // Release-signing public keys (base64). Not empty: a manifest counts only with a
    // valid signature by one of them in "<manifest URL>.sig".
    std::vector<std::string> trustedPublicKeys;
};

struct InstalledAppInfo
{
    std::string applicationId;
    std::string versionName;
    std::int64_t versionCode = 0;
    std::string executablePath;
};

// Is there a release newer than the running program? Immutable; safe to use from the
// update worker thread.
class SelfUpdateChecker
{
public:
    // Larger replies are refused while they arrive: a catalog of many releases stays far
    // below the first, a signature line is about 150 bytes.
    static constexpr std::int64_t kMaxManifestBytes = 1024 * 1024;
    static constexpr std::int64_t kMaxSignatureBytes = 4096;

    // A null transport means HttpTransport::createDefault().
    SelfUpdateChecker(CheckerConfig config, std::shared_ptr<HttpTransport> transport);

    // The running executable's path. Linux executables carry no version resource, so the
    // version fields stay empty and the configuration supplies them.
    static InstalledAppInfo detectCurrentExeVersionInfo();
    // The executable's info with the configured values laid over it.
    static InstalledAppInfo applyConfig(InstalledAppInfo info, const CheckerConfig& config);

    InstalledAppInfo getInstalledAppInfo() const;
    // Throws on every failure, including cancellation and a missing or bad signature.
    UpdateManifest fetchManifest(const std::atomic<bool>* cancel) const;
    // UpToDate, Available or Error; never throws for network, format or version errors.
    UpdateState checkForUpdate(bool userInitiated, const std::atomic<bool>* cancel) const;

private:
    void verifySignature(const std::string& url, const std::string& manifest,
                         const std::atomic<bool>* cancel) const;

    CheckerConfig config_;
    std::shared_ptr<HttpTransport> transport_;
};

} // namespace selfupdate

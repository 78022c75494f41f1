#include "selfupdate/SelfUpdateChecker.h"

#include "selfupdate/ReleaseSignature.h"

#include "PosixPlatform.h"

#include <stdexcept>

namespace selfupdate {

namespace {

std::string fetchFailure(const std::string& url, const HttpResponse& response)
{
    std::string message = "Failed to fetch update manifest from " + url;
    if (response.statusCode > 0)
        message += ": HTTP " + std::to_string(response.statusCode);
    if (!response.error.empty())
        message += " (" + response.error + ")";
    return message;
}

// A build without a catalog host asks "https:///software/windows/version.json"; older
// builds used a reserved ".invalid" name, which can never resolve either.
bool namesAnUpdateSource(const std::string& url)
{
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return false;
    const std::size_t start = scheme + 3;
    const std::string host = url.substr(start, url.find_first_of(":/", start) - start);
    const std::string reserved = ".invalid";
    return !host.empty() &&
           !(host.size() >= reserved.size() &&
             host.compare(host.size() - reserved.size(), reserved.size(), reserved) == 0);
}

} // namespace

SelfUpdateChecker::SelfUpdateChecker(CheckerConfig config, std::shared_ptr<HttpTransport> transport)
    : config_(std::move(config)),
      transport_(transport ? std::move(transport) : HttpTransport::createDefault())
{}

InstalledAppInfo SelfUpdateChecker::detectCurrentExeVersionInfo()
{
    InstalledAppInfo info;
    info.executablePath = platform::currentExecutablePath();
    return info;
}

InstalledAppInfo SelfUpdateChecker::applyConfig(InstalledAppInfo info, const CheckerConfig& config)
{
    if (!config.applicationId.empty())
        info.applicationId = config.applicationId;
    if (!config.versionName.empty())
        info.versionName = config.versionName;
    if (config.versionCode > 0)
        info.versionCode = config.versionCode;
    else if (info.versionCode <= 0 && !info.versionName.empty())
        info.versionCode = UpdateManifest::parseVersionCode(info.versionName);
    return info;
}

InstalledAppInfo SelfUpdateChecker::getInstalledAppInfo() const
{
    return applyConfig(detectCurrentExeVersionInfo(), config_);
}

UpdateManifest SelfUpdateChecker::fetchManifest(const std::atomic<bool>* cancel) const
{
    const std::string url = UpdateManifest::normalizeManifestUrl(config_.manifestUrl);
    if (!namesAnUpdateSource(url))
        throw std::runtime_error(
            "This build has no update source configured, so it cannot look for updates. "
            "Packagers set the release catalog's host when configuring the build: cmake "
            "-DKOLVANTO_UPDATE_CATALOG_HOST=<host> (the catalog is then read from "
            "https://<host>/software/windows/version.json).");
    const HttpResponse response = transport_->get(
        url, config_.connectTimeoutMs, config_.transferTimeoutMs, cancel, kMaxManifestBytes);
    if (cancel && cancel->load())
        throw std::runtime_error("Manifest fetch cancelled");
    if (response.statusCode < 200 || response.statusCode > 299)
        throw std::runtime_error(fetchFailure(url, response));
    if (!config_.trustedPublicKeys.empty())
        verifySignature(url, response.body, cancel);
    return UpdateManifest::fromJson(response.body, url, config_.applicationId);
}

void SelfUpdateChecker::verifySignature(const std::string& url, const std::string& manifest,
                                        const std::atomic<bool>* cancel) const
{
    const std::string signatureUrl = url + ".sig";
    const HttpResponse response =
        transport_->get(signatureUrl, config_.connectTimeoutMs, config_.transferTimeoutMs, cancel,
                        kMaxSignatureBytes);
    if (cancel && cancel->load())
        throw std::runtime_error("Manifest fetch cancelled");
    if (response.statusCode == 404 || response.statusCode == 410)
        throw std::runtime_error("The release is not signed: " + signatureUrl +
                                 " is missing, and this build installs signed releases only.");
    if (response.statusCode < 200 || response.statusCode > 299)
        throw std::runtime_error(fetchFailure(signatureUrl, response));
    ReleaseSignature::verify(manifest, response.body, config_.trustedPublicKeys);
}

UpdateState SelfUpdateChecker::checkForUpdate(bool userInitiated,
                                              const std::atomic<bool>* cancel) const
{
    UpdateState result;
    result.phase = UpdatePhase::Checking;
    result.userInitiated = userInitiated;
    const InstalledAppInfo info = getInstalledAppInfo();
    result.currentVersionName = info.versionName;
    result.currentVersionCode = info.versionCode;
    try {
        result.manifest = fetchManifest(cancel);
        result.phase = result.manifest.isNewerThan(info.versionName, info.versionCode)
                           ? UpdatePhase::Available
                           : UpdatePhase::UpToDate;
    } catch (const std::exception& error) {
        result.phase = UpdatePhase::Error;
        result.errorMessage = error.what();
    }
    return result;
}

} // namespace selfupdate

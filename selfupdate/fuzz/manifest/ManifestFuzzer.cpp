// Feeds arbitrary bytes to the manifest reader: it may reject them only with the
// documented standard exceptions, never crash, hang or run out of stack.
#include "selfupdate/UpdateManifest.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first line (up to 64 bytes) picks the catalog target; the rest is the document.
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const bool hasTarget = newline != std::string::npos && newline <= 64;
    const std::string target = hasTarget ? input.substr(0, newline) : std::string();
    const std::string json = hasTarget ? input.substr(newline + 1) : input;
    try {
        const auto manifest = selfupdate::UpdateManifest::fromJson(
            json, "https://h/software/windows/version.json", target);
        if (manifest.sha256.size() != 64 || manifest.versionCode <= 0 ||
            manifest.packageUrl.empty() || manifest.applicationId.empty()) {
            __builtin_trap();
        }
        manifest.isNewerThan(manifest.versionName, manifest.versionCode);
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    selfupdate::UpdateManifest::compareVersions(target, json.substr(0, 64));
    selfupdate::UpdateManifest::parseVersionCode(target);
    selfupdate::UpdateManifest::resolveRelativeUrl(target, json.substr(0, 64));
    return 0;
}

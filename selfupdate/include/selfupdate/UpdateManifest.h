#pragma once

#include <cstdint>
#include <string>

namespace selfupdate {

// One release of one application, as published by the maker's release catalog.
struct UpdateManifest
{
    enum class InstallType : std::int32_t
    {
        SetupInstaller = 0,
        BinaryCopy = 1,
    };

    std::string applicationId;
    std::int64_t versionCode = 0;
    std::string versionName;
    InstallType installType = InstallType::SetupInstaller;
    std::string installerArgs;
    std::string executableName;
    std::string arch = "x86_64";
    std::string minOs = "Windows 10 (64-bit)+";
    std::string packageUrl;
    std::string sha256;
    std::int64_t sizeBytes = -1;
    std::string slug;
    std::string title;
    std::string pageUrl;
    std::string publishedAt;
    std::string releaseNotes;

    // Parses a single-application document or selects one entry of a catalog.
    // Throws std::invalid_argument (format and content errors) or std::out_of_range
    // ("stoll"/"stod" for numbers outside the representable range).
    static UpdateManifest fromJson(const std::string& json, const std::string& manifestUrl,
                                   const std::string& targetIdOrSlug);

    // Empty input gives defaultManifestUrl(); a trailing '/' gets "version.json" appended.
    static std::string normalizeManifestUrl(const std::string& url);
    static std::string defaultManifestUrl();
    static std::string normalizeApplicationId(const std::string& id);
    static std::string resolveRelativeUrl(const std::string& baseUrl, const std::string& ref);

    static std::int64_t parseVersionCode(const std::string& version);
    // +1 when a is newer than b, -1 when older, 0 when equal.
    static int compareVersions(const std::string& a, const std::string& b);

    bool isNewerThan(const std::string& currentVersionName, std::int64_t currentVersionCode) const;
};

} // namespace selfupdate

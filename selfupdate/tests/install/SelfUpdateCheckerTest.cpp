/*
 * Tests SelfUpdateChecker on its own, with no controller involved. The tests cover how
 * installed-version info is detected and merged with configuration, and how a fetched manifest
 * becomes an UpdateState phase or an exact error message. They also cover how a catalog entry is
 * chosen, how an unconfigured update source is refused without any request, and how a signature is
 * fetched when trusted keys are set. A FakeTransport returns the same canned response for every
 * URL and records each request, so the tests can count the calls the checker makes.
 */
#include "selfupdate/SelfUpdateChecker.h"

#include "FakeTransport.h"

#include <gtest/gtest.h>

#include <filesystem>

using selfupdate::CheckerConfig;
using selfupdate::InstalledAppInfo;
using selfupdate::SelfUpdateChecker;
using selfupdate::UpdatePhase;
using selfupdate::test::FakeTransport;

namespace {

const char* const kUrl = "https://updates.example.test/motion/version.json";

// Builds a single-application manifest with a digest of 64 'a' characters; it has no sizeBytes or
// installMode field.
std::string manifestJson(const std::string& versionName, std::int64_t versionCode)
{
    return R"({"applicationId":"com.kolvanto.motion","versionName":")" + versionName +
           R"(","versionCode":)" + std::to_string(versionCode) +
           R"(,"packageUrl":"https://updates.example.test/motion/app.bin","sha256":")" +
           std::string(64, 'a') + "\"}";
}

// Every config built here carries the same application id and manifest URL; only the version name
// and code vary.
CheckerConfig config(const std::string& versionName, std::int64_t versionCode)
{
    CheckerConfig c;
    c.applicationId = "com.kolvanto.motion";
    c.versionName = versionName;
    c.versionCode = versionCode;
    c.manifestUrl = kUrl;
    return c;
}

TEST(InstalledVersion, RunningExecutableGivesOnlyItsPath)
{
    // On Linux the running executable is found through /proc/self/exe; no id, name or code is read
    // from it, so they stay empty or zero.
    const InstalledAppInfo info = SelfUpdateChecker::detectCurrentExeVersionInfo();
    EXPECT_EQ(std::filesystem::path(info.executablePath),
              std::filesystem::canonical("/proc/self/exe"));
    EXPECT_EQ(info.applicationId, "");
    EXPECT_EQ(info.versionName, "");
    EXPECT_EQ(info.versionCode, 0);
}

TEST(InstalledVersion, ConfigurationOverridesAndFallbacks)
{
    const InstalledAppInfo fromResource{"KolvantoMotion", "1.4.0", 10400, "/opt/app"};
    const InstalledAppInfo noResource{"", "", 0, "/opt/app"};
    const InstalledAppInfo zeroFixedVersion{"KolvantoMotion", "", 0, "/opt/app"};
    // Each case pairs detected info and a config with the merged result that applyConfig must
    // produce.
    const struct
    {
        const char* name;
        InstalledAppInfo detected;
        CheckerConfig config;
        InstalledAppInfo expected;
    } cases[] = {
        {"nothing configured keeps the executable's values", fromResource, CheckerConfig{},
         fromResource},
        {"configured version, code derived",
         zeroFixedVersion,
         config("2.2.2", 0),
         {"com.kolvanto.motion", "2.2.2", 20202, "/opt/app"}},
        {"configured code wins over the executable's",
         fromResource,
         config("", 20202),
         {"com.kolvanto.motion", "1.4.0", 20202, "/opt/app"}},
        {"configured version keeps the executable's code",
         fromResource,
         config("2.2.2", 0),
         {"com.kolvanto.motion", "2.2.2", 10400, "/opt/app"}},
        {"no version anywhere leaves the code at 0",
         noResource,
         config("", 0),
         {"com.kolvanto.motion", "", 0, "/opt/app"}},
        {"negative code counts as unset",
         noResource,
         config("3.1.4", -5),
         {"com.kolvanto.motion", "3.1.4", 30104, "/opt/app"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // applyConfig is static and pure, so detection and merging are tested separately.
        const InstalledAppInfo info = SelfUpdateChecker::applyConfig(c.detected, c.config);
        EXPECT_EQ(info.applicationId, c.expected.applicationId);
        EXPECT_EQ(info.versionName, c.expected.versionName);
        EXPECT_EQ(info.versionCode, c.expected.versionCode);
        EXPECT_EQ(info.executablePath, c.expected.executablePath);
    }
}

TEST(SelfUpdateChecker, Decisions)
{
    // Every fetch failure message starts with this prefix followed by the URL.
    const std::string fetchFailed = std::string("Failed to fetch update manifest from ") + kUrl;
    const struct
    {
        const char* name;
        CheckerConfig config;
        int status;
        std::string body;
        std::string error;
        bool cancelled;
        UpdatePhase phase;
        std::string message;
    } cases[] = {
        {"newer version", config("2.2.2", 20202), 200, manifestJson("2.3.0", 20300), "", false,
         UpdatePhase::Available, ""},
        {"same version", config("2.2.2", 20202), 200, manifestJson("2.2.2", 20202), "", false,
         UpdatePhase::UpToDate, ""},
        {"same name, higher code", config("2.2.2", 20202), 200, manifestJson("2.2.2", 20205), "",
         false, UpdatePhase::Available, ""},
        {"lower name, higher code", config("2.2.2", 20202), 200, manifestJson("2.1.9", 99999), "",
         false, UpdatePhase::UpToDate, ""},
        {"not found", config("2.2.2", 0), 404, "", "HTTP server returned error status 404", false,
         UpdatePhase::Error, fetchFailed + ": HTTP 404 (HTTP server returned error status 404)"},
        {"no connection", config("2.2.2", 0), 0, "", "Couldn't connect to server", false,
         UpdatePhase::Error, fetchFailed + " (Couldn't connect to server)"},
        {"server error without text", config("2.2.2", 0), 503, "", "", false, UpdatePhase::Error,
         fetchFailed + ": HTTP 503"},
        {"cancelled", config("2.2.2", 0), 200, manifestJson("9.0.0", 90000), "", true,
         UpdatePhase::Error, "Manifest fetch cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto transport = std::make_shared<FakeTransport>();
        transport->response.statusCode = c.status;
        transport->response.body = c.body;
        transport->response.error = c.error;
        // The flag is already set when the call starts, yet the request below is still made once
        // before the cancellation is reported.
        const std::atomic<bool> cancel{c.cancelled};
        const auto state = SelfUpdateChecker(c.config, transport).checkForUpdate(true, &cancel);
        EXPECT_EQ(state.phase, c.phase);
        EXPECT_EQ(state.errorMessage, c.message);
        EXPECT_TRUE(state.userInitiated);
        EXPECT_EQ(state.currentVersionName, "2.2.2");
        // The config in the error cases gives code 0, so 20202 is derived from "2.2.2".
        EXPECT_EQ(state.currentVersionCode, 20202);
        // Exactly one request is made, to the manifest URL, whatever the outcome.
        EXPECT_EQ(transport->requests(), std::vector<std::string>{kUrl});
        if (c.phase == UpdatePhase::Error) {
            // A failed check carries no manifest fields.
            EXPECT_EQ(state.manifest.versionName, "");
        }
    }
}

TEST(SelfUpdateChecker, MalformedManifestKeepsTheReaderMessage)
{
    auto transport = std::make_shared<FakeTransport>();
    transport->response.statusCode = 200;
    transport->response.body = "{\"versionName\":\"2.3.0\"}";
    std::string readerMessage;
    // A manifest without the required fields makes the parser throw; its own message is kept so
    // the checker's text can be compared with it.
    try {
        selfupdate::UpdateManifest::fromJson(transport->response.body, kUrl, "com.kolvanto.motion");
    } catch (const std::exception& error) {
        readerMessage = error.what();
    }
    ASSERT_FALSE(readerMessage.empty());
    const auto state =
        SelfUpdateChecker(config("2.2.2", 0), transport).checkForUpdate(false, nullptr);
    EXPECT_EQ(state.phase, UpdatePhase::Error);
    EXPECT_EQ(state.errorMessage, readerMessage);
    // The flag simply mirrors the argument passed to checkForUpdate.
    EXPECT_FALSE(state.userInitiated);
}

TEST(SelfUpdateChecker, CatalogEntryIsPickedByTheConfiguredId)
{
    auto transport = std::make_shared<FakeTransport>();
    transport->response.statusCode = 200;
    const std::string sha(64, 'b');
    // A catalog lists several entries under "apps". The entry is matched by its applicationId
    // field, not by its key or its position.
    transport->response.body =
        R"({"apps":{"other":{"applicationId":"com.other","versionName":"1.0.0","versionCode":10000,"packageUrl":"https://x/o","sha256":")" +
        sha +
        R"("},"motion":{"applicationId":"com.kolvanto.motion","versionName":"2.5.0","versionCode":20500,"packageUrl":"https://x/m","sha256":")" +
        sha + "\"}}}";
    const auto manifest = SelfUpdateChecker(config("2.2.2", 0), transport).fetchManifest(nullptr);
    EXPECT_EQ(manifest.applicationId, "com.kolvanto.motion");
    EXPECT_EQ(manifest.versionName, "2.5.0");
}

// A build whose catalog host was never configured says so, without asking the network
// (which could only answer that some made-up host does not resolve).
TEST(SelfUpdateChecker, WithoutAnUpdateSourceItSaysSoAndAsksNoOne)
{
    // A URL with an empty host, or with a host under the reserved .invalid top-level name, counts
    // as an unconfigured source.
    const std::string builtIn = selfupdate::UpdateManifest::defaultManifestUrl();
    std::vector<std::string> unconfigured = {"https:///software/windows/version.json",
                                             "https://updates.kolvanto.invalid/version.json"};
    // The empty URL is tested only when the built-in default is itself unconfigured in one of
    // these two ways.
    if (builtIn.rfind("https:///", 0) == 0 || builtIn.find(".invalid/") != std::string::npos)
        unconfigured.push_back("");
    for (const std::string& url : unconfigured) {
        SCOPED_TRACE("manifest URL '" + url + "'");
        auto transport = std::make_shared<FakeTransport>();
        CheckerConfig configured = config("2.2.2", 20202);
        configured.manifestUrl = url;
        const auto state = SelfUpdateChecker(configured, transport).checkForUpdate(true, nullptr);
        EXPECT_EQ(state.phase, UpdatePhase::Error);
        EXPECT_EQ(state.errorMessage.rfind("This build has no update source configured", 0), 0u)
            << state.errorMessage;
        // The message must name the build option that sets the catalog host.
        EXPECT_NE(state.errorMessage.find("-DKOLVANTO_UPDATE_CATALOG_HOST=<host>"),
                  std::string::npos);
        // The refusal happens before any request is sent.
        EXPECT_TRUE(transport->requests().empty());
    }
}

// With trusted keys the signature beside the manifest is fetched and checked first.
TEST(SelfUpdateChecker, ASignedBuildFetchesTheSignatureBesideTheManifest)
{
    auto transport = std::make_shared<FakeTransport>();
    transport->response.statusCode = 404;
    CheckerConfig configured = config("2.2.2", 20202);
    // One trusted key is enough to turn on signature checking.
    configured.trustedPublicKeys = {"3+pa6KzEKm9ZSDLKiTKpXffvMdpV4yvg8UU+S2GAJwY="};
    const auto state = SelfUpdateChecker(configured, transport).checkForUpdate(true, nullptr);
    // The 404 on the manifest ends this first check after one request, before any signature
    // request is made.
    EXPECT_EQ(state.phase, UpdatePhase::Error);
    transport->response.statusCode = 200;
    transport->response.body = "{}";
    // The transport now answers "{}" with status 200 to both the manifest and the ".sig" URL, so
    // the signature fails to check.
    const auto unsigned_ = SelfUpdateChecker(configured, transport).checkForUpdate(true, nullptr);
    EXPECT_EQ(unsigned_.phase, UpdatePhase::Error);
    EXPECT_NE(unsigned_.errorMessage.find("signature"), std::string::npos)
        << unsigned_.errorMessage;
    const std::vector<std::string> requests = transport->requests();
    // The count is three: one request from the first check, then two from the second (the
    // manifest, then its signature).
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2], requests[1] + ".sig");
}

} // namespace

/*
 * Tests PackageDownloader, which fetches a manifest's package through an HttpTransport into a
 * staging folder, checks its size and SHA-256 digest, and returns the staged path. A suite-wide
 * HTTPS test server serves a random 300 KiB package and a catalog whose manifest carries the
 * digest the server computed. Each test stages into its own folder, named after the test and
 * cleared in SetUp. The cases cover progress reports, tampering and transfer faults that must
 * leave no file behind, replacement only by a verified package, file naming through a fake
 * transport, and how the automatic staging folder follows TEMP, TMP and TMPDIR.
 */
#include "selfupdate/PackageDownloader.h"
#include "selfupdate/CurlHttpTransport.h"
#include "selfupdate/UpdateManifest.h"

#include "HttpsTestServer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

using selfupdate::CurlHttpTransport;
using selfupdate::HttpResponse;
using selfupdate::HttpTransport;
using selfupdate::PackageDownloader;
using selfupdate::UpdateManifest;
using selfupdate::test::HttpsTestServer;

namespace fs = std::filesystem;

namespace {

constexpr int kConnectMs = 5000;
constexpr int kTransferMs = 10000;
// A get body is capped at 1 MiB, which is enough for the catalog document.
constexpr std::int64_t kMaxDocumentBytes = 1 << 20;

// Binary mode lets the random package bytes compare exactly with what was served.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Returns the names of the entries directly inside dir. A folder that was never created yields an
// empty list, the same as an empty folder.
std::vector<std::string> filesIn(const fs::path& dir)
{
    std::vector<std::string> names;
    if (fs::exists(dir)) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

// Returns an empty string on success and otherwise the runtime_error message. The staged path is
// dropped and no progress callback is passed.
std::string downloadError(const PackageDownloader& downloader, const UpdateManifest& manifest,
                          const std::atomic<bool>* cancel)
{
    try {
        downloader.downloadAndVerify(manifest, {}, cancel);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

class Downloader : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        server = new HttpsTestServer;
        server->start();
        // Seed 11 and the odd size of 307205 bytes give a fixed package that is not a multiple of
        // 16384. This transport, trusting the server's CA, is shared by every test except those
        // that build their own.
        std::mt19937 generator(11);
        package = std::string(300 * 1024 + 5, '\0');
        for (char& c : package) {
            c = static_cast<char>(generator());
        }
        server->writeFile("packages/demo.bin", package);
        transport = std::make_shared<CurlHttpTransport>(server->caFile());
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
        transport.reset();
    }

    // The test-specific folder under the server's work directory is removed first, so files left
    // by an earlier run can neither satisfy nor spoil the checks.
    void SetUp() override
    {
        staging = fs::path(server->workDir()) /
                  ("staging-" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(staging);
    }

    // The manifest as the real catalog route publishes it (digest computed by the server).
    static UpdateManifest publishedManifest()
    {
        const std::string url = server->url("/catalog.json");
        const HttpResponse response =
            transport->get(url, kConnectMs, kTransferMs, nullptr, kMaxDocumentBytes);
        EXPECT_EQ(response.statusCode, 200) << response.error;
        // The manifest is parsed with the catalog URL and the key "demo", which the later tests
        // expect to find as the slug.
        return UpdateManifest::fromJson(response.body, url, "demo");
    }

    // Stages into this test's folder, and the transfer limit can be overridden per call.
    PackageDownloader downloader(int transferMs = kTransferMs) const
    {
        return PackageDownloader(staging.string(), transport, kConnectMs, transferMs);
    }

    static HttpsTestServer* server;
    static std::string package;
    static std::shared_ptr<HttpTransport> transport;
    fs::path staging;
};

HttpsTestServer* Downloader::server = nullptr;
std::string Downloader::package;
std::shared_ptr<HttpTransport> Downloader::transport;

TEST_F(Downloader, StagesAVerifiedPackageWithProgress)
{
    for (const std::string route : {"/packages/", "/nolength/packages/"}) {
        SCOPED_TRACE(route);
        UpdateManifest manifest = publishedManifest();
        manifest.packageUrl = server->url(route + "demo.bin");
        std::int64_t last = 0;
        bool monotonic = true;
        std::vector<std::int64_t> totals;
        // Progress must rise strictly on every call and end at the package size. Because last
        // starts at 0, a first report of 0 bytes would also fail the check.
        const auto onProgress = [&](std::int64_t received, std::int64_t total) {
            monotonic = monotonic && received > last;
            last = received;
            totals.push_back(total);
        };
        const std::string path = downloader().downloadAndVerify(manifest, onProgress, nullptr);
        // The staged file takes its name from the last segment of the package URL.
        EXPECT_EQ(path, (staging / "demo.bin").string());
        EXPECT_TRUE(readAll(path) == package);
        EXPECT_TRUE(monotonic);
        EXPECT_EQ(last, static_cast<std::int64_t>(package.size()));
        for (std::int64_t total : totals) {
            // Without Content-Length the manifest's size stands in.
            EXPECT_EQ(total, manifest.sizeBytes);
        }
        // Exactly one entry is allowed, so nothing other than the verified package may remain in
        // the folder.
        EXPECT_EQ(filesIn(staging), std::vector<std::string>{"demo.bin"});
    }
}

TEST_F(Downloader, TamperingAndFaultsFailWithoutLeavingAPackage)
{
    const UpdateManifest published = publishedManifest();
    const std::string size = std::to_string(package.size());
    struct Case
    {
        std::string name;
        std::string route; // replaces "/packages/demo.bin"
        std::string sha256;
        std::string caFile;
        bool cancelBefore = false;
        bool cancelDuring = false;
        std::string error; // expected message or prefix
        bool prefixOnly = false;
    };
    const std::string good = published.sha256;
    const std::string bad = std::string(64, 'a');
    const std::string ca = server->caFile();
    // cut=1000 ends the body after 1000 bytes and fails the size check. Adding lie=1 turns this
    // into a curl transfer failure instead. With six redirects the message is a generic transfer
    // error, unlike get's bare 302. Stall and cancel rely on the 1500 ms limit and the flag set
    // below.
    const std::vector<Case> cases = {
        {"wrong digest", "/packages/demo.bin", bad, ca, false, false,
         "SHA-256 digest mismatch: expected " + bad + ", computed " + good},
        {"short body", "/short/packages/demo.bin?cut=1000", good, ca, false, false,
         "Package size mismatch: expected " + size + " bytes, received 1000 bytes"},
        {"body cut off", "/short/packages/demo.bin?cut=1000&lie=1", good, ca, false, false,
         "Download failed: curl_easy_perform failed: ", true},
        {"long body", "/long/packages/demo.bin?extra=1000000", good, ca, false, false,
         "Package size mismatch: expected " + size + " bytes, received ", true},
        {"untrusted certificate", "/packages/demo.bin", good, server->rogueCaFile(), false, false,
         "Download failed: curl_easy_perform failed: ", true},
        {"https to http redirect", "/redirect-http/packages/demo.bin", good, ca, false, false,
         "Download failed: Redirect from HTTPS to a non-HTTPS URL refused"},
        {"six redirects", "/redirect/6/packages/demo.bin", good, ca, false, false,
         "Download failed: network transfer error"},
        {"not found", "/packages/missing.bin", good, ca, false, false,
         "Download failed: HTTP server returned error status 404"},
        {"cancel before start", "/packages/demo.bin", good, ca, true, false,
         "Download cancelled before start"},
        {"cancel mid-download", "/throttle/packages/demo.bin?rate=200000", good, ca, false, true,
         "Download cancelled"},
        {"stall", "/stall/packages/demo.bin?after=20000", good, ca, false, false,
         "Download failed: curl_easy_perform failed: Timeout was reached (no data for 1500 ms)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(staging);
        UpdateManifest manifest = published;
        manifest.packageUrl = server->url(c.route);
        manifest.sha256 = c.sha256;
        std::atomic<bool> cancel{c.cancelBefore};
        // Each case builds its own transport so the rogue CA case can differ. The 1500 ms transfer
        // limit is what the stall case's message reports as the no-data time.
        const PackageDownloader subject(
            staging.string(), std::make_shared<CurlHttpTransport>(c.caFile), kConnectMs, 1500);
        std::string error;
        try {
            subject.downloadAndVerify(
                manifest,
                [&](std::int64_t received, std::int64_t) {
                    // The flag is set once more than 30000 bytes have arrived. The throttled route
                    // keeps the rest of the body from arriving before the downloader sees it.
                    if (c.cancelDuring && received > 30000) {
                        cancel = true;
                    }
                },
                &cancel);
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        if (c.prefixOnly) {
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
            EXPECT_GT(error.size(), c.error.size());
        } else {
            EXPECT_EQ(error, c.error);
        }
        // Every failure, cancellations included, must leave the staging folder empty or absent.
        EXPECT_EQ(filesIn(staging), std::vector<std::string>{});
    }
}

TEST_F(Downloader, LongBodyStopsSoonAfterTheAnnouncedSize)
{
    UpdateManifest manifest = publishedManifest();
    // extra=20000000 would add about 20 MB after the real body.
    manifest.packageUrl = server->url("/long/packages/demo.bin?extra=20000000");
    const std::string error = downloadError(downloader(), manifest, nullptr);
    const std::string prefix =
        "Package size mismatch: expected " + std::to_string(package.size()) + " bytes, received ";
    ASSERT_EQ(error.rfind(prefix, 0), 0u) << error;
    // The count in the message must exceed the package size by at most 16384 bytes. This shows the
    // download stops at the first chunk past the expected size instead of reading the whole
    // surplus.
    const long long received = std::stoll(error.substr(prefix.size()));
    EXPECT_GT(received, static_cast<long long>(package.size()));
    EXPECT_LE(received, static_cast<long long>(package.size()) + 16384);
}

TEST_F(Downloader, ExistingTargetIsReplacedOnlyByAVerifiedPackage)
{
    fs::create_directories(staging);
    // A file with the target name is already in place before any download.
    std::ofstream(staging / "demo.bin") << "previous";
    UpdateManifest manifest = publishedManifest();
    const std::string goodDigest = manifest.sha256;
    manifest.sha256 = std::string(64, 'f');
    // A digest of 64 'f' characters fails verification, and the earlier file must survive
    // unchanged. Only the following verified download may overwrite it.
    EXPECT_NE(downloadError(downloader(), manifest, nullptr), "");
    EXPECT_EQ(readAll(staging / "demo.bin"), "previous");
    manifest.sha256 = goodDigest;
    downloader().downloadAndVerify(manifest, {}, nullptr);
    EXPECT_TRUE(readAll(staging / "demo.bin") == package);
}

// Serves fixed bytes for any URL: enough to test naming without a server.
class FixedTransport : public HttpTransport
{
public:
    explicit FixedTransport(std::string body) : body_(std::move(body)) {}
    HttpResponse get(const std::string&, int, int, const std::atomic<bool>*, std::int64_t) override
    {
        return {};
    }
    bool downloadStream(const std::string&, const ChunkCallback& onChunk, int, int,
                        const std::atomic<bool>*, std::string*) override
    {
        // Hands the whole body over as one chunk with total -1, as a route without Content-Length
        // would. With no callback, it just reports success.
        return !onChunk || onChunk(body_.data(), body_.size(), -1);
    }

private:
    std::string body_;
};

// Sets an environment variable for the lifetime of the object and restores the earlier value in
// the destructor, or unsets it if there was none. An empty value is set rather than unset, so the
// downloader must treat an empty variable as missing for the fallthrough cases.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Stores the pointer, not a copy, so the name must outlive the object. The string literals
    // used here do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(Downloader, NamesTheStagedFileSafely)
{
    struct Case
    {
        std::string url;
        std::string slug;
        std::string applicationId;
        std::string name;
    };
    // The name is the last URL segment with the query and fragment dropped and percent escapes
    // kept. With no usable segment the name falls back to slug, then applicationId, then
    // "package", each with ".exe" added. A backslash also splits segments. Each "..", each unsafe
    // character and each byte of a non-ASCII character becomes one underscore, so "....exe" gives
    // "__exe" and é, being two bytes, gives "__".
    const std::vector<Case> cases = {
        {"https://h/files/App%20Setup.exe?v=1#x", "demo", "", "App%20Setup.exe"},
        {"https://h/files/", "demo", "", "demo.exe"},
        {"https://h/files/", "", "com.example.app", "com.example.app.exe"},
        {"https://h/files/", "", "", "package.exe"},
        {"https://h/files/.", "demo", "", "demo.exe"},
        {"https://h/a\\b..exe", "demo", "", "b_exe"},
        {"https://h/x/....exe", "demo", "", "__exe"},
        {"https://h/x/a:b*c|d<e>f\"g\x01.exe", "demo", "", "a_b_c_d_e_f_g_.exe"},
        {"https://h/x/caf\xC3\xA9.exe", "demo", "", "caf__.exe"},
        {"noslash.bin", "demo", "", "noslash.bin"},
    };
    const std::string body = "payload";
    const auto fixed = std::make_shared<FixedTransport>(body);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        fs::remove_all(staging);
        UpdateManifest manifest;
        manifest.packageUrl = c.url;
        manifest.slug = c.slug;
        manifest.applicationId = c.applicationId;
        // The digest matches the fixed body, so only the naming differs between cases.
        manifest.sha256 = "239f59ed55e737c77147cf55ad0c1b030b6d7ee748a7426952f9b852d5a935e5";
        manifest.sizeBytes = static_cast<std::int64_t>(body.size());
        const PackageDownloader subject(staging.string(), fixed, kConnectMs, kTransferMs);
        const std::string path = subject.downloadAndVerify(manifest, {}, nullptr);
        EXPECT_EQ(path, (staging / c.name).string());
        EXPECT_EQ(readAll(path), body);
    }
}

TEST_F(Downloader, AutomaticStagingFolderFollowsTheEnvironment)
{
    const fs::path base = fs::path(server->workDir()) / "env";
    struct Case
    {
        std::string temp, tmp, tmpdir;
        std::string key;
        fs::path expected;
    };
    // The lookup order is TEMP, then TMP, then TMPDIR, then /tmp, each followed by
    // selfupdate/<key>. An empty key becomes "default", and each ".." or "/" in the key becomes
    // one underscore: "../../etc" gives "____etc".
    const std::vector<Case> cases = {
        {"/t1", "/t2", "/t3", "demo", "/t1/selfupdate/demo"},
        {"", "/t2", "/t3", "demo", "/t2/selfupdate/demo"},
        {"", "", "/t3", "demo", "/t3/selfupdate/demo"},
        {"", "", "", "demo", "/tmp/selfupdate/demo"},
        {"/t1", "", "", "", "/t1/selfupdate/default"},
        {"/t1", "", "", "../../etc", "/t1/selfupdate/____etc"},
        {"/t1", "", "", "a/b", "/t1/selfupdate/a_b"},
    };
    // An empty staging path asks the downloader to resolve the folder from the environment.
    const PackageDownloader automatic("", transport, kConnectMs, kTransferMs);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.temp + "|" + c.tmp + "|" + c.tmpdir + "|" + c.key);
        ScopedEnv temp("TEMP", c.temp), tmp("TMP", c.tmp), tmpdir("TMPDIR", c.tmpdir);
        EXPECT_EQ(fs::path(automatic.resolveStagingDir(c.key)), c.expected);
    }
    const PackageDownloader configured("/configured/dir", transport, kConnectMs, kTransferMs);
    // A configured folder is returned as it is, whatever the key.
    EXPECT_EQ(configured.resolveStagingDir("demo"), "/configured/dir");

    // A real download into TEMP lands in TEMP/selfupdate/<slug>, in folders of our own.
    ScopedEnv temp("TEMP", base.string());
    const std::string path = automatic.downloadAndVerify(publishedManifest(), {}, nullptr);
    EXPECT_EQ(fs::path(path), base / "selfupdate" / "demo" / "demo.bin");
    // Both created folders must grant nothing to group or others, so mode & 077 is 0.
    for (const fs::path& dir : {base / "selfupdate", base / "selfupdate" / "demo"}) {
        struct stat info
        {
        };
        ASSERT_EQ(::stat(dir.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 077, 0u) << dir;
    }

    // A folder others may write to is refused rather than trusted.
    ::chmod((base / "selfupdate" / "demo").c_str(), 0777);
    // The folder already exists, yet its permissions make the downloader fail with this exact
    // message.
    EXPECT_EQ(downloadError(automatic, publishedManifest(), nullptr),
              "Failed to create staging directory '" + (base / "selfupdate" / "demo").string() +
                  "': Operation not permitted");
}

} // namespace

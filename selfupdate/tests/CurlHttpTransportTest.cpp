/*
 * Exercises CurlHttpTransport against a local HTTPS test server that is started once for the
 * suite. The server serves a 204817-byte random file through routes that drop the length,
 * throttle, redirect, stall or echo the request headers. Each test builds a transport that trusts
 * the server's CA. It then drives either the streaming path, downloadStream with a chunk callback,
 * or the buffered path, get returning an HttpResponse. The tables pin the exact error texts for
 * status codes, redirect limits, refused TLS, cancellation and the inactivity timeout, so any
 * change to those messages has to be made here too.
 */
#include "selfupdate/CurlHttpTransport.h"

#include "HttpsTestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using selfupdate::CurlHttpTransport;
using selfupdate::HttpResponse;
using selfupdate::test::HttpsTestServer;

namespace {

// The connect and transfer limits are in milliseconds and are generous. Only the stall test hits a
// timeout, and it passes its own 1500 ms.
constexpr int kConnectMs = 5000;
constexpr int kTransferMs = 10000;
// A get body is capped at 1 MiB, which the 200 KiB test file fits under.
constexpr std::int64_t kMaxDocumentBytes = 1 << 20;

// Each character is the low byte of one mt19937 draw. A fixed seed makes the content repeat from
// run to run, and arbitrary bytes, including NULs, show whether the body arrives unaltered.
std::string randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(generator());
    }
    return bytes;
}

// One server and one served file are shared by every test in the suite. They are created in
// SetUpTestSuite and deleted in TearDownTestSuite, so tests must not rewrite file.bin.
class CurlTransport : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        server = new HttpsTestServer;
        server->start();
        // 200 * 1024 + 17 = 204817 bytes, which is not a multiple of 16384. The last chunk is
        // therefore always partial.
        content = randomBytes(200 * 1024 + 17, 7);
        server->writeFile("file.bin", content);
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    // Returns a fresh transport on each call, trusting only the test server's CA file.
    CurlHttpTransport trusted() const { return CurlHttpTransport(server->caFile()); }

    static HttpsTestServer* server;
    static std::string content;
};

HttpsTestServer* CurlTransport::server = nullptr;
std::string CurlTransport::content;

// Records the size and announced total of one chunk-callback call, for checks made after the
// transfer.
struct Chunk
{
    std::uint64_t size;
    std::int64_t total;
};

TEST_F(CurlTransport, StreamsTheBodyInBoundedChunksWithTheTotal)
{
    struct Case
    {
        std::string path;
        std::int64_t total;
    };
    // A total of -1 marks the route that sends no Content-Length. The throttled route and the
    // route with four redirects must still announce the full size on every chunk.
    const std::vector<Case> cases = {
        {"/file.bin", static_cast<std::int64_t>(content.size())},
        {"/nolength/file.bin", -1},
        {"/throttle/file.bin?rate=400000", static_cast<std::int64_t>(content.size())},
        {"/redirect/4/file.bin", static_cast<std::int64_t>(content.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string received;
        std::vector<Chunk> chunks;
        const auto onChunk = [&](const char* data, std::uint64_t size, std::int64_t total) {
            received.append(data, size);
            chunks.push_back({size, total});
            return true;
        };
        // The error starts non-empty so the test proves that a successful downloadStream clears it
        // rather than leaving it untouched.
        std::string error = "stale";
        EXPECT_TRUE(trusted().downloadStream(server->url(c.path), onChunk, kConnectMs, kTransferMs,
                                             nullptr, &error));
        EXPECT_EQ(error, "");
        EXPECT_TRUE(received == content);
        // Every chunk must be non-empty, at most 16384 bytes, and carry the same total as the
        // case.
        for (const Chunk& chunk : chunks) {
            EXPECT_GT(chunk.size, 0u);
            EXPECT_LE(chunk.size, 16384u);
            EXPECT_EQ(chunk.total, c.total);
        }
    }
}

// The echo route returns the request headers in its body as lowercase quoted name/value pairs, so
// a substring search finds each expected header.
TEST_F(CurlTransport, SendsTheUserAgentAndNoCacheHeaders)
{
    const HttpResponse response = trusted().get(server->url("/echo-headers"), kConnectMs,
                                                kTransferMs, nullptr, kMaxDocumentBytes);
    ASSERT_EQ(response.statusCode, 200) << response.error;
    for (const char* header : {"\"user-agent\": \"selfupdate/1.0\"",
                               "\"cache-control\": \"no-cache\"", "\"pragma\": \"no-cache\""}) {
        EXPECT_NE(response.body.find(header), std::string::npos) << response.body;
    }
}

TEST_F(CurlTransport, GetReportsStatusAndErrorAsTheRulesSay)
{
    struct Case
    {
        std::string url;
        std::optional<std::string> caFile; // nullopt: the test CA
        int status;
        std::string error; // exact text, or a prefix when prefixOnly
        bool prefixOnly = false;
    };
    // Transport-level failures all start with this prefix, followed by curl's own text, which
    // varies. Such cases set prefixOnly and also require that something follows the prefix.
    const std::string refused = "curl_easy_perform failed: ";
    const std::string body = "/file.bin";
    // A status of 0 means no HTTP response was obtained, and only status 200 carries the body. The
    // second case reaches the same file by the name localhost, using the port taken after the last
    // colon of the base URL. Five and six redirect hops both end on status 302 with empty error
    // text, so the hop limit shows up as the last status rather than as an error. The empty-string
    // CA case passes an empty path instead of the test CA.
    const std::vector<Case> cases = {
        {server->url(body), std::nullopt, 200, ""},
        {"https://localhost:" + server->baseUrl().substr(server->baseUrl().rfind(':') + 1) + body,
         std::nullopt, 200, ""},
        {server->url("/redirect-relative/file.bin"), std::nullopt, 200, ""},
        {server->httpBaseUrl() + "/redirect-https/file.bin", std::nullopt, 200, ""},
        {server->url("/status/404"), std::nullopt, 404, "HTTP server returned error status 404"},
        {server->url("/nothing-here.bin"), std::nullopt, 404,
         "HTTP server returned error status 404"},
        {server->url("/status/503"), std::nullopt, 503, "HTTP server returned error status 503"},
        {server->url("/status/304"), std::nullopt, 304, "HTTP server returned error status 304"},
        {server->url("/redirect/5/file.bin"), std::nullopt, 302, ""},
        {server->url("/redirect/6/file.bin"), std::nullopt, 302, ""},
        {server->url("/redirect-http/file.bin"), std::nullopt, 302,
         "Redirect from HTTPS to a non-HTTPS URL refused"},
        {server->url(body), server->rogueCaFile(), 0, refused, true},
        {server->url(body), std::string(), 0, refused, true},
        {"https://127.0.0.1:1" + body, std::nullopt, 0, refused, true},
        {"ftp://127.0.0.1/x", std::nullopt, 0, refused, true},
        {"", std::nullopt, 0, refused, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " ca=" + c.caFile.value_or("test"));
        // value_or maps nullopt to the test CA file, while an explicit empty string is passed
        // through as it is.
        CurlHttpTransport transport(c.caFile.value_or(server->caFile()));
        const HttpResponse response =
            transport.get(c.url, kConnectMs, kTransferMs, nullptr, kMaxDocumentBytes);
        EXPECT_EQ(response.statusCode, c.status);
        if (c.prefixOnly) {
            // rfind(prefix, 0) returns 0 only when the error begins with the prefix.
            EXPECT_EQ(response.error.rfind(c.error, 0), 0u) << response.error;
            EXPECT_GT(response.error.size(), c.error.size());
        } else {
            EXPECT_EQ(response.error, c.error);
        }
        EXPECT_EQ(response.body, c.status == 200 ? content : std::string());
    }
}

TEST_F(CurlTransport, CancelAndRefusalEndTheTransfer)
{
    struct Case
    {
        std::string name;
        std::string path;
        bool cancelBefore;
        bool refuseFirstChunk;
        bool cancelInChunk;
        std::string error;
    };
    // There are three ways to stop a transfer: the flag set before the call, the callback refusing
    // its first chunk, and the callback setting the flag during a throttled body. Each way yields
    // its own message, and at most one chunk callback may run before the transfer ends.
    const std::vector<Case> cases = {
        {"cancel before", "/file.bin", true, false, false, "Operation cancelled"},
        {"refused chunk", "/file.bin", false, true, false, "Stream chunk callback requested abort"},
        {"cancel during body", "/throttle/file.bin?rate=100000", false, false, true,
         "Download cancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> cancel{c.cancelBefore};
        int calls = 0;
        const auto onChunk = [&](const char*, std::uint64_t, std::int64_t) {
            ++calls;
            if (c.cancelInChunk) {
                cancel = true;
            }
            return !c.refuseFirstChunk;
        };
        std::string error;
        EXPECT_FALSE(trusted().downloadStream(server->url(c.path), onChunk, kConnectMs, kTransferMs,
                                              &cancel, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_LE(calls, 1);
    }
    // get also checks the flag before starting. An already-set flag gives status 0 and the same
    // message as a stream cancelled before it began.
    std::atomic<bool> cancel{true};
    const HttpResponse response = trusted().get(server->url("/file.bin"), kConnectMs, kTransferMs,
                                                &cancel, kMaxDocumentBytes);
    EXPECT_EQ(response.statusCode, 0);
    EXPECT_EQ(response.error, "Operation cancelled");
}

TEST_F(CurlTransport, StalledTransferEndsByTimeoutOrCancel)
{
    // Inactivity limit: the server sends one piece and then nothing.
    std::string error;
    const auto discard = [](const char*, std::uint64_t, std::int64_t) { return true; };
    EXPECT_FALSE(trusted().downloadStream(server->url("/stall/file.bin?after=16384"), discard,
                                          kConnectMs, 1500, nullptr, &error));
    EXPECT_EQ(error, "curl_easy_perform failed: Timeout was reached (no data for 1500 ms)");

    // A cancel from another thread ends the same stall long before the limit.
    std::atomic<bool> cancel{false};
    // The flag is set after 500 ms. With a 60000 ms limit, only the cancel can end the stall
    // within the test, and join runs before the asserts so the thread is finished.
    std::thread canceller([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        cancel = true;
    });
    const HttpResponse response = trusted().get(server->url("/stall/file.bin?after=16384"),
                                                kConnectMs, 60000, &cancel, kMaxDocumentBytes);
    canceller.join();
    EXPECT_EQ(response.statusCode, 0);
    EXPECT_EQ(response.error, "Download cancelled");
}

} // namespace

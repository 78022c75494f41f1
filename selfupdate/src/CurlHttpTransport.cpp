/*
 * Implements HttpTransport with the libcurl easy interface. Both get(), which collects a
 * size-capped body, and downloadStream(), which streams chunks to a callback, go through
 * transfer(). transfer() follows redirects itself, one request ("hop") at a time, with a fresh Hop
 * record handed to the write and progress callbacks. Those callbacks deliver only 2xx bodies, in
 * pieces of at most kChunkSize, and apply cancellation, the stall limit and the minimum-rate
 * limit. Each failure becomes a text error, and the status code follows the rules in
 * failedHopError.
 */
#include "selfupdate/CurlHttpTransport.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace selfupdate {
namespace {

using Clock = std::chrono::steady_clock;

// Counts requests, not redirects: with 5, the fifth redirect reply makes transfer() return false
// with an empty error, so at most four redirects are followed.
constexpr int kHopBudget = 5;
// Also passed to libcurl as its receive buffer size; onWrite splits anything larger into pieces no
// bigger than this.
constexpr std::size_t kChunkSize = 16384;
// After the grace of the transfer timeout a body must arrive at least this fast on
// average (32 kbit/s), far below any working link.
constexpr curl_off_t kMinimumAverageBytesPerSecond = 4096;

struct EasyDeleter
{
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// Called from every CurlHttpTransport constructor; call_once makes the process-wide
// curl_global_init run once even when transports are built on several threads.
void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isSuccess(long status)
{
    return status >= 200 && status <= 299;
}

bool isRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isHttps(const std::string& url)
{
    static const std::string scheme = "https://";
    if (url.size() < scheme.size()) {
        return false;
    }
    return std::equal(scheme.begin(), scheme.end(), url.begin(),
                      [](char s, char u) { return s == (u >= 'A' && u <= 'Z' ? u + 32 : u); });
}

// State of one request; the callbacks below run inside curl_easy_perform.
struct Hop
{
    CURL* curl = nullptr;
    const HttpTransport::ChunkCallback* onChunk = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    int transferTimeoutMs = 0;
    Clock::time_point lastActivity = Clock::now();
    // Set by the first progress call after the request went out; the minimum-rate allowance counts
    // from here, not from connecting.
    std::optional<Clock::time_point> requestSent;
    // Starts at -1 so the first progress call after connecting, with 0 bytes received, counts as
    // activity.
    curl_off_t lastReceived = -1;

    long status = 0;
    std::int64_t total = -1;
    bool inBody = false;      // a 2xx body is being delivered
    bool bodySkipped = false; // a non-2xx body was refused on purpose
    bool cancelled = false;
    bool chunkRefused = false;
    bool stalled = false;
    bool tooSlow = false;
};

bool cancelRequested(const std::atomic<bool>* cancel)
{
    return cancel != nullptr && cancel->load();
}

// Runs at the first write callback of a hop and decides for the whole hop whether its body is
// delivered; an unknown Content-Length gives total -1.
void startBody(Hop& hop)
{
    curl_easy_getinfo(hop.curl, CURLINFO_RESPONSE_CODE, &hop.status);
    curl_off_t length = -1;
    if (curl_easy_getinfo(hop.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) {
        length = -1;
    }
    hop.total = length >= 0 ? static_cast<std::int64_t>(length) : -1;
    hop.inBody = isSuccess(hop.status);
}

std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* user)
{
    Hop& hop = *static_cast<Hop*>(user);
    const std::size_t bytes = size * count;
    if (!hop.inBody && !hop.bodySkipped) {
        startBody(hop);
    }
    // Returning fewer bytes than offered makes libcurl stop with CURLE_WRITE_ERROR; transfer()
    // accepts that error only when bodySkipped is set.
    if (!hop.inBody) {
        // Redirect and error bodies are never delivered; stop reading them at once.
        hop.bodySkipped = true;
        return 0;
    }
    if (cancelRequested(hop.cancel)) {
        hop.cancelled = true;
        return 0;
    }
    // Example: 40000 bytes arrive as pieces of 16384, 16384 and 7232; an empty onChunk accepts
    // them without passing them on.
    for (std::size_t offset = 0; offset < bytes; offset += kChunkSize) {
        const std::size_t piece = std::min(kChunkSize, bytes - offset);
        if (*hop.onChunk && !(*hop.onChunk)(data + offset, piece, hop.total)) {
            hop.chunkRefused = true;
            return 0;
        }
    }
    return bytes;
}

std::int64_t millisecondsSince(Clock::time_point start, Clock::time_point now)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
}

// A sender that keeps a trickle going never stalls; the time it may take grows with
// what it has delivered, so with a byte cap the whole transfer is bounded too.
bool belowMinimumRate(const Hop& hop, curl_off_t received, Clock::time_point now)
{
    // Example: with a 10000 ms timeout and 40960 bytes received, the allowance is 10000 +
    // 40960*1000/4096 = 20000 ms since requestSent.
    const std::int64_t allowedMs =
        hop.transferTimeoutMs + received * 1000 / kMinimumAverageBytesPerSecond;
    return millisecondsSince(*hop.requestSent, now) > allowedMs;
}

// Runs at least once a second even while nothing arrives: the place for cancel and the
// time limits.
int onProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t)
{
    Hop& hop = *static_cast<Hop*>(user);
    if (cancelRequested(hop.cancel)) {
        hop.cancelled = true;
        return 1;
    }
    const Clock::time_point now = Clock::now();
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(hop.curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    // Zero pretransfer time means connecting and the TLS handshake are not finished; that phase is
    // bounded only by CURLOPT_CONNECTTIMEOUT_MS, so the stall clock is held at now.
    if (pretransfer == 0) {
        // Still connecting: bounded by the connect timeout.
        hop.lastActivity = now;
        return 0;
    }
    if (!hop.requestSent) {
        hop.requestSent = now;
    }
    // Checked before the stall test, so a steady but slow trickle still fails once its allowance
    // runs out.
    if (hop.transferTimeoutMs > 0 && belowMinimumRate(hop, received, now)) {
        hop.tooSlow = true;
        return 1;
    }
    if (received != hop.lastReceived) {
        hop.lastReceived = received;
        hop.lastActivity = now;
        return 0;
    }
    // A stall is transferTimeoutMs with no change in the received count; returning 1 makes libcurl
    // abort the transfer.
    if (hop.transferTimeoutMs > 0 &&
        millisecondsSince(hop.lastActivity, now) >= hop.transferTimeoutMs) {
        hop.stalled = true;
        return 1;
    }
    return 0;
}

// Redirects are not followed by libcurl, so transfer() sees each hop and can refuse a downgrade.
// The transfer timeout is not handed to libcurl, because onProgress applies it. NOSIGNAL keeps
// libcurl from using signals in this threaded program.
void configure(CURL* curl, const std::string& caFile, curl_slist* headers, int connectTimeoutMs)
{
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "selfupdate/1.0");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    }
    if (connectTimeoutMs > 0) {
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeoutMs));
    }
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kChunkSize));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
}

// Prefers libcurl's own error-buffer text and falls back to the generic text for the code.
std::string performError(CURLcode code, const char* detail)
{
    return std::string("curl_easy_perform failed: ") +
           (detail[0] != '\0' ? detail : curl_easy_strerror(code));
}

// Text for a request that curl_easy_perform did not complete; statusCode is updated as
// the transfer rules require.
std::string failedHopError(const Hop& hop, CURLcode code, const char* detail, int& statusCode)
{
    // Once a 2xx body has started, the status is cleared so a broken download does not look
    // successful; otherwise statusCode keeps the previous hop's value (0 on the first hop).
    if (hop.inBody) {
        statusCode = 0;
    }
    if (hop.cancelled) {
        return hop.inBody ? "Download cancelled" : "Operation cancelled";
    }
    if (hop.chunkRefused) {
        return "Stream chunk callback requested abort";
    }
    if (hop.stalled || hop.tooSlow) {
        const std::string why =
            hop.stalled ? "no data for " + std::to_string(hop.transferTimeoutMs) + " ms"
                        : "slower than " + std::to_string(kMinimumAverageBytesPerSecond) +
                              " bytes per second on average";
        return std::string("curl_easy_perform failed: ") +
               curl_easy_strerror(CURLE_OPERATION_TIMEDOUT) + " (" + why + ")";
    }
    return performError(code, detail);
}

} // namespace

std::shared_ptr<HttpTransport> HttpTransport::createDefault()
{
    return std::make_shared<CurlHttpTransport>();
}

CurlHttpTransport::CurlHttpTransport(std::string caFile) : caFile_(std::move(caFile))
{
    initCurlOnce();
}

HttpResponse CurlHttpTransport::get(const std::string& url, int connectTimeoutMs,
                                    int transferTimeoutMs, const std::atomic<bool>* cancel,
                                    std::int64_t maxBodyBytes)
{
    HttpResponse response;
    bool tooLarge = false;
    // total is -1 when no length was announced, so only the running size can trip the cap.
    // Example: a 1048000-byte body plus a 1000-byte chunk is 1049000 bytes, which is over the
    // 1048576 cap, so the chunk is refused.
    const ChunkCallback append = [&](const char* data, std::uint64_t size, std::int64_t total) {
        // The announced length is refused before its body is kept, an unannounced one at
        // the first chunk past the limit.
        tooLarge = total > maxBodyBytes ||
                   static_cast<std::int64_t>(response.body.size() + size) > maxBodyBytes;
        if (!tooLarge) {
            response.body.append(data, size);
        }
        return !tooLarge;
    };
    transfer(url, append, connectTimeoutMs, transferTimeoutMs, cancel, response.error,
             response.statusCode);
    if (tooLarge) {
        // Replaces the generic "chunk callback requested abort" text that transfer() left.
        response.error =
            "Response body larger than " + std::to_string(maxBodyBytes) + " bytes refused";
    }
    return response;
}

bool CurlHttpTransport::downloadStream(const std::string& url, const ChunkCallback& onChunk,
                                       int connectTimeoutMs, int transferTimeoutMs,
                                       const std::atomic<bool>* cancel, std::string* error)
{
    std::string text;
    int statusCode = 0;
    const bool ok =
        transfer(url, onChunk, connectTimeoutMs, transferTimeoutMs, cancel, text, statusCode);
    // A null error pointer is allowed, and the text is then dropped.
    if (error != nullptr) {
        *error = text;
    }
    return ok;
}

bool CurlHttpTransport::transfer(const std::string& url, const ChunkCallback& onChunk,
                                 int connectTimeoutMs, int transferTimeoutMs,
                                 const std::atomic<bool>* cancel, std::string& error,
                                 int& statusCode)
{
    statusCode = 0;
    // The easy handle and header list are freed by their unique_ptrs on every return.
    EasyHandle curl(curl_easy_init());
    if (!curl) {
        error = "curl_easy_init failed";
        return false;
    }
    HeaderList headers(curl_slist_append(nullptr, "Cache-Control: no-cache"));
    // curl_slist_append returns the list head, so ownership is released to it and taken back from
    // its result.
    headers.reset(curl_slist_append(headers.release(), "Pragma: no-cache"));
    configure(curl.get(), caFile_, headers.get(), connectTimeoutMs);
    char detail[CURL_ERROR_SIZE];
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, detail);

    std::string current = url;
    for (int budget = kHopBudget;;) {
        if (cancelRequested(cancel)) {
            error = "Operation cancelled";
            return false;
        }
        // A fresh Hop for every request keeps a redirect hop's flags, such as bodySkipped, from
        // reaching the next request.
        Hop hop;
        hop.curl = curl.get();
        hop.onChunk = &onChunk;
        hop.cancel = cancel;
        hop.transferTimeoutMs = transferTimeoutMs;
        // Cleared before each hop so an earlier hop's message is never reported for this one.
        detail[0] = '\0';
        curl_easy_setopt(curl.get(), CURLOPT_URL, current.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &hop);
        curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &hop);
        const CURLcode code = curl_easy_perform(curl.get());
        // A redirect or error reply whose body onWrite refused ends in CURLE_WRITE_ERROR, yet it
        // is a complete response whose status must still be read.
        if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && hop.bodySkipped)) {
            error = failedHopError(hop, code, detail, statusCode);
            return false;
        }
        long status = 0;
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
        statusCode = static_cast<int>(status);
        const char* location = nullptr;
        curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_URL, &location);
        // A redirect status without a Location ends the loop too; the check at the end then
        // reports it as an error status.
        if (!isRedirect(status) || location == nullptr) {
            break;
        }
        if (--budget == 0) {
            error.clear();
            return false;
        }
        // Only HTTPS-to-HTTP is refused; moving from HTTP up to HTTPS is allowed.
        if (isHttps(current) && !isHttps(location)) {
            error = "Redirect from HTTPS to a non-HTTPS URL refused";
            return false;
        }
        current = location;
    }
    // Example: a final 404 returns false with "error status 404", and statusCode stays 404.
    if (!isSuccess(statusCode)) {
        error = "HTTP server returned error status " + std::to_string(statusCode);
        return false;
    }
    error.clear();
    return true;
}

} // namespace selfupdate

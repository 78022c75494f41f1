/*
 * Downloads a release package into a staging folder and accepts it only after its size and SHA-256
 * digest match the manifest. downloadAndVerify gets the folder from resolveStagingDir, which
 * returns either a configured folder or a per-application folder below the temp base that is
 * created private. It then streams the body through the transport into a .part file while hashing
 * it, and renames the part onto the final name only after every check has passed. Each failure
 * after the part file is opened removes that file and throws std::runtime_error with a message for
 * the user. Names taken from the manifest and the URL pass through sanitizeComponent before they
 * become path components.
 */
#include "selfupdate/PackageDownloader.h"

#include "selfupdate/Sha256.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace selfupdate {
namespace {

namespace fs = std::filesystem;

std::string environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string stagingBase()
{
    // The first non-empty value of TEMP, TMP and TMPDIR wins, and /tmp is used when none is set.
    for (const char* name : {"TEMP", "TMP", "TMPDIR"}) {
        std::string value = environmentValue(name);
        if (!value.empty()) {
            return value;
        }
    }
    return "/tmp";
}

bool isForbiddenByte(unsigned char c)
{
    // Control bytes, every byte of 0x80 and above, path separators and the characters "*:<>?|
    // become '_'.
    return c < 0x20 || c >= 0x80 || std::strchr("\"*/:<>?\\|", c) != nullptr;
}

// Makes a single safe path component out of text that comes from the manifest.
std::string sanitizeComponent(const std::string& text)
{
    std::string name;
    for (char c : text) {
        name += isForbiddenByte(static_cast<unsigned char>(c)) ? '_' : c;
    }
    // Each ".." becomes one '_' and the search restarts, so "...." becomes "__". The loop ends
    // because every pass shortens the string.
    for (std::size_t dots = name.find(".."); dots != std::string::npos; dots = name.find("..")) {
        name.replace(dots, 2, "_");
    }
    return name;
}

std::string fileNameFromUrl(const std::string& url)
{
    std::string path = url.substr(0, url.find('?'));
    path = path.substr(0, path.find('#'));
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::runtime_error stagingDirError(const std::string& folder, int error)
{
    return std::runtime_error("Failed to create staging directory '" + folder +
                              "': " + std::generic_category().message(error));
}

// The automatic base may be the shared /tmp: every folder below it must be ours alone,
// or another account could swap the package between verification and installation.
void ensurePrivateDirectory(const std::string& path, const std::string& folder)
{
    // An existing folder is accepted here only to be checked below, since it may belong to another
    // account.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        throw stagingDirError(folder, errno);
    }
    struct stat info
    {
    };
    // lstat rather than stat, so a symbolic link at the path is seen as a link and refused instead
    // of being followed.
    if (::lstat(path.c_str(), &info) != 0) {
        throw stagingDirError(folder, errno);
    }
    // Anything other than a real directory owned by the effective user, with no group or other
    // write bit, is refused and reported as EPERM.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 022) != 0) {
        throw stagingDirError(folder, EPERM);
    }
}

void createStagingDirectory(const std::string& folder, bool automatic)
{
    if (automatic) {
        const fs::path leaf(folder);
        std::error_code ec;
        // leaf is base/selfupdate/key, so only the temp base is created unchecked. The selfupdate
        // folder and the key folder must each pass the private check, in that order.
        fs::create_directories(leaf.parent_path().parent_path(), ec);
        if (ec) {
            throw stagingDirError(folder, ec.value());
        }
        ensurePrivateDirectory(leaf.parent_path().string(), folder);
        ensurePrivateDirectory(folder, folder);
        return;
    }
    std::error_code ec;
    // A configured folder is created as given, without the ownership and mode checks.
    fs::create_directories(folder, ec);
    if (ec) {
        throw stagingDirError(folder, ec.value());
    }
}

void removeQuietly(const fs::path& path)
{
    std::error_code ignored;
    fs::remove(path, ignored);
}

// State written by the chunk callback and read after the transfer: the part file, the running
// digest, the bytes counted so far, and whether the server sent more than was declared.
struct Progress
{
    std::ofstream out;
    Sha256 digest;
    std::int64_t received = 0;
    bool oversized = false;
};

} // namespace

PackageDownloader::PackageDownloader(std::string stagingDir_,
                                     std::shared_ptr<HttpTransport> transport_,
                                     int connectTimeoutMs_, int transferTimeoutMs_)
    : stagingDir(std::move(stagingDir_)),
      transport(transport_ ? std::move(transport_) : HttpTransport::createDefault()),
      connectTimeoutMs(connectTimeoutMs_), transferTimeoutMs(transferTimeoutMs_)
{}

std::string PackageDownloader::resolveStagingDir(const std::string& stagingKey) const
{
    // A configured folder is used for every package. Otherwise each key gets its own folder: with
    // TEMP and TMP unset and TMPDIR=/var/tmp, the key app gives /var/tmp/selfupdate/app.
    if (!stagingDir.empty()) {
        return stagingDir;
    }
    std::string key = sanitizeComponent(stagingKey);
    // An empty key or "." would name the selfupdate folder itself, so it becomes "default".
    if (key.empty() || key == ".") {
        key = "default";
    }
    return (fs::path(stagingBase()) / "selfupdate" / key).string();
}

std::string PackageDownloader::downloadAndVerify(const UpdateManifest& manifest,
                                                 const ProgressCallback& onProgress,
                                                 const std::atomic<bool>* cancel) const
{
    const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(); };
    if (cancelled()) {
        throw std::runtime_error("Download cancelled before start");
    }
    // The declared size is what bounds the bytes stored; without it a hostile or broken
    // server could stream until the disk is full.
    const std::int64_t expectedSize = manifest.sizeBytes;
    if (expectedSize <= 0) {
        throw std::runtime_error("The release does not declare the size of its package "
                                 "(sizeBytes), so it was not downloaded.");
    }
    // The slug names the folder, and applicationId is used when the slug is empty.
    const std::string stagingKey =
        sanitizeComponent(manifest.slug.empty() ? manifest.applicationId : manifest.slug);
    const std::string folder = resolveStagingDir(stagingKey);
    createStagingDirectory(folder, stagingDir.empty());

    std::string name = sanitizeComponent(fileNameFromUrl(manifest.packageUrl));
    if (name.empty() || name == ".") {
        // When the URL yields no usable file name, the package is named "<key>.exe", or
        // package.exe when the key is empty too.
        name = stagingKey.empty() ? "package.exe" : stagingKey + ".exe";
    }
    const fs::path target = fs::path(folder) / name;
    const fs::path part = fs::path(folder) / (name + ".part");

    // A part file left from an earlier attempt is removed before the new one is opened with
    // truncation.
    removeQuietly(part);
    Progress progress;
    progress.out.open(part, std::ios::binary | std::ios::trunc);
    if (!progress.out) {
        throw std::runtime_error("Failed to open staging file for writing: " + part.string());
    }
    // After this point every failure goes through fail, so the part file does not outlive an
    // error.
    const auto fail = [&part](const std::string& message) {
        removeQuietly(part);
        return std::runtime_error(message);
    };

    const HttpTransport::ChunkCallback onChunk = [&](const char* data, std::uint64_t size,
                                                     std::int64_t total) {
        // Returning false tells the transport to stop the transfer.
        if (cancelled()) {
            return false;
        }
        // Refuse to store more than announced: a hostile server could fill the disk.
        if (progress.received + static_cast<std::int64_t>(size) > expectedSize) {
            progress.received += static_cast<std::int64_t>(size);
            progress.oversized = true;
            return false;
        }
        progress.out.write(data, static_cast<std::streamsize>(size));
        if (!progress.out) {
            return false;
        }
        progress.digest.update(data, size);
        progress.received += static_cast<std::int64_t>(size);
        if (onProgress) {
            // Progress uses the server's total when it reports one, and the declared size
            // otherwise.
            onProgress(progress.received, total > 0 ? total : expectedSize);
        }
        return true;
    };

    std::string error;
    const bool ok = transport->downloadStream(manifest.packageUrl, onChunk, connectTimeoutMs,
                                              transferTimeoutMs, cancel, &error);
    // The last bytes reach the file only here: a full disk shows up at the flush or close.
    progress.out.flush();
    const bool flushed = static_cast<bool>(progress.out);
    progress.out.close();
    // Both the flush and the close must succeed. A write error inside the callback also leaves the
    // stream failed, so it is caught here as well.
    const bool stored = flushed && !progress.out.fail();

    // The order of the checks decides the message: cancellation first, then oversize (which also
    // stopped the transport), then a transport error, then a write error, then a short body.
    if (cancelled()) {
        throw fail("Download cancelled");
    }
    const std::string sizeMessage = "Package size mismatch: expected " +
                                    std::to_string(expectedSize) + " bytes, received " +
                                    std::to_string(progress.received) + " bytes";
    if (progress.oversized) {
        throw fail(sizeMessage);
    }
    if (!ok) {
        throw fail("Download failed: " + (error.empty() ? "network transfer error" : error));
    }
    if (!stored) {
        throw fail("Failed to write the package to the staging file: " + part.string());
    }
    if (expectedSize != progress.received) {
        throw fail(sizeMessage);
    }
    const std::string computed = progress.digest.finalHex();
    std::string expected = manifest.sha256;
    // The declared digest is lowercased before it is compared exactly with the string from
    // finalHex.
    for (char& c : expected) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (expected != computed) {
        throw fail("SHA-256 digest mismatch: expected " + manifest.sha256 + ", computed " +
                   computed);
    }
    // rename() replaces an existing target atomically, so no window without a package.
    std::error_code ec;
    fs::rename(part, target, ec);
    if (ec) {
        throw fail("Failed to rename temporary part file to target executable: " + ec.message());
    }
    return target.string();
}

} // namespace selfupdate

// Hashes one 256 MiB file with Sha256::hashFile and with `openssl dgst -sha256`, best of a
// few runs each with the file in the page cache, and prints both throughputs and their ratio.
#include "selfupdate/Sha256.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFileBytes = 256u << 20;
constexpr int kRuns = 3;

void writeTestFile(const fs::path& path)
{
    std::mt19937_64 generator(42);
    std::vector<std::uint64_t> block(1 << 17);
    std::ofstream out(path, std::ios::binary);
    for (std::size_t written = 0; written < kFileBytes; written += block.size() * 8) {
        for (auto& word : block) {
            word = generator();
        }
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(block.size() * 8));
    }
}

std::string opensslDigest(const fs::path& path)
{
    const std::string command = "/usr/bin/openssl dgst -sha256 -r '" + path.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    char line[160] = {};
    if (pipe == nullptr || std::fgets(line, sizeof(line), pipe) == nullptr) {
        std::fprintf(stderr, "openssl dgst failed\n");
        std::exit(1);
    }
    ::pclose(pipe);
    return std::string(line, 64);
}

// Best wall-clock seconds of kRuns calls; the digest of the last call goes to digest.
double bestSeconds(const std::function<std::string()>& run, std::string& digest)
{
    double best = 1e9;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = std::chrono::steady_clock::now();
        digest = run();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

} // namespace

int main()
{
    const fs::path path = fs::temp_directory_path() /
                          ("selfupdate-sha256-bench-" + std::to_string(::getpid()) + ".bin");
    writeTestFile(path);
    std::string ours;
    std::string theirs;
    selfupdate::Sha256::hashFile(path.string()); // bring the file into the page cache
    const double oursSeconds =
        bestSeconds([&] { return selfupdate::Sha256::hashFile(path.string()); }, ours);
    const double theirsSeconds = bestSeconds([&] { return opensslDigest(path); }, theirs);
    fs::remove(path);

    const double mib = static_cast<double>(kFileBytes) / (1 << 20);
    std::printf("file: %.0f MiB, best of %d runs each\n", mib, kRuns);
    std::printf("Sha256::hashFile : %8.1f MiB/s\n", mib / oursSeconds);
    std::printf("openssl dgst     : %8.1f MiB/s\n", mib / theirsSeconds);
    std::printf("ratio (ours / openssl dgst): %.2f (target >= 0.80)\n",
                theirsSeconds / oursSeconds);
    if (ours != theirs) {
        std::printf("DIGESTS DIFFER: %s vs %s\n", ours.c_str(), theirs.c_str());
        return 1;
    }
    return 0;
}

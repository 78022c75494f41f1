#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace selfupdate {

// Streaming SHA-256 (FIPS 180-4).
class Sha256
{
public:
    Sha256();

    void reset();
    // A finalized object starts a new digest on the next update.
    void update(const void* data, std::uint64_t size);
    // One compression of a 64-byte block into the state.
    void transform(const std::uint8_t* block);

    // Completes the digest on the first call; later calls return the same bytes.
    std::vector<std::uint8_t> finalBytes();
    // 64 lower-case hex digits.
    std::string finalHex();

    static std::string hashBytes(const void* data, std::uint64_t size);
    static std::string hashString(const std::string& text);
    // Throws std::runtime_error when the file cannot be opened.
    static std::string hashFile(const std::string& path);

private:
    void finish();
    void compressBlocks(const std::uint8_t* data, std::uint64_t blocks);

    std::array<std::uint32_t, 8> state_{};
    std::uint64_t bitCount_ = 0;
    std::array<std::uint8_t, 64> buffer_{};
    std::uint64_t buffered_ = 0;
    bool finalized_ = false;
    std::string hexDigest_;
};

} // namespace selfupdate

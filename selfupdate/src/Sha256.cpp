#include "selfupdate/Sha256.h"

#include "Sha256Blocks.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace selfupdate {
namespace {

constexpr const std::uint32_t* K = detail::kSha256RoundConstants;

constexpr std::uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Large reads keep the per-call overhead of the stream negligible next to hashing.
constexpr std::size_t kFileChunk = 1 << 20;

inline std::uint32_t rotr(std::uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

inline std::uint32_t loadBigEndian(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

inline std::uint32_t bigSigma0(std::uint32_t x)
{
    return rotr(x, 2) ^ rotr(x, 13) ^ rotr(x, 22);
}
inline std::uint32_t bigSigma1(std::uint32_t x)
{
    return rotr(x, 6) ^ rotr(x, 11) ^ rotr(x, 25);
}
inline std::uint32_t smallSigma0(std::uint32_t x)
{
    return rotr(x, 7) ^ rotr(x, 18) ^ (x >> 3);
}
inline std::uint32_t smallSigma1(std::uint32_t x)
{
    return rotr(x, 17) ^ rotr(x, 19) ^ (x >> 10);
}

// One round with the working variables passed in rotated order, so no moves are needed
// between rounds once the compiler has unrolled the loop below.
inline void sha256Round(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& d,
                        std::uint32_t e, std::uint32_t f, std::uint32_t g, std::uint32_t& h,
                        std::uint32_t kw)
{
    const std::uint32_t t1 = h + bigSigma1(e) + ((e & f) ^ (~e & g)) + kw;
    const std::uint32_t t2 = bigSigma0(a) + ((a & b) ^ (a & c) ^ (b & c));
    d += t1;
    h = t1 + t2;
}

inline std::uint32_t schedule(std::uint32_t* w, int t)
{
    w[t & 15] += smallSigma1(w[(t - 2) & 15]) + w[(t - 7) & 15] + smallSigma0(w[(t - 15) & 15]);
    return w[t & 15];
}

void compress(std::uint32_t* state, const std::uint8_t* block)
{
    std::uint32_t w[16];
    for (int i = 0; i < 16; ++i) {
        w[i] = loadBigEndian(block + 4 * i);
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    // Fully unrolled so that the schedule indices are constants and the working
    // variables are renamed instead of moved.
#pragma GCC unroll 2
    for (int t = 0; t < 16; t += 8) {
        sha256Round(a, b, c, d, e, f, g, h, K[t] + w[t]);
        sha256Round(h, a, b, c, d, e, f, g, K[t + 1] + w[t + 1]);
        sha256Round(g, h, a, b, c, d, e, f, K[t + 2] + w[t + 2]);
        sha256Round(f, g, h, a, b, c, d, e, K[t + 3] + w[t + 3]);
        sha256Round(e, f, g, h, a, b, c, d, K[t + 4] + w[t + 4]);
        sha256Round(d, e, f, g, h, a, b, c, K[t + 5] + w[t + 5]);
        sha256Round(c, d, e, f, g, h, a, b, K[t + 6] + w[t + 6]);
        sha256Round(b, c, d, e, f, g, h, a, K[t + 7] + w[t + 7]);
    }
#pragma GCC unroll 6
    for (int t = 16; t < 64; t += 8) {
        sha256Round(a, b, c, d, e, f, g, h, K[t] + schedule(w, t));
        sha256Round(h, a, b, c, d, e, f, g, K[t + 1] + schedule(w, t + 1));
        sha256Round(g, h, a, b, c, d, e, f, K[t + 2] + schedule(w, t + 2));
        sha256Round(f, g, h, a, b, c, d, e, K[t + 3] + schedule(w, t + 3));
        sha256Round(e, f, g, h, a, b, c, d, K[t + 4] + schedule(w, t + 4));
        sha256Round(d, e, f, g, h, a, b, c, K[t + 5] + schedule(w, t + 5));
        sha256Round(c, d, e, f, g, h, a, b, K[t + 6] + schedule(w, t + 6));
        sha256Round(b, c, d, e, f, g, h, a, K[t + 7] + schedule(w, t + 7));
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

} // namespace

void detail::sha256BlocksPortable(std::uint32_t* state, const std::uint8_t* blocks,
                                  std::uint64_t count)
{
    for (std::uint64_t i = 0; i < count; ++i) {
        compress(state, blocks + 64 * i);
    }
}

Sha256::Sha256()
{
    reset();
}

void Sha256::reset()
{
    std::memcpy(state_.data(), kInitialState, sizeof(kInitialState));
    bitCount_ = 0;
    buffer_.fill(0);
    buffered_ = 0;
    finalized_ = false;
    hexDigest_.clear();
}

void Sha256::transform(const std::uint8_t* block)
{
    compressBlocks(block, 1);
}

void Sha256::compressBlocks(const std::uint8_t* data, std::uint64_t blocks)
{
    if (blocks > 0) {
        detail::selectedSha256Blocks()(state_.data(), data, blocks);
    }
}

void Sha256::update(const void* data, std::uint64_t size)
{
    if (finalized_) {
        reset();
    }
    if (data == nullptr || size == 0) {
        return;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    bitCount_ += size * 8;
    if (buffered_ > 0) {
        const std::uint64_t take = std::min<std::uint64_t>(64 - buffered_, size);
        std::memcpy(buffer_.data() + buffered_, bytes, take);
        buffered_ += take;
        bytes += take;
        size -= take;
        if (buffered_ < 64) {
            return;
        }
        transform(buffer_.data());
        buffered_ = 0;
    }
    compressBlocks(bytes, size / 64);
    const std::uint64_t rest = size % 64;
    std::memcpy(buffer_.data(), bytes + (size - rest), rest);
    buffered_ = rest;
}

void Sha256::finish()
{
    const std::uint64_t bits = bitCount_;
    buffer_[buffered_++] = 0x80;
    if (buffered_ > 56) {
        std::memset(buffer_.data() + buffered_, 0, 64 - buffered_);
        transform(buffer_.data());
        buffered_ = 0;
    }
    std::memset(buffer_.data() + buffered_, 0, 56 - buffered_);
    for (int i = 0; i < 8; ++i) {
        buffer_[56 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    }
    transform(buffer_.data());
    buffered_ = 0;
    static const char digits[] = "0123456789abcdef";
    hexDigest_.clear();
    for (std::uint32_t word : state_) {
        for (int shift = 28; shift >= 0; shift -= 4) {
            hexDigest_ += digits[(word >> shift) & 0xF];
        }
    }
    finalized_ = true;
}

std::vector<std::uint8_t> Sha256::finalBytes()
{
    if (!finalized_) {
        finish();
    }
    std::vector<std::uint8_t> out;
    out.reserve(32);
    for (std::uint32_t word : state_) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<std::uint8_t>(word >> shift));
        }
    }
    return out;
}

std::string Sha256::finalHex()
{
    if (!finalized_) {
        finish();
    }
    return hexDigest_;
}

std::string Sha256::hashBytes(const void* data, std::uint64_t size)
{
    Sha256 digest;
    digest.update(data, size);
    return digest.finalHex();
}

std::string Sha256::hashString(const std::string& text)
{
    return hashBytes(text.data(), text.size());
}

std::string Sha256::hashFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("Cannot open file for SHA-256 calculation: " + path);
    }
    std::vector<char> chunk(kFileChunk);
    Sha256 digest;
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const std::streamsize got = in.gcount();
        if (got > 0) {
            digest.update(chunk.data(), static_cast<std::uint64_t>(got));
        }
    }
    return digest.finalHex();
}

} // namespace selfupdate

/*
 * Checks selfupdate::Sha256 against published vectors and against digests of lettered messages
 * around the 56- and 64-byte padding edges, hashing each message in one call and again in chunked
 * update calls. The parameterised fixture swaps the process-wide block routine reached through
 * selectedSha256Blocks, so the same bodies run once with the portable routine and once with
 * SHA-extension instructions when the CPU has them. It then writes the saved pointer back. Other
 * tests cover null and zero-length input, repeated finalization, copies, reset and hex format.
 * File hashing is compared with the system sha256sum tool and with the exact open-failure message.
 */
#include "selfupdate/Sha256.h"

#include "Sha256Blocks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

using selfupdate::Sha256;

namespace {

// One named case: the message bytes and the expected lowercase hex digest, labelled by name in
// SCOPED_TRACE and failure output.
struct Vector
{
    std::string name;
    std::string message;
    std::string digest;
};

// Test vectors published with FIPS 180-4 (NIST example values).
std::vector<Vector> fipsVectors()
{
    // The million-'a' message is 1,000,000 bytes, so it drives many whole blocks through update;
    // the byte-at-a-time split below skips it.
    return {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"896 bits",
         "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
         "mnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {"million a", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
}

// Messages of the letters a..z repeated, at lengths around the 64-byte block and the
// 56-byte padding boundary; digests from `sha256sum` and `openssl dgst -sha256`.
std::string letters(std::size_t length)
{
    // Builds a repeating alphabet: letters(28) gives the 26 letters followed by "ab", since index
    // 26 wraps back to 'a'.
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        text[i] = static_cast<char>('a' + i % 26);
    }
    return text;
}

// Padding adds one 0x80 byte and an 8-byte length, so 55 bytes still fit one 64-byte block (55 + 1
// + 8 = 64) while 56 forces a second; 119/120 is the same edge for two blocks, 63/64/65 and
// 127/128 straddle block ends, and 1000055 = 15625 × 64 + 55 leaves a final 55-byte block.
const std::vector<std::pair<std::size_t, const char*>> kBoundaryDigests = {
    {0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {1, "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb"},
    {55, "595615dbe4f0f407ae397d08b4c2cb870cb9b0e11937416f950c5160acf9c005"},
    {56, "784f623b787495078e93ff28a25b581df0584055a7e71d8cd90c454716b92f51"},
    {57, "808f0738aa4401bdee842e5a15a7baad5809f976d8eb6f9bd2683cebd2e8d671"},
    {63, "5ca3e1ef5207490eac01a795e5cc94d59582a5118bf9534665c8668d87aa647c"},
    {64, "2fcd5a0d60e4c941381fcc4e00a4bf8be422c3ddfafb93c809e8d1e2bfffae8e"},
    {65, "1b3cd1877ab2f2f19f7be001722554f336cb799df0329de0bb4c118dc6abc06d"},
    {111, "11166d480c33d5cf2023d33251a2e024a4e9436cb3f061d99a1908fd1111c829"},
    {112, "43b9d01284b7170bc99bce5d032307646c76361e98da0f82360cc81884893852"},
    {119, "faef67da856d6fd9c8d12f9ed0a4fefd3cf0ce085ab43e2907418d457e3c354b"},
    {120, "c9512b08619c19fbb503c7da6b46ef20301e5f7a7a5f43989182398536f5c5c8"},
    {127, "1b9907986f18ddc2b37e18be502d82d69d6e18bb9dff9e16f2aceea7d88cb933"},
    {128, "6c05be2c4268843ae47e68e611277ce62c02153f2f4d2e1e2a1a4b44f766cf74"},
    {1000055, "35d5040c03522ce1207849d01821e0d5348f50bbaa64f18176db12cd3aa41666"},
};

// Runs a test body once with each compression form this CPU has, then restores the choice.
class Sha256Forms : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        using namespace selfupdate::detail;
        // The pointer is saved before any skip because GoogleTest still calls TearDown after
        // GTEST_SKIP in SetUp, and TearDown would otherwise write back nullptr.
        saved_ = selectedSha256Blocks();
        const bool portable = std::string(GetParam()) == "portable";
        // sha256BlocksShaExtensions yields a null pointer when the CPU lacks the instructions, so
        // the same call gates the skip and supplies the routine below.
        if (!portable && !sha256BlocksShaExtensions()) {
            GTEST_SKIP() << "this CPU has no SHA extensions";
        }
        // Assigning through the returned reference changes the routine that the Sha256 calls in
        // this test run through, until TearDown restores it.
        selectedSha256Blocks() = portable ? &sha256BlocksPortable : sha256BlocksShaExtensions();
    }
    void TearDown() override { selfupdate::detail::selectedSha256Blocks() = saved_; }

private:
    selfupdate::detail::Sha256Blocks saved_ = nullptr;
};

// The name generator turns each parameter into the test-name suffix, such as .../portable; any
// value other than "portable" takes the SHA-extension branch in SetUp.
INSTANTIATE_TEST_SUITE_P(Sha256, Sha256Forms, ::testing::Values("portable", "shaExtensions"),
                         [](const auto& info) { return std::string(info.param); });

// Feeds the message in pieces whose sizes cycle through the pattern.
std::string hashInPieces(const std::string& message, const std::vector<std::size_t>& pattern)
{
    Sha256 digest;
    std::size_t offset = 0;
    for (std::size_t i = 0; offset < message.size(); ++i) {
        // Worked example: a 130-byte message with {1, 63, 64, 2} gets pieces of 1, 63, 64 and 2,
        // putting call boundaries at offsets 1, 64 and 128. A 0 in the pattern makes an empty
        // update and the loop moves on to the next size. min clips the last piece to what remains.
        const std::size_t piece = std::min(pattern[i % pattern.size()], message.size() - offset);
        digest.update(message.data() + offset, piece);
        offset += piece;
    }
    return digest.finalHex();
}

TEST_P(Sha256Forms, MatchesIndependentToolsAtEveryPaddingBoundary)
{
    for (const auto& [length, digest] : kBoundaryDigests) {
        SCOPED_TRACE("length " + std::to_string(length));
        const std::string message = letters(length);
        EXPECT_EQ(Sha256::hashString(message), digest);
        // The same length is hashed again in uneven pieces, so update must carry partial blocks
        // across calls and still match the one-shot digest.
        EXPECT_EQ(hashInPieces(message, {1, 63, 64, 2}), digest);
    }
}

TEST_P(Sha256Forms, MatchesPublishedVectorsWhateverTheSplit)
{
    // {1 << 20} is larger than every message here, so it hashes each message in one update on the
    // incremental path. {65, 0, 127} includes an empty update. {55} and {56} place piece ends on
    // padding edges.
    const std::vector<std::vector<std::size_t>> splits = {
        {1}, {63, 2}, {64}, {55}, {56}, {65, 0, 127}, {3, 61, 1, 200}, {1 << 20}};
    for (const Vector& v : fipsVectors()) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(Sha256::hashString(v.message), v.digest);
        EXPECT_EQ(Sha256::hashBytes(v.message.data(), v.message.size()), v.digest);
        for (const auto& split : splits) {
            if (split.front() == 1 && v.message.size() > 100000) {
                continue; // byte-by-byte over a megabyte adds nothing but time
            }
            EXPECT_EQ(hashInPieces(v.message, split), v.digest) << "first piece " << split.front();
        }
    }
}

TEST(Sha256, EmptyInputsGiveTheEmptyMessageDigest)
{
    const std::string empty = fipsVectors().front().digest;
    EXPECT_EQ(Sha256::hashBytes(nullptr, 0), empty);
    // Null data yields the empty-message digest even with a non-zero length, so 10 (and 5 below)
    // bytes are never read from a null pointer.
    EXPECT_EQ(Sha256::hashBytes(nullptr, 10), empty);
    EXPECT_EQ(Sha256::hashBytes("abc", 0), empty);
    Sha256 digest;
    digest.update(nullptr, 5);
    EXPECT_EQ(digest.finalHex(), empty);
}

TEST(Sha256, FinalizationIsStableAndUpdateStartsOver)
{
    Sha256 digest;
    digest.update("ab", 2);
    // The copy taken after "ab" must hold independent state: it later finishes "abc" by itself,
    // unaffected by what digest receives.
    Sha256 copy = digest;
    digest.update("c", 1);
    const std::string first = digest.finalHex();
    EXPECT_EQ(first, fipsVectors()[1].digest);
    // A second finalHex with no update in between must repeat the first result rather than pad the
    // state again.
    EXPECT_EQ(digest.finalHex(), first);

    // finalBytes must be the 32 raw bytes behind finalHex; the loop rebuilds the hex to prove both
    // agree.
    const std::vector<std::uint8_t> bytes = digest.finalBytes();
    ASSERT_EQ(bytes.size(), 32u);
    std::string hex;
    for (std::uint8_t b : bytes) {
        // Two hex digits plus the terminator; %02x prints lowercase with a leading zero, matching
        // finalHex's format.
        char two[3];
        std::snprintf(two, sizeof(two), "%02x", b);
        hex += two;
    }
    EXPECT_EQ(hex, first);

    // After finalization, update takes new input and the resulting digest is pinned; the copy
    // below still finishes from the "ab" state taken earlier.
    digest.update("xyz", 3);
    EXPECT_EQ(digest.finalHex(),
              "3608bca1e44ea6c4d268eb6db02260269892c0b42b86bbf1e77a6fa16c3c9282");

    copy.update("c", 1);
    EXPECT_EQ(copy.finalHex(), first);
    // reset discards the copy's data, so finalizing it gives the empty-message digest.
    copy.reset();
    EXPECT_EQ(copy.finalHex(), fipsVectors().front().digest);
}

TEST(Sha256, HexIsAlwaysSixtyFourLowerCaseDigits)
{
    // Lengths 0, 7, …, 126 (19 strings), each filled with the byte equal to its length, so both
    // size and content vary.
    for (int length = 0; length < 130; length += 7) {
        const std::string hex = Sha256::hashString(std::string(length, static_cast<char>(length)));
        ASSERT_EQ(hex.size(), 64u);
        EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
    }
}

class Sha256File : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The random seed plus this object's address gives each fixture instance its own directory
        // under the shared temp path; TearDown removes it with all files.
        dir_ = std::filesystem::temp_directory_path() /
               ("sha256-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& content)
    {
        const std::string path = (dir_ / name).string();
        // The unnamed ofstream closes at the end of this statement, so the bytes are flushed
        // before the caller hashes the path; binary mode keeps them untranslated.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::filesystem::path dir_;
};

TEST_F(Sha256File, HashesFilesLikeTheIndependentTool)
{
    // 5 MiB is a multiple of 64 and 333 = 5 × 64 + 13, so the file ends in a 13-byte partial
    // block.
    std::string large(5 * 1024 * 1024 + 333, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) {
        // Each byte is a fixed function of its index, so the content is reproducible without
        // storing a fixture file.
        large[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    for (const Vector& v : fipsVectors()) {
        EXPECT_EQ(Sha256::hashFile(write(v.name, v.message)), v.digest) << v.name;
    }
    const std::string path = write("large.bin", large);
    // sha256sum prints the 64 hex digits first and the file name after them; only those 64
    // characters are compared below.
    const std::string command = "/usr/bin/sha256sum '" + path + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof(line), pipe), nullptr);
    ::pclose(pipe);
    EXPECT_EQ(Sha256::hashFile(path), std::string(line, 64));
}

TEST_F(Sha256File, MissingFileFails)
{
    // The name contains a space and the message must quote the full path unchanged; an exception
    // of another type would escape the catch and error the test.
    const std::string path = (dir_ / "missing file.bin").string();
    try {
        Sha256::hashFile(path);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file for SHA-256 calculation: " + path);
    }
}

} // namespace

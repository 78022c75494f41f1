#include "selfupdate/Sha256.h"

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

struct Vector
{
    std::string name;
    std::string message;
    std::string digest;
};

// Test vectors published with FIPS 180-4 (NIST example values).
std::vector<Vector> fipsVectors()
{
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

// Feeds the message in pieces whose sizes cycle through the pattern.
std::string hashInPieces(const std::string& message, const std::vector<std::size_t>& pattern)
{
    Sha256 digest;
    std::size_t offset = 0;
    for (std::size_t i = 0; offset < message.size(); ++i) {
        const std::size_t piece = std::min(pattern[i % pattern.size()], message.size() - offset);
        digest.update(message.data() + offset, piece);
        offset += piece;
    }
    return digest.finalHex();
}

TEST(Sha256, MatchesPublishedVectorsWhateverTheSplit)
{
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
    Sha256 copy = digest;
    digest.update("c", 1);
    const std::string first = digest.finalHex();
    EXPECT_EQ(first, Sha256::hashString("abc"));
    EXPECT_EQ(digest.finalHex(), first);

    const std::vector<std::uint8_t> bytes = digest.finalBytes();
    ASSERT_EQ(bytes.size(), 32u);
    std::string hex;
    for (std::uint8_t b : bytes) {
        char two[3];
        std::snprintf(two, sizeof(two), "%02x", b);
        hex += two;
    }
    EXPECT_EQ(hex, first);

    digest.update("xyz", 3);
    EXPECT_EQ(digest.finalHex(), Sha256::hashString("xyz"));

    copy.update("c", 1);
    EXPECT_EQ(copy.finalHex(), first);
    copy.reset();
    EXPECT_EQ(copy.finalHex(), fipsVectors().front().digest);
}

TEST(Sha256, HexIsAlwaysSixtyFourLowerCaseDigits)
{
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
        dir_ = std::filesystem::temp_directory_path() /
               ("sha256-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& content)
    {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::filesystem::path dir_;
};

TEST_F(Sha256File, HashesFilesLikeTheIndependentTool)
{
    std::string large(5 * 1024 * 1024 + 333, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) {
        large[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    for (const Vector& v : fipsVectors()) {
        EXPECT_EQ(Sha256::hashFile(write(v.name, v.message)), v.digest) << v.name;
    }
    const std::string path = write("large.bin", large);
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
    const std::string path = (dir_ / "missing file.bin").string();
    try {
        Sha256::hashFile(path);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file for SHA-256 calculation: " + path);
    }
}

} // namespace

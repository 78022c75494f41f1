// The release signature check on its own: keys and signatures are made here with
// OpenSSL, so every expectation comes from Ed25519 itself, not from the verifier.
#include "selfupdate/ReleaseSignature.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using selfupdate::ReleaseSignature;

namespace {

using KeyPointer = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The buffer holds 4 characters per started 3-byte group, plus one for the NUL that
// EVP_EncodeBlock writes, and is then cut to the returned length. For example, 32 bytes give 11
// groups, so 44 characters, and 64 bytes give 88.
std::string base64(const std::string& bytes)
{
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// Each object holds a freshly generated Ed25519 key pair, so the three fixture members are
// distinct keys. Keys and signatures are given out as base64 text.
class SigningKey
{
public:
    SigningKey() : key(generate()) {}

    std::string publicKey() const
    {
        // An Ed25519 public key is 32 raw bytes, which is 44 base64 characters.
        std::string raw(32, '\0');
        std::size_t size = raw.size();
        EXPECT_EQ(EVP_PKEY_get_raw_public_key(key.get(),
                                              reinterpret_cast<unsigned char*>(raw.data()), &size),
                  1);
        return base64(raw);
    }

    // Ed25519 signs the message itself, so no digest is named at init and the one-shot
    // EVP_DigestSign is used. The result is always 64 bytes.
    std::string sign(const std::string& message) const
    {
        const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                              &EVP_MD_CTX_free);
        std::string signature(64, '\0');
        std::size_t size = signature.size();
        EXPECT_EQ(EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()), 1);
        EXPECT_EQ(EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()),
                                 &size, reinterpret_cast<const unsigned char*>(message.data()),
                                 message.size()),
                  1);
        return base64(signature);
    }

    // The signature file as the release tool writes it.
    std::string signatureFile(const std::string& message) const
    {
        return "ed25519 " + publicKey() + " " + sign(message) + "\n";
    }

private:
    // Failures are reported through EXPECT rather than thrown, so a failing test still reaches its
    // own assertions.
    static KeyPointer generate()
    {
        const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
        EVP_PKEY* key = nullptr;
        EXPECT_EQ(EVP_PKEY_keygen_init(context.get()), 1);
        EXPECT_EQ(EVP_PKEY_keygen(context.get(), &key), 1);
        return KeyPointer(key, &EVP_PKEY_free);
    }

    KeyPointer key;
};

// The signature covers these exact bytes, including the final newline. Every check passes this
// string unchanged unless the test alters it on purpose.
const std::string kManifest =
    R"({"applicationId":"com.kolvanto.motion","versionName":"2.3.0","versionCode":20300,)"
    R"("packageUrl":"https://updates.example.test/app.bin","sha256":")" +
    std::string(64, 'a') + R"(","sizeBytes":1536})" + "\n";

// kNotTrusted is the whole message for a signature file whose key is not in the list. kInvalid is
// only a prefix, and a detail follows it.
const std::string kNotTrusted = "The release is signed with a key this build does not trust";
const std::string kInvalid = "The release signature is invalid: ";

// Empty when accepted, else the message of the refusal.
std::string verdict(const std::string& manifest, const std::string& signatureFile,
                    const std::vector<std::string>& trustedKeys)
{
    try {
        ReleaseSignature::verify(manifest, signatureFile, trustedKeys);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

// Checks only that the verdict begins with the reason. An accepted verdict, being empty, fails
// this check.
void expectRefused(const std::string& message, const std::string& reason)
{
    EXPECT_EQ(message.rfind(reason, 0), 0u) << "verdict: '" << message << "'";
}

class ReleaseSignatureCheck : public ::testing::Test
{
protected:
    SigningKey release;
    SigningKey previous;
    SigningKey stranger;
};

TEST_F(ReleaseSignatureCheck, AcceptsTheTrustedKeysOwnSignatureAfterARotation)
{
    EXPECT_EQ(verdict(kManifest, release.signatureFile(kManifest), {release.publicKey()}), "");

    // A build that trusts the key being retired and its successor takes releases by either.
    const std::vector<std::string> rotation =
        ReleaseSignature::parseKeyList(" " + previous.publicKey() + " ,\t" + release.publicKey());
    ASSERT_EQ(rotation.size(), 2u);
    EXPECT_EQ(verdict(kManifest, release.signatureFile(kManifest), rotation), "");
    EXPECT_EQ(verdict(kManifest, previous.signatureFile(kManifest), rotation), "");
}

TEST_F(ReleaseSignatureCheck, RefusesSignaturesThatAreNotTheTrustedKeysOwn)
{
    const std::vector<std::string> trusted = {previous.publicKey(), release.publicKey()};
    struct Case
    {
        std::string name;
        std::string signatureFile;
        std::string reason;
    };
    // Only the first case names a key outside the trusted list. The rest name a trusted key, so
    // verification reaches the signature itself and fails there with kInvalid. The zero signature
    // is well-formed base64 of 64 bytes, so it fails at verification and not at parsing.
    const std::vector<Case> cases = {
        {"a stranger's key and signature", stranger.signatureFile(kManifest), kNotTrusted},
        {"a trusted key named, a stranger's signature",
         "ed25519 " + release.publicKey() + " " + stranger.sign(kManifest), kInvalid},
        {"the second trusted key named, the first one's signature",
         "ed25519 " + release.publicKey() + " " + previous.sign(kManifest), kInvalid},
        {"a trusted key's signature of another text",
         "ed25519 " + release.publicKey() + " " + release.sign(kManifest + " "), kInvalid},
        {"a well-formed signature of zeros",
         "ed25519 " + release.publicKey() + " " + base64(std::string(64, '\0')), kInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRefused(verdict(kManifest, c.signatureFile, trusted), c.reason);
    }
    // Without trusted keys nothing is trusted, and a key list entry that is not a key
    // matches nothing.
    expectRefused(verdict(kManifest, release.signatureFile(kManifest), {}), kNotTrusted);
    // The entries that are not keys are skipped without an error, which leaves nothing to match.
    expectRefused(verdict(kManifest, release.signatureFile(kManifest), {"not a key", ""}),
                  kNotTrusted);
}

TEST_F(ReleaseSignatureCheck, RefusesAManifestChangedAfterSigning)
{
    const std::string signatureFile = release.signatureFile(kManifest);
    const std::vector<std::string> trusted = {release.publicKey()};
    std::vector<std::string> changed;
    // Flips the lowest bit of the first byte, of the '2' in the version, and of the final newline.
    // The edits below add a space, drop the newline, and leave nothing at all.
    for (const std::size_t at : {std::size_t{0}, kManifest.find("2.3.0"), kManifest.size() - 1}) {
        std::string flipped = kManifest;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
        changed.push_back(flipped);
    }
    changed.push_back(kManifest + " ");
    changed.push_back(kManifest.substr(0, kManifest.size() - 1));
    changed.push_back("");
    for (const std::string& manifest : changed) {
        SCOPED_TRACE(manifest);
        expectRefused(verdict(manifest, signatureFile, trusted), kInvalid);
    }
}

TEST_F(ReleaseSignatureCheck, ReadsOneLineOfThreeFieldsAndNothingElse)
{
    const std::string key = release.publicKey();
    const std::string signature = release.sign(kManifest);
    const std::vector<std::string> trusted = {key};

    // Blanks around and between the fields, and any line end, are part of the format.
    for (const std::string& line :
         {"ed25519 " + key + " " + signature, "ed25519 " + key + " " + signature + "\r\n",
          "  ed25519\t" + key + "   " + signature + " \n\n",
          "\ted25519 " + key + "\t" + signature}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(verdict(kManifest, line, trusted), "");
    }

    // These keys and signatures decode to the wrong lengths of 31, 65 and 63 bytes. "!" is not a
    // base64 character, and the unpadded signature loses the two '=' that 64 bytes need in base64.
    const std::string shortKey = base64(std::string(31, 'k'));
    const std::string longSignature = base64(std::string(65, 's'));
    const std::string shortSignature = base64(std::string(63, 's'));
    std::string badCharacter = signature;
    badCharacter[10] = '!';
    const std::string unpadded = signature.substr(0, signature.size() - 2);
    // Every malformed line, including one with a missing key or the wrong algorithm name, is
    // reported as invalid rather than untrusted.
    for (const std::string& line : {
             std::string(),
             std::string(" \n"),
             std::string("ed25519"),
             "ed25519 " + key,
             "ed25519 " + key + " " + signature + " extra",
             "ed448 " + key + " " + signature,
             "ED25519 " + key + " " + signature,
             key + " " + signature,
             "ed25519 " + shortKey + " " + signature,
             "ed25519 " + key + " " + shortSignature,
             "ed25519 " + key + " " + longSignature,
             "ed25519 " + key + " " + badCharacter,
             "ed25519 " + key + " " + unpadded,
             "ed25519 " + key + " " + signature.substr(0, 40) + " " + signature.substr(40),
             "ed25519 " + key + " " + signature + signature,
         }) {
        SCOPED_TRACE(line);
        expectRefused(verdict(kManifest, line, trusted), kInvalid);
    }
}

} // namespace

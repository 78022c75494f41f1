/*
 * Checks a release manifest against a one-line signature file of the form "ed25519 <base64 key>
 * <base64 signature>" using OpenSSL's Ed25519. verify parses the line and decodes key and
 * signature strictly to 32 and 64 bytes. It then requires the key to equal one of the trusted keys
 * and finally checks the signature over the exact manifest bytes. Each check throws
 * std::runtime_error with a user message at the first failure. The trusted keys come from the
 * comma-separated build-time SELFUPDATE_TRUSTED_PUBLIC_KEYS, which parseKeyList splits into
 * entries.
 */
#include "selfupdate/ReleaseSignature.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <stdexcept>

#ifndef SELFUPDATE_TRUSTED_PUBLIC_KEYS
#define SELFUPDATE_TRUSTED_PUBLIC_KEYS ""
#endif

namespace selfupdate {

namespace {

constexpr std::size_t kPublicKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    // Strips blanks, tabs, CR and LF from both ends only, and an all-blank text yields empty.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Strict base64 of exactly `size` bytes; empty on any other input.
std::string decodeBase64(const std::string& text, std::size_t size)
{
    // Every 4 characters give 3 bytes, so a 32-byte key needs 44 characters and a 64-byte
    // signature needs 88.
    if (text.empty() || text.size() % 4 != 0 || text.size() / 4 * 3 < size)
        return {};
    std::string bytes(text.size() / 4 * 3, '\0');
    const int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                        reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    // EVP_DecodeBlock counts padding as decoded zero bytes, so the '=' signs among the last two
    // characters are subtracted. For example, 44 characters with one '=' give 33 - 1 = 32.
    const std::size_t padding =
        static_cast<std::size_t>(std::count(text.end() - 2, text.end(), '='));
    if (decoded < 0 || static_cast<std::size_t>(decoded) - padding != size)
        return {};
    bytes.resize(size);
    return bytes;
}

bool signatureMatches(const std::string& manifest, const std::string& publicKey,
                      const std::string& signature)
{
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(publicKey.data()),
                                    publicKey.size()),
        &EVP_PKEY_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          &EVP_MD_CTX_free);
    // Ed25519 signs the message itself, so no digest is passed to the init, and verification runs
    // once over the whole manifest.
    if (!key || !context ||
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(),
                            reinterpret_cast<const unsigned char*>(manifest.data()),
                            manifest.size()) == 1;
}

std::runtime_error invalid(const std::string& why)
{
    return std::runtime_error("The release signature is invalid: " + why +
                              ". The release was not downloaded.");
}

} // namespace

std::vector<std::string> ReleaseSignature::buildTrustedKeys()
{
    return parseKeyList(SELFUPDATE_TRUSTED_PUBLIC_KEYS);
}

std::vector<std::string> ReleaseSignature::parseKeyList(const std::string& list)
{
    std::vector<std::string> keys;
    std::istringstream stream(list);
    for (std::string key; std::getline(stream, key, ',');) {
        key = trimmed(key);
        if (!key.empty())
            keys.push_back(key);
    }
    return keys;
}

void ReleaseSignature::verify(const std::string& manifest, const std::string& signatureFile,
                              const std::vector<std::string>& trustedKeys)
{
    std::istringstream line(trimmed(signatureFile));
    std::string algorithm;
    std::string keyText;
    std::string signatureText;
    std::string extra;
    line >> algorithm >> keyText >> signatureText;
    // Exactly three words are accepted: a fourth word, a missing signature or another algorithm
    // name rejects the file.
    if (algorithm != "ed25519" || signatureText.empty() || (line >> extra))
        throw invalid("the signature file is not of the form \"ed25519 <key> <signature>\"");
    const std::string publicKey = decodeBase64(keyText, kPublicKeyBytes);
    const std::string signature = decodeBase64(signatureText, kSignatureBytes);
    if (publicKey.empty() || signature.empty())
        throw invalid("its key or signature is not valid base64 of the right length");
    // Keys are compared as decoded bytes, so a trusted entry with surrounding blanks still
    // matches. A trusted entry that does not decode to 32 bytes matches nothing.
    const bool trusted = std::any_of(trustedKeys.begin(), trustedKeys.end(), [&](const auto& key) {
        return decodeBase64(trimmed(key), kPublicKeyBytes) == publicKey;
    });
    if (!trusted)
        throw std::runtime_error("The release is signed with a key this build does not trust (" +
                                 keyText + "). The release was not downloaded.");
    // Trust is settled before the signature is checked, so a valid signature made with an unknown
    // key is reported as untrusted.
    if (!signatureMatches(manifest, publicKey, signature))
        throw invalid("version.json does not match its signature (it was changed after signing)");
}

} // namespace selfupdate

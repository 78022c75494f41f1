#pragma once

#include <string>
#include <vector>

namespace selfupdate {

// Ed25519 signatures over the exact bytes of a release manifest, kept beside it in a
// detached file ("version.json.sig") of one line:
//
//     ed25519 <public key, base64> <signature, base64>
//
// The manifest itself stays what catalog servers already serve. Its signed bytes cover
// the package URL, version, size and SHA-256, so the host alone cannot ship a program.
class ReleaseSignature
{
public:
    // The release-signing public keys this build trusts (base64, from the build setting
    // KOLVANTO_UPDATE_PUBLIC_KEYS). Empty: releases are not verified.
    static std::vector<std::string> buildTrustedKeys();
    // Splits a comma-separated key list; blanks around keys are dropped.
    static std::vector<std::string> parseKeyList(const std::string& list);

    // Throws std::runtime_error with a message for the user unless signatureFile holds a
    // valid signature of manifest by one of trustedKeys.
    static void verify(const std::string& manifest, const std::string& signatureFile,
                       const std::vector<std::string>& trustedKeys);
};

} // namespace selfupdate

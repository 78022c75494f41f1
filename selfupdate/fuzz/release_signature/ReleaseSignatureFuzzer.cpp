// Feeds arbitrary signature files to the release signature check: the first line is the
// signature file, the rest the manifest it claims to sign. The check may refuse only with
// std::runtime_error, and what it accepts is bound to those exact manifest bytes.
#include "selfupdate/ReleaseSignature.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The public half of a key made for the seed corpus only; its private half was discarded.
const std::vector<std::string> kTrustedKeys{"mx8LOFMD3k4rwyJS/xyVdMZ5rl+xTpnNXPmNPGk7H5c="};

bool accepted(const std::string& manifest, const std::string& signatureFile)
{
    try {
        selfupdate::ReleaseSignature::verify(manifest, signatureFile, kTrustedKeys);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string signatureFile = input.substr(0, newline);
    const std::string manifest =
        newline == std::string::npos ? std::string() : input.substr(newline + 1);
    if (accepted(manifest, signatureFile) && accepted(manifest + " ", signatureFile))
        std::abort();

    for (const std::string& key : selfupdate::ReleaseSignature::parseKeyList(input)) {
        if (key.empty() || key.find(',') != std::string::npos ||
            key.find_first_of(" \t\r\n") == 0 || key.find_last_of(" \t\r\n") == key.size() - 1)
            std::abort();
    }
    return 0;
}

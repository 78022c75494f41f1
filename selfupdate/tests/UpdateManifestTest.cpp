/*
 * Exercises UpdateManifest: fromJson turns JSON text into a manifest and rejects bad input with
 * exact messages, and static helpers resolve URLs, normalize ids and manifest URLs, and parse and
 * compare versions. Most cases start from validMembers, change or drop one member and rebuild the
 * document with objectText, so each expectation isolates one rule. failureOf turns a thrown
 * exception into its message, so a table can list either success (empty text) or the expected
 * failure. Catalog documents put catalogEntry objects under "apps", and the target argument picks
 * one.
 */
#include "selfupdate/UpdateManifest.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using selfupdate::UpdateManifest;

namespace {

const std::string kManifestUrl = "https://h/software/windows/version.json";
// 64 hex digits in mixed case; the reader is expected to store them lowercased, as checked where
// every field is filled.
const std::string kDigest = "ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789";

// Members of a valid single-application document, as raw JSON texts.
std::map<std::string, std::string> validMembers()
{
    // Values are raw JSON, so strings keep their quotes while versionCode is a bare number.
    return {{"applicationId", "\"com.example.app\""},
            {"versionName", "\"2.3.0\""},
            {"versionCode", "20300"},
            {"packageUrl", "\"pkg/app.exe\""},
            {"sha256", "\"" + kDigest + "\""}};
}

std::string objectText(const std::map<std::string, std::string>& members)
{
    std::string text = "{";
    for (const auto& [key, value] : members) {
        // std::map iterates in key order, so members come out alphabetically, and a comma goes
        // before every member once the text holds more than the opening brace;
        // {{"b","2"},{"a","1"}} gives {"a":1,"b":2}.
        text += (text.size() > 1 ? "," : "") + ("\"" + key + "\":" + value);
    }
    return text + "}";
}

// The message of the exception thrown by fromJson, or "" when it succeeds.
std::string failureOf(const std::string& json, const std::string& target = "")
{
    // Any std::exception is caught, so tables using this helper compare messages without pinning
    // the type; target defaults to empty.
    try {
        UpdateManifest::fromJson(json, kManifestUrl, target);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Holds a JSON input with its expected message, or, in the escape test, escape text with its
// expected decoded bytes.
struct SyntaxCase
{
    std::string json;
    std::string message;
};

TEST(ManifestJsonReader, RejectsMalformedDocumentsWithExactMessages)
{
    // Positions are zero-based offsets. Token, key and number errors point at the offending
    // character ("[1,]" gives 3, the ']'), while the ':' and ',' checks report the offset after it
    // ("[1 2]": the '2' is at 3, the message says 4). "[1," and "{\"a\":1," end right after the
    // comma and read as unterminated, but "{\"a\":1, " with a trailing space gets the key error at
    // offset 8. "{ }" and "007" parse, then fail manifest checks.
    const std::vector<SyntaxCase> cases = {
        {"", "Empty JSON input"},
        {" \t\r\n ", "Empty JSON input"},
        {"{ }", "Manifest missing or empty applicationId"},
        {"{} x", "Unexpected trailing characters in JSON"},
        {"[1,]", "Unexpected token parsing JSON at position 3"},
        {"[1 2]", "Expected ',' or ']' in array at position 4"},
        {"[1", "Expected ',' or ']' in array at position 2"},
        {"[", "Unterminated array in JSON"},
        {"[ \n", "Unterminated array in JSON"},
        {"[1,", "Unterminated array in JSON"},
        {"{\"a\" 1}", "Expected ':' after key in object at position 6"},
        {"{\"a\"", "Expected ':' after key in object at position 4"},
        {"{\"a\":1 x}", "Expected ',' or '}' in object at position 8"},
        {"{\"a\":1", "Expected ',' or '}' in object at position 6"},
        {"{\"a\":1,}", "Expected string key in object at position 7"},
        {"{1:2}", "Expected string key in object at position 1"},
        {"{\"a\":1, ", "Expected string key in object at position 8"},
        {"{\"a\":1,", "Unterminated object in JSON"},
        {"{", "Unterminated object in JSON"},
        {"{\"a\":}", "Unexpected token parsing JSON at position 5"},
        {"{\"a\":", "Unexpected token parsing JSON at position 5"},
        {"@", "Unexpected token parsing JSON at position 0"},
        {"-x", "Expected digit in number at position 1"},
        {"1.", "Expected digit after decimal point at position 2"},
        {"1.e5", "Expected digit after decimal point at position 2"},
        {"1e+", "Expected digit in exponent at position 3"},
        {"[2E]", "Expected digit in exponent at position 3"},
        {"\"abc", "Unterminated string in JSON"},
        {"\"a\\", "Unterminated escape sequence in string"},
        {"\"\\u12\"", "Truncated \\u unicode escape"},
        {"\"\\u12G4\"", "Invalid hex in \\u unicode escape"},
        {"\"\\x\"", "Unknown escape character in string: \\x"},
        {"tru", "Invalid boolean value in JSON"},
        {"folse", "Invalid boolean value in JSON"},
        {"nul", "Invalid null literal in JSON"},
        {"[]", "Manifest JSON root must be an object"},
        {"\"text\"", "Manifest JSON root must be an object"},
        {"007", "Manifest JSON root must be an object"},
        {"true", "Manifest JSON root must be an object"},
    };
    for (const SyntaxCase& c : cases) {
        SCOPED_TRACE(c.json);
        // Only std::invalid_argument is caught; any other type escapes and fails the test, so the
        // exception type is pinned too.
        try {
            UpdateManifest::fromJson(c.json, kManifestUrl, "");
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST(ManifestJsonReader, NumbersOutOfRangeThrowOutOfRange)
{
    // These objects lack applicationId yet fail with out_of_range, so the range is checked while
    // the number is read, before field validation. The messages are the ones std::stoll and
    // std::stod report, so plain integers go through stoll and fractional or exponent forms
    // through stod.
    const std::vector<SyntaxCase> cases = {
        {"{\"versionCode\": 99999999999999999999}", "stoll"},
        {"{\"versionCode\": -99999999999999999999}", "stoll"},
        {"{\"sizeBytes\": 1e999}", "stod"},
        {"{\"sizeBytes\": -2.5E+400}", "stod"},
    };
    for (const SyntaxCase& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            UpdateManifest::fromJson(c.json, kManifestUrl, "");
            ADD_FAILURE() << "accepted";
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

// The application object adopts the user's locale; a German one writes decimal commas
// and must not change what the manifest says.
TEST(ManifestJsonReader, NumbersReadTheSameUnderADecimalCommaLocale)
{
    // Copied into a string because the pointer setlocale returns may be overwritten by the next
    // call.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr &&
                        std::strcmp(std::localeconv()->decimal_point, ",") == 0;
    // Fractions truncate toward zero (2.75 → 2, -7.9 → -7), an underflowing 1e-400 reads as 0
    // instead of failing, 0.000001e7 → 10, and versionCode 2.03e4 → 20300. Parsing that followed a
    // decimal-comma locale would misread the '.' in these texts.
    const std::vector<std::pair<std::string, std::int64_t>> cases = {
        {"1.5e3", 1500}, {"2.75", 2}, {"-7.9", -7}, {"1e-400", 0}, {"0.000001e7", 10}};
    for (const auto& [number, sizeBytes] : cases) {
        SCOPED_TRACE(number);
        auto members = validMembers();
        members["sizeBytes"] = number;
        members["versionCode"] = "2.03e4";
        const UpdateManifest m = UpdateManifest::fromJson(objectText(members), kManifestUrl, "");
        EXPECT_EQ(m.sizeBytes, sizeBytes);
        EXPECT_EQ(m.versionCode, 20300);
    }
    // The locale is restored before the availability check, so a missing German locale fails the
    // test without leaving the process in a changed locale.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_TRUE(german) << "de_DE.UTF-8 missing: run scripts/install-deps.sh";
}

TEST(ManifestJsonReader, DeepNestingFailsCleanly)
{
    for (const std::string open : {"[", "{\"k\":"}) {
        std::string deep;
        // 200000 openers with no closers must end in an error naming nesting, so the reader bounds
        // depth instead of recursing until the input runs out.
        for (int i = 0; i < 200000; ++i) {
            deep += open;
        }
        const std::string message = failureOf(deep);
        EXPECT_NE(message.find("nesting"), std::string::npos) << message;
    }
    // Moderate nesting inside an ignored member stays accepted.
    auto members = validMembers();
    // 40 nested arrays inside an unknown member parse and are then ignored, so the depth limit
    // lies above 40.
    members["extra"] = std::string(40, '[') + std::string(40, ']');
    EXPECT_EQ(failureOf(objectText(members)), "");
}

TEST(ManifestJsonReader, DecodesEscapesAsUtf8)
{
    const std::vector<SyntaxCase> cases = {
        {"\\u00e9", "\xC3\xA9"},
        {"\\u0041\\u007F", "A\x7F"},
        {"\\u0080\\u07FF", "\xC2\x80\xDF\xBF"},
        {"\\uD83D\\uDE00", "\xED\xA0\xBD\xED\xB8\x80"},
        {"\\\"\\/\\\\\\b\\f\\n\\r\\t", "\"/\\\b\f\n\r\t"},
        {"raw\x01\xE2\x82\xAC", "raw\x01\xE2\x82\xAC"},
    };
    for (const SyntaxCase& c : cases) {
        SCOPED_TRACE(c.json);
        auto members = validMembers();
        // releaseNotes has no checks in these tests, so it carries each decoded string into the
        // result unchanged.
        members["releaseNotes"] = "\"" + c.json + "\"";
        EXPECT_EQ(UpdateManifest::fromJson(objectText(members), kManifestUrl, "").releaseNotes,
                  c.message);
    }
}

// Changes one member of the valid document, or removes it, and gives the message expected from
// fromJson.
struct FieldCase
{
    std::string key;
    std::optional<std::string> value; // raw JSON; nullopt removes the member
    std::string message;
};

TEST(ManifestFields, ViolatedRulesFailWithExactMessages)
{
    // A non-string applicationId or a null versionName counts as missing. versionCode as a string,
    // or as 0.5 truncated to 0, fails the positive check. The sha256 length is checked before its
    // characters: 63 digits plus 'g' (64 in all) reaches the hex message, while 63 or 65 digits
    // stop at the length rule.
    const std::vector<FieldCase> cases = {
        {"applicationId", std::nullopt, "Manifest missing or empty applicationId"},
        {"applicationId", "\"\"", "Manifest missing or empty applicationId"},
        {"applicationId", "7", "Manifest missing or empty applicationId"},
        {"versionName", std::nullopt, "Manifest missing or empty versionName"},
        {"versionName", "null", "Manifest missing or empty versionName"},
        {"versionCode", std::nullopt, "Manifest versionCode must be greater than zero"},
        {"versionCode", "\"20300\"", "Manifest versionCode must be greater than zero"},
        {"versionCode", "0", "Manifest versionCode must be greater than zero"},
        {"versionCode", "-3", "Manifest versionCode must be greater than zero"},
        {"versionCode", "0.5", "Manifest versionCode must be greater than zero"},
        {"packageUrl", std::nullopt, "Manifest missing packageUrl, downloadUrl, or apkUrl"},
        {"packageUrl", "\"\"", "Manifest missing packageUrl, downloadUrl, or apkUrl"},
        {"sha256", std::nullopt, "Manifest sha256 checksum must be exactly 64 hex characters"},
        {"sha256", "\"" + kDigest.substr(1) + "\"",
         "Manifest sha256 checksum must be exactly 64 hex characters"},
        {"sha256", "\"" + kDigest + "0\"",
         "Manifest sha256 checksum must be exactly 64 hex characters"},
        {"sha256", "\"" + kDigest.substr(1) + "g\"",
         "Manifest sha256 checksum contains non-hexadecimal character"},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.key + " = " + c.value.value_or("<absent>"));
        auto members = validMembers();
        // nullopt erases the member, so absence is tested apart from an empty or wrongly typed
        // value.
        if (c.value) {
            members[c.key] = *c.value;
        } else {
            members.erase(c.key);
        }
        EXPECT_EQ(failureOf(objectText(members)), c.message);
    }
}

TEST(ManifestFields, FillsEveryFieldFromTheDocument)
{
    // packageUrl is empty, so downloadUrl is used and apkUrl is not; versionCode 2.9 truncates to
    // 2; the digest's leading spaces and JSON \n are trimmed; installMode is empty, so installType
    // decides; an empty arch gives x86_64; title appears twice and the last one wins.
    const std::string json = R"({
        "applicationId": "com.example.app", "versionName": "2.3.0", "versionCode": 2.9,
        "packageUrl": "", "downloadUrl": "/files/setup.exe", "apkUrl": "ignored.apk",
        "sha256": "  )" + kDigest +
                             R"(\n", "sizeBytes": 1234, "installMode": "",
        "installType": "BinaryCopy", "installerArgs": "/S", "executableName": "app.exe",
        "arch": "", "minOs": "Linux", "slug": "app", "title": "App", "pageUrl": "notes.html",
        "publishedAt": "2026-01-02", "releaseNotes": "first", "title": "App 2"
    })";
    // With no "apps" member the target "anything" plays no part.
    const UpdateManifest m = UpdateManifest::fromJson(json, kManifestUrl, "anything");
    EXPECT_EQ(m.applicationId, "com.example.app");
    EXPECT_EQ(m.versionName, "2.3.0");
    EXPECT_EQ(m.versionCode, 2);
    EXPECT_EQ(m.packageUrl, "https://h/files/setup.exe");
    // A lowercase copy made byte by byte with the C tolower, which is the form the manifest's
    // sha256 is expected to hold.
    std::string lower = kDigest;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(m.sha256, lower);
    EXPECT_EQ(m.sizeBytes, 1234);
    EXPECT_EQ(m.installType, UpdateManifest::InstallType::BinaryCopy);
    EXPECT_EQ(m.installerArgs, "/S");
    EXPECT_EQ(m.executableName, "app.exe");
    EXPECT_EQ(m.arch, "x86_64");
    EXPECT_EQ(m.minOs, "Linux");
    EXPECT_EQ(m.slug, "app");
    EXPECT_EQ(m.title, "App 2");
    // pageUrl is resolved like packageUrl, against the manifest's directory.
    EXPECT_EQ(m.pageUrl, "https://h/software/windows/notes.html");
    EXPECT_EQ(m.publishedAt, "2026-01-02");
    EXPECT_EQ(m.releaseNotes, "first");
}

TEST(ManifestFields, OptionalFieldsAndTheirDefaults)
{
    struct Case
    {
        std::map<std::string, std::string> extra;
        UpdateManifest::InstallType installType;
        std::int64_t sizeBytes;
        std::string minOs;
        std::string packageUrl;
    };
    const auto setup = UpdateManifest::InstallType::SetupInstaller;
    const auto binary = UpdateManifest::InstallType::BinaryCopy;
    const std::string windows = "Windows 10 (64-bit)+";
    const std::string relative = "https://h/software/windows/pkg/app.exe";
    // Defaults when absent: SetupInstaller, sizeBytes -1, minOs "Windows 10 (64-bit)+".
    // installMode matches case-insensitively and wins over installType, but is not trimmed ("
    // binary" gives setup); an empty installMode defers to installType; an unknown "msi" gives
    // setup. An empty or non-string minOs and a string sizeBytes fall back to defaults, while 0
    // and -5 are kept. apkUrl fills in for an empty packageUrl.
    const std::vector<Case> cases = {
        {{}, setup, -1, windows, relative},
        {{{"installMode", "\"binary\""}}, binary, -1, windows, relative},
        {{{"installMode", "\"BINARYCOPY\""}, {"installType", "\"setup\""}},
         binary,
         -1,
         windows,
         relative},
        {{{"installMode", "\" binary\""}}, setup, -1, windows, relative},
        {{{"installMode", "\"\""}, {"installType", "\"Binary\""}}, binary, -1, windows, relative},
        {{{"installType", "\"msi\""}}, setup, -1, windows, relative},
        {{{"sizeBytes", "0"}, {"minOs", "\"\""}}, setup, 0, windows, relative},
        {{{"sizeBytes", "-5"}, {"minOs", "7"}}, setup, -5, windows, relative},
        {{{"sizeBytes", "\"12\""}}, setup, -1, windows, relative},
        {{{"sizeBytes", "1.5e3"}}, setup, 1500, windows, relative},
        {{{"packageUrl", "\"\""}, {"apkUrl", "\"http://x/a.apk\""}},
         setup,
         -1,
         windows,
         "http://x/a.apk"},
        {{{"packageUrl", "\" https://cdn/p.exe \""}}, setup, -1, windows, "https://cdn/p.exe"},
    };
    for (const Case& c : cases) {
        auto members = validMembers();
        for (const auto& [key, value] : c.extra) {
            members[key] = value;
        }
        const std::string json = objectText(members);
        SCOPED_TRACE(json);
        const UpdateManifest m = UpdateManifest::fromJson(json, kManifestUrl, "");
        EXPECT_EQ(m.installType, c.installType);
        EXPECT_EQ(m.sizeBytes, c.sizeBytes);
        EXPECT_EQ(m.minOs, c.minOs);
        EXPECT_EQ(m.packageUrl, c.packageUrl);
        // No case here sets pageUrl, so it stays empty instead of resolving to the manifest
        // directory.
        EXPECT_EQ(m.pageUrl, "");
    }
}

TEST(ManifestFields, DuplicateKeyKeepsTheLastValue)
{
    const std::string json = objectText(validMembers());
    // Drops the closing brace and appends a second versionName, so the key appears twice with
    // "9.0" last.
    const std::string twice = json.substr(0, json.size() - 1) + ",\"versionName\":\"9.0\"}";
    EXPECT_EQ(UpdateManifest::fromJson(twice, kManifestUrl, "").versionName, "9.0");
}

TEST(ManifestFields, BaseUrlOverridesTheManifestUrl)
{
    struct Case
    {
        std::string baseMember; // raw JSON or empty for none
        std::string packageUrl;
    };
    const std::string defaultUrl = UpdateManifest::defaultManifestUrl();
    // The default manifest URL up to and including its last '/'.
    const std::string defaultDir = defaultUrl.substr(0, defaultUrl.rfind('/') + 1);
    // A baseUrl string replaces kManifestUrl as the base, and one ending in a file name
    // (index.json) contributes only its directory. A non-string 42 is ignored. An empty string
    // falls back to the default manifest URL's directory, not to kManifestUrl's.
    const std::vector<Case> cases = {
        {"", "https://h/software/windows/pkg/app.exe"},
        {"\"https://cdn.example/rel/\"", "https://cdn.example/rel/pkg/app.exe"},
        {"\"https://cdn.example/rel/index.json\"", "https://cdn.example/rel/pkg/app.exe"},
        {"42", "https://h/software/windows/pkg/app.exe"},
        {"\"\"", defaultDir + "pkg/app.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baseMember);
        auto members = validMembers();
        if (!c.baseMember.empty()) {
            members["baseUrl"] = c.baseMember;
        }
        EXPECT_EQ(UpdateManifest::fromJson(objectText(members), kManifestUrl, "").packageUrl,
                  c.packageUrl);
    }
}

// One valid application object with its own applicationId and slug, used as a catalog entry.
std::string catalogEntry(const std::string& id, const std::string& slug)
{
    auto members = validMembers();
    members["applicationId"] = "\"" + id + "\"";
    members["slug"] = "\"" + slug + "\"";
    return objectText(members);
}

TEST(ManifestCatalog, SelectsTheRequestedApplication)
{
    struct Case
    {
        std::string apps; // raw JSON of "apps"
        std::string target;
        std::string expected; // applicationId, or the failure message
    };
    const std::string one = "{\"only\":" + catalogEntry("com.only", "o") + "}";
    const std::string two = "{\"com.example.app\":" + catalogEntry("com.example.app", "ex") +
                            ",\"other\":" + catalogEntry("com.other", "oth") + "}";
    // The non-object "a" comes first, x has a debug id that normalizes to com.example.app, and y's
    // plain id equals com.example.app, so the cases show which match is taken.
    const std::string byId = "{\"a\":7,\"x\":" + catalogEntry("com.example.app.debug", "dbg") +
                             ",\"y\":" + catalogEntry("com.example.app", "later") + "}";
    // The key "k" holds an array, while the later entry z has applicationId "k".
    const std::string keyNotObject = "{\"k\":[1],\"z\":" + catalogEntry("k", "s") + "}";
    // Targets are trimmed, and a blank one selects only when there is exactly one entry. Target
    // "k" fails on the array under key "k" even though z has applicationId "k"; "a" fails on the
    // 7. Target com.example.app.debug selects the com.example.app entry, and com.example.app picks
    // x rather than y, keeping x's raw debug id. Slugs match too (oth, later).
    const std::vector<Case> cases = {
        {one, "", "com.only"},
        {one, "  ", "com.only"},
        {one, "unknown", "Application 'unknown' not found in catalog"},
        {two, "", "Catalog contains 2 apps; targetIdOrSlug required for selection"},
        {"{}", "", "Catalog contains 0 apps; targetIdOrSlug required for selection"},
        {two, " other ", "com.other"},
        {two, "com.example.app.debug", "com.example.app"},
        {two, "oth", "com.other"},
        {two, "com.other", "com.other"},
        {byId, "com.example.app", "com.example.app.debug"},
        {byId, "later", "com.example.app"},
        {byId, "a", "Selected application node must be an object"},
        {keyNotObject, "k", "Selected application node must be an object"},
        {"[1]", "x", "'apps' in catalog must be an object"},
        {"\"apps\"", "", "'apps' in catalog must be an object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.apps + " / " + c.target);
        const std::string json = "{\"apps\":" + c.apps + "}";
        // expected holds the applicationId on success or the message on invalid_argument, so one
        // table covers both outcomes.
        try {
            EXPECT_EQ(UpdateManifest::fromJson(json, kManifestUrl, c.target).applicationId,
                      c.expected);
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), c.expected);
        }
    }
}

TEST(ManifestCatalog, SingleApplicationIgnoresTheTarget)
{
    // A document without "apps" is a single application, so a target that matches nothing is not
    // an error.
    EXPECT_EQ(
        UpdateManifest::fromJson(objectText(validMembers()), kManifestUrl, "other").applicationId,
        "com.example.app");
}

// Two inputs and the expected text; b stays empty for the single-argument helpers.
struct TextCase
{
    std::string a;
    std::string b;
    std::string expected;
};

TEST(ManifestUrls, ResolveRelativeUrl)
{
    const std::string defaultUrl = UpdateManifest::defaultManifestUrl();
    const std::string defaultDir = defaultUrl.substr(0, defaultUrl.rfind('/') + 1);
    const std::vector<TextCase> cases = {
        {kManifestUrl, "pkg/app.exe", "https://h/software/windows/pkg/app.exe"},
        {kManifestUrl, "/files/app.exe", "https://h/files/app.exe"},
        {kManifestUrl, " https://other/x ", "https://other/x"},
        {kManifestUrl, "http://other/x", "http://other/x"},
        {kManifestUrl, "HTTPS://other/x", "https://h/software/windows/HTTPS://other/x"},
        {"https://h", "/a", "https://h/a"},
        {"https://h", "a", "https://a"},
        {"https://h/dir/", "a/../b?q=1", "https://h/dir/a/../b?q=1"},
        {"nohost", "/abs", "/abs"},
        {"nohost", "rel", "nohost/rel"},
        {"", "rel.exe", defaultDir + "rel.exe"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.a + " + " + c.b);
        EXPECT_EQ(UpdateManifest::resolveRelativeUrl(c.a, c.b), c.expected);
    }
}

TEST(ManifestUrls, NormalizeManifestUrlAndApplicationId)
{
    const std::string defaultUrl = UpdateManifest::defaultManifestUrl();
    EXPECT_EQ(defaultUrl.rfind("https://", 0), 0u);
    // The default must be https and end in the 30-character path /software/windows/version.json.
    EXPECT_EQ(defaultUrl.substr(defaultUrl.size() - 30), "/software/windows/version.json");
    // A URL ending in '/' gets version.json appended, surrounding whitespace is trimmed, and blank
    // input gives the default URL.
    const std::vector<TextCase> urls = {
        {"https://h/dir/", "", "https://h/dir/version.json"},
        {" https://h/v.json\t", "", "https://h/v.json"},
        {"", "", defaultUrl},
        {" \n ", "", defaultUrl},
    };
    for (const TextCase& c : urls) {
        EXPECT_EQ(UpdateManifest::normalizeManifestUrl(c.a), c.expected) << c.a;
    }
    // After trimming, only a lowercase ".debug" that follows other text is removed; ".debug" alone
    // and ".DEBUG" stay.
    const std::vector<TextCase> ids = {
        {"com.example.app.debug", "", "com.example.app"},
        {" a.debug ", "", "a"},
        {".debug", "", ".debug"},
        {"x.DEBUG", "", "x.DEBUG"},
        {"plain", "", "plain"},
    };
    for (const TextCase& c : ids) {
        EXPECT_EQ(UpdateManifest::normalizeApplicationId(c.a), c.expected) << c.a;
    }
}

TEST(ManifestVersions, ParseVersionCode)
{
    // Codes are major × 10000 + minor × 100 + patch: 2.2.2 → 20202, and 1.100.0 → 10000 + 100 ×
    // 100 = 20000, so a minor over 99 spills into the major. A v or V prefix and outer spaces are
    // dropped, text after '-' and parts past the third are ignored, each part uses its leading
    // digits (2rc → 2, x → 0), missing parts count as 0, and "-1.2" gives 0.
    const std::vector<std::pair<std::string, std::int64_t>> cases = {
        {"v2.2.2", 20202},
        {"2.2", 20200},
        {"2.2.2-beta.1", 20202},
        {"", 0},
        {"2.x.5", 20005},
        {"1.100.0", 20000},
        {" V3.4.5.6 ", 30405},
        {"1.2.", 10200},
        {"7", 70000},
        {"1.2rc.3b", 10203},
        {"-1.2", 0},
    };
    for (const auto& [text, code] : cases) {
        EXPECT_EQ(UpdateManifest::parseVersionCode(text), code) << text;
    }
}

TEST(ManifestVersions, CompareVersionsIsAntisymmetric)
{
    // Each pair is checked both ways, so the result must flip sign. Numeric parts compare as
    // numbers (1.10 > 1.9); missing or non-numeric parts count as 0 (1.2 = 1.2.0, 1.x = 1.0, 1..2
    // = 1.0.2); the v prefix and spaces are ignored. A '-' suffix ranks below the same release,
    // and suffixes compare as text, so rc2 > rc10 and a < ab. Numbers decide before suffixes
    // (3.0.0-rc1 > 2.9.9).
    const std::vector<std::tuple<std::string, std::string, int>> cases = {
        {"1.2", "1.2.0", 0},        {"1.10", "1.9", 1},
        {"2.0.0-rc1", "2.0.0", -1}, {"2.0.0-rc2", "2.0.0-rc10", 1},
        {"V1.0", "v1.0", 0},        {"1.0-a", "1.0-ab", -1},
        {"1.0-b", "1.0-b", 0},      {"2", "1.99.99", 1},
        {" 1.2.3 ", "1.2.3", 0},    {"1.x", "1.0", 0},
        {"3.0.0-rc1", "2.9.9", 1},  {"1..2", "1.0.2", 0},
    };
    for (const auto& [a, b, expected] : cases) {
        EXPECT_EQ(UpdateManifest::compareVersions(a, b), expected) << a << " vs " << b;
        EXPECT_EQ(UpdateManifest::compareVersions(b, a), -expected) << b << " vs " << a;
    }
}

// A difference only in the extra pieces of the longer version must still decide.
TEST(ManifestVersions, CompareVersionsReadsTheTailOfTheLongerVersion)
{
    const std::vector<std::tuple<std::string, std::string, int>> cases = {
        {"1.2.1", "1.2", 1},      {"1.2", "1.2.0.1", -1},     {"1", "1.0.0.1", -1},
        {"1.2.0.0.0", "1.2", 0},  {"1.2.0.0.3", "1.2.0", 1},  {"2.0", "1.9.9.9", 1},
        {"1.2.0.1", "1.2.1", -1}, {"1.2-rc1", "1.2.0.1", -1}, {"1.2.0.1-rc1", "1.2", 1},
    };
    for (const auto& [a, b, expected] : cases) {
        EXPECT_EQ(UpdateManifest::compareVersions(a, b), expected) << a << " vs " << b;
        EXPECT_EQ(UpdateManifest::compareVersions(b, a), -expected) << b << " vs " << a;
    }
}

TEST(ManifestVersions, IsNewerThan)
{
    struct Case
    {
        std::string manifestName;
        std::int64_t manifestCode;
        std::string currentName;
        std::int64_t currentCode;
        bool newer;
    };
    // Differing names decide through the name alone, whatever the codes: 2.2.3/1 beats
    // 2.2.2/99999, and 2.3.0-rc1 does not beat 2.3.0. With equal names the codes decide, but a
    // current code of 0 gives false here. With an empty current name, 20203 against 0 is newer,
    // while equal codes are not.
    const std::vector<Case> cases = {
        {"2.2.2", 20203, "2.2.2", 20202, true}, {"2.2.2", 20203, "2.2.2", 0, false},
        {"2.2.2", 20203, "", 0, true},          {"2.2.3", 1, "2.2.2", 99999, true},
        {"2.2.1", 99999, "2.2.2", 1, false},    {"2.2.2", 20202, "2.2.2", 20202, false},
        {"2.2.2", 20202, "", 20202, false},     {"2.3.0-rc1", 5, "2.3.0", 1, false},
    };
    for (const Case& c : cases) {
        // Only versionName and versionCode are set; every other field keeps its default value.
        UpdateManifest m;
        m.versionName = c.manifestName;
        m.versionCode = c.manifestCode;
        EXPECT_EQ(m.isNewerThan(c.currentName, c.currentCode), c.newer)
            << c.manifestName << "/" << c.manifestCode << " vs " << c.currentName << "/"
            << c.currentCode;
    }
}

} // namespace

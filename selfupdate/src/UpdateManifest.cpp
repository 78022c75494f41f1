/*
 * Parses an update manifest or a multi-application catalog from JSON, and provides the URL and
 * version helpers used with it. A small recursive-descent JsonParser turns the text into a
 * JsonValue tree. fromJson requires an object root with nothing after it, picks one application
 * node from an 'apps' object when there is one, and manifestFromNode validates that node and
 * copies its fields, resolving package and page URLs against a base URL. Version strings are
 * compared numerically piece by piece, and a dash-separated tag ranks below the same version
 * without one. Parse and validation problems are reported by throwing, mostly
 * std::invalid_argument.
 */
#include "selfupdate/UpdateManifest.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <vector>

#ifndef SELFUPDATE_DEFAULT_MANIFEST_HOST
#define SELFUPDATE_DEFAULT_MANIFEST_HOST ""
#endif

namespace selfupdate {
namespace {

// Deep enough for any real catalog, shallow enough that recursion stays far from the
// stack limit of a worker thread.
constexpr int kMaxJsonDepth = 64;

// One parsed JSON node; only the fields that match kind are meaningful, and a number keeps both an
// integer and a double form.
struct JsonValue
{
    enum class Kind
    {
        Null = 0,
        Bool = 1,
        Number = 2,
        String = 3,
        Array = 4,
        Object = 5
    };

    Kind kind = Kind::Null;
    bool boolValue = false;
    // For an integer literal this is the exact value; for a fractional one it is the double
    // truncated toward zero and clamped to the int64 range.
    std::int64_t intValue = 0;
    double numberValue = 0.0;
    std::string stringValue;
    std::vector<JsonValue> items;
    // std::map keeps keys sorted and unique, so member iteration runs in key order and a repeated
    // key holds one value.
    std::map<std::string, JsonValue> members;

    // Returns null for a non-object as well as for a missing key, so callers need not check kind
    // first.
    const JsonValue* member(const std::string& key) const
    {
        if (kind != Kind::Object) {
            return nullptr;
        }
        auto it = members.find(key);
        return it == members.end() ? nullptr : &it->second;
    }

    // A present key of the wrong type yields the fallback, just like a missing key.
    std::string getString(const std::string& key, const std::string& fallback) const
    {
        const JsonValue* value = member(key);
        if (value == nullptr || value->kind != Kind::String) {
            return fallback;
        }
        return value->stringValue;
    }
};

std::invalid_argument jsonError(const std::string& text)
{
    return std::invalid_argument(text);
}

// The position is appended to the message, which therefore ends with its own prefix, e.g. "... at
// position " followed by 12.
std::invalid_argument jsonErrorAt(const std::string& text, std::size_t position)
{
    return std::invalid_argument(text + std::to_string(position));
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (isDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Encodes one 16-bit code unit as one to three UTF-8 bytes; e.g. 0xE9 gives 0xC0|3 = C3 and
// 0x80|0x29 = A9.
void appendUtf8(std::string& out, unsigned codeUnit)
{
    if (codeUnit < 0x80) {
        out += static_cast<char>(codeUnit);
    } else if (codeUnit < 0x800) {
        out += static_cast<char>(0xC0 | (codeUnit >> 6));
        out += static_cast<char>(0x80 | (codeUnit & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (codeUnit >> 12));
        out += static_cast<char>(0x80 | ((codeUnit >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codeUnit & 0x3F));
    }
}

// Values at or above 2^63 clamp to INT64_MAX and values below -2^63 to INT64_MIN, so the cast
// below only sees values in range; those truncate toward zero, e.g. -2.7 gives -2.
std::int64_t truncateToInt64(double value)
{
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (value >= limit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value < -limit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(value);
}

// Walks text_ with a single cursor, pos_; each parse method starts at the current character and
// leaves pos_ just past what it consumed. The text is held by reference, so it must outlive the
// parser.
class JsonParser
{
public:
    explicit JsonParser(const std::string& text) : text_(text) {}

    std::size_t position() const { return pos_; }
    bool atEnd() const { return pos_ >= text_.size(); }

    void skipWhitespace()
    {
        while (!atEnd()) {
            char c = text_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
                return;
            }
            ++pos_;
        }
    }

    // Dispatches on the first non-space character; when input has run out, the reported position
    // is the text length.
    JsonValue parseValue()
    {
        skipWhitespace();
        if (atEnd()) {
            throw jsonErrorAt("Unexpected token parsing JSON at position ", text_.size());
        }
        char c = text_[pos_];
        if (c == '"') {
            JsonValue value;
            value.kind = JsonValue::Kind::String;
            value.stringValue = parseString();
            return value;
        }
        if (c == '-' || isDigit(c)) {
            return parseNumber();
        }
        if (c == '{' || c == '[') {
            return parseNested(c);
        }
        if (c == 't' || c == 'f') {
            return parseBool();
        }
        if (c == 'n') {
            return parseNull();
        }
        throw jsonErrorAt("Unexpected token parsing JSON at position ", pos_);
    }

    std::string parseString()
    {
        // Callers call this only with pos_ on a '"'.
        ++pos_; // opening quote
        std::string out;
        while (true) {
            if (atEnd()) {
                throw jsonError("Unterminated string in JSON");
            }
            // Raw bytes, including control characters, are copied as they are; only backslash
            // escapes are decoded.
            char c = text_[pos_++];
            if (c == '"') {
                return out;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            parseEscape(out);
        }
    }

private:
    void parseEscape(std::string& out)
    {
        if (atEnd()) {
            throw jsonError("Unterminated escape sequence in string");
        }
        char c = text_[pos_++];
        switch (c) {
        case '"':
            out += '"';
            return;
        case '/':
            out += '/';
            return;
        case '\\':
            out += '\\';
            return;
        case 'b':
            out += '\b';
            return;
        case 'f':
            out += '\f';
            return;
        case 'n':
            out += '\n';
            return;
        case 'r':
            out += '\r';
            return;
        case 't':
            out += '\t';
            return;
        case 'u':
            parseUnicodeEscape(out);
            return;
        default:
            throw jsonError(std::string("Unknown escape character in string: \\") + c);
        }
    }

    // Reads exactly four hex digits as one code unit. The length check counts six bytes from the
    // backslash on: with 10 bytes of text and the backslash at index 5, only 5 remain, so it
    // throws before any digit is read.
    void parseUnicodeEscape(std::string& out)
    {
        // pos_ is just past the 'u'; the backslash sits two bytes back.
        if (text_.size() - (pos_ - 2) < 6) {
            throw jsonError("Truncated \\u unicode escape");
        }
        unsigned codeUnit = 0;
        for (int i = 0; i < 4; ++i) {
            int digit = hexValue(text_[pos_++]);
            if (digit < 0) {
                throw jsonError("Invalid hex in \\u unicode escape");
            }
            codeUnit = codeUnit * 16 + static_cast<unsigned>(digit);
        }
        appendUtf8(out, codeUnit);
    }

    // Requires at least one digit, then consumes the whole run; on failure the message gets the
    // current position.
    void expectDigits(const char* message)
    {
        if (atEnd() || !isDigit(text_[pos_])) {
            throw jsonErrorAt(message, pos_);
        }
        while (!atEnd() && isDigit(text_[pos_])) {
            ++pos_;
        }
    }

    // Only finds the literal's extent by the JSON number grammar; a leading '+' or '.' never
    // reaches here. integral stays true only without a fraction or an exponent, so "1e2" is
    // converted as a double.
    JsonValue parseNumber()
    {
        std::size_t start = pos_;
        bool integral = true;
        if (text_[pos_] == '-') {
            ++pos_;
        }
        expectDigits("Expected digit in number at position ");
        if (!atEnd() && text_[pos_] == '.') {
            ++pos_;
            integral = false;
            expectDigits("Expected digit after decimal point at position ");
        }
        if (!atEnd() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            integral = false;
            if (!atEnd() && (text_[pos_] == '+' || text_[pos_] == '-')) {
                ++pos_;
            }
            expectDigits("Expected digit in exponent at position ");
        }
        return convertNumber(text_.substr(start, pos_ - start), integral);
    }

    // std::from_chars reads the same in every locale, unlike strtod once the application
    // has adopted the user's.
    static JsonValue convertNumber(const std::string& literal, bool integral)
    {
        JsonValue value;
        value.kind = JsonValue::Kind::Number;
        const char* first = literal.data();
        const char* last = first + literal.size();
        if (integral) {
            long long parsed = 0;
            // Only overflow is reported, as std::out_of_range; e.g. "9223372036854775808", one
            // past INT64_MAX, throws.
            if (std::from_chars(first, last, parsed).ec == std::errc::result_out_of_range) {
                throw std::out_of_range("stoll");
            }
            value.intValue = parsed;
            value.numberValue = static_cast<double>(parsed);
            return value;
        }
        double parsed = 0.0;
        if (std::from_chars(first, last, parsed).ec == std::errc::result_out_of_range) {
            if (overflowsDouble(literal)) {
                throw std::out_of_range("stod");
            }
            // A result_out_of_range that is not overflow is underflow, e.g. "1e-400", and becomes
            // a zero with the literal's sign.
            parsed = literal[0] == '-' ? -0.0 : 0.0; // underflow rounds towards zero
        }
        value.numberValue = parsed;
        value.intValue = truncateToInt64(parsed);
        return value;
    }

    // For a literal outside the range of double: whether it is too large rather than too
    // close to zero, from the position of its first significant digit and its exponent.
    static bool overflowsDouble(const std::string& literal)
    {
        // Overflow holds when the position of the first significant digit, counted from the point,
        // plus the exponent is above zero. For "1e400": point 1, first digit at 0, exponent 400,
        // so 401 > 0 and it overflows. For "0.001e-400": point 1, first digit at 4, so -3 - 400 =
        // -403 and it underflows.
        const std::size_t e = literal.find_first_of("eE");
        const std::string mantissa = literal.substr(0, e);
        // Without a point, the point sits just after the last mantissa digit.
        const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
        const std::size_t firstSignificant = mantissa.find_first_of("123456789");
        long long exponent = 0;
        if (e != std::string::npos) {
            const char* digits = literal.data() + e + 1;
            digits += *digits == '+' ? 1 : 0;
            if (std::from_chars(digits, literal.data() + literal.size(), exponent).ec !=
                std::errc()) {
                // An exponent too long for long long is replaced by an int extreme of its sign,
                // which still decides the comparison the same way.
                exponent = *digits == '-' ? std::numeric_limits<int>::min()
                                          : std::numeric_limits<int>::max();
            }
        }
        const long long magnitude =
            static_cast<long long>(point) - static_cast<long long>(firstSignificant);
        return magnitude + exponent > 0;
    }

    JsonValue parseBool()
    {
        JsonValue value;
        value.kind = JsonValue::Kind::Bool;
        // compare stops at the end of the text, so a truncated literal such as "tru" simply fails
        // to match.
        if (text_.compare(pos_, 4, "true") == 0) {
            value.boolValue = true;
            pos_ += 4;
        } else if (text_.compare(pos_, 5, "false") == 0) {
            pos_ += 5;
        } else {
            throw jsonError("Invalid boolean value in JSON");
        }
        return value;
    }

    JsonValue parseNull()
    {
        if (text_.compare(pos_, 4, "null") != 0) {
            throw jsonError("Invalid null literal in JSON");
        }
        pos_ += 4;
        return JsonValue{};
    }

    // depth_ counts open containers and is checked before recursing, so at most kMaxJsonDepth
    // levels are parsed and the next one throws.
    JsonValue parseNested(char open)
    {
        if (depth_ >= kMaxJsonDepth) {
            throw jsonErrorAt("JSON nesting deeper than " + std::to_string(kMaxJsonDepth) +
                                  " levels at position ",
                              pos_);
        }
        ++depth_;
        JsonValue value = open == '{' ? parseObject() : parseArray();
        --depth_;
        return value;
    }

    // Consumes one separator; true when the container continues.
    bool consumeSeparator(char close, const char* message, const char* unterminated)
    {
        skipWhitespace();
        if (atEnd()) {
            throw jsonErrorAt(message, text_.size());
        }
        char c = text_[pos_++];
        if (c == close) {
            return false;
        }
        if (c != ',') {
            throw jsonErrorAt(message, pos_);
        }
        // A comma that ends the input is reported as unterminated rather than as a bad token.
        if (atEnd()) {
            throw jsonError(unterminated);
        }
        return true;
    }

    // Consumes the opening bracket; true when the container is empty.
    bool openContainer(char close, const char* unterminated)
    {
        // Callers call this only with pos_ on the opening bracket.
        ++pos_;
        skipWhitespace();
        if (atEnd()) {
            throw jsonError(unterminated);
        }
        if (text_[pos_] == close) {
            ++pos_;
            return true;
        }
        return false;
    }

    JsonValue parseObject()
    {
        static const char* unterminated = "Unterminated object in JSON";
        JsonValue value;
        value.kind = JsonValue::Kind::Object;
        if (openContainer('}', unterminated)) {
            return value;
        }
        do {
            skipWhitespace();
            if (atEnd() || text_[pos_] != '"') {
                throw jsonErrorAt("Expected string key in object at position ", pos_);
            }
            // Keys go through the same unescaping as string values.
            std::string key = parseString();
            skipWhitespace();
            if (atEnd() || text_[pos_++] != ':') {
                throw jsonErrorAt("Expected ':' after key in object at position ", pos_);
            }
            // Assignment rather than insert, so for a duplicate key the later value replaces the
            // earlier one.
            value.members[key] = parseValue();
        } while (consumeSeparator('}', "Expected ',' or '}' in object at position ", unterminated));
        return value;
    }

    JsonValue parseArray()
    {
        static const char* unterminated = "Unterminated array in JSON";
        JsonValue value;
        value.kind = JsonValue::Kind::Array;
        if (openContainer(']', unterminated)) {
            return value;
        }
        do {
            value.items.push_back(parseValue());
        } while (consumeSeparator(']', "Expected ',' or ']' in array at position ", unterminated));
        return value;
    }

    const std::string& text_;
    std::size_t pos_ = 0;
    int depth_ = 0;
};

std::string trim(const std::string& s)
{
    // The cast to unsigned char keeps bytes above 127 from reaching isspace as negative values.
    auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && isSpace(s[begin])) {
        ++begin;
    }
    while (end > begin && isSpace(s[end - 1])) {
        --end;
    }
    return s.substr(begin, end - begin);
}

std::string asciiLower(std::string s)
{
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

bool startsWith(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

// E.g. " v1.2.3 " becomes "1.2.3"; only one leading v or V is removed.
std::string dropVersionPrefix(const std::string& version)
{
    std::string t = trim(version);
    if (!t.empty() && (t[0] == 'v' || t[0] == 'V')) {
        t.erase(0, 1);
    }
    return t;
}

// Reads only the digit prefix, so "3rc1" gives 3 and a piece with no leading digit gives 0.
std::int64_t leadingNumber(const std::string& piece)
{
    std::int64_t value = 0;
    for (char c : piece) {
        if (!isDigit(c)) {
            break;
        }
        // Saturate instead of overflowing on absurdly long digit runs.
        if (value > (std::numeric_limits<std::int64_t>::max() - 9) / 10) {
            return std::numeric_limits<std::int64_t>::max();
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// Splits on every dot and keeps one number per piece, empty pieces included: "1..2" gives 1, 0, 2,
// and an empty string gives a single 0.
std::vector<std::int64_t> versionNumbers(const std::string& core)
{
    std::vector<std::int64_t> numbers;
    std::size_t start = 0;
    while (start <= core.size()) {
        std::size_t dot = core.find('.', start);
        std::size_t end = dot == std::string::npos ? core.size() : dot;
        numbers.push_back(leadingNumber(core.substr(start, end - start)));
        if (dot == std::string::npos) {
            break;
        }
        start = dot + 1;
    }
    return numbers;
}

// Collapses any comparison result to -1, 0 or 1.
int sign(int value)
{
    return (value > 0) - (value < 0);
}

// A root without 'apps' is itself the manifest. Otherwise an empty target requires exactly one
// app; a non-empty one is tried as a literal key, then as a key after normalization, then against
// each object app's slug, applicationId or normalized applicationId, taking the first match in key
// order.
const JsonValue& selectApplication(const JsonValue& root, const std::string& targetIdOrSlug)
{
    const JsonValue* apps = root.member("apps");
    if (apps == nullptr) {
        return root;
    }
    if (apps->kind != JsonValue::Kind::Object) {
        throw std::invalid_argument("'apps' in catalog must be an object");
    }
    const std::string target = trim(targetIdOrSlug);
    const std::string normalized = UpdateManifest::normalizeApplicationId(targetIdOrSlug);
    const JsonValue* selected = nullptr;
    if (target.empty()) {
        if (apps->members.size() != 1) {
            throw std::invalid_argument("Catalog contains " + std::to_string(apps->members.size()) +
                                        " apps; targetIdOrSlug required for selection");
        }
        selected = &apps->members.begin()->second;
    } else if (const JsonValue* byKey = apps->member(target)) {
        selected = byKey;
    } else if (const JsonValue* byId = normalized.empty() ? nullptr : apps->member(normalized)) {
        selected = byId;
    } else {
        for (const auto& entry : apps->members) {
            const JsonValue& node = entry.second;
            if (node.kind != JsonValue::Kind::Object) {
                continue;
            }
            const std::string id = node.getString("applicationId", "");
            if (node.getString("slug", "") == target || id == target ||
                UpdateManifest::normalizeApplicationId(id) == normalized) {
                selected = &node;
                break;
            }
        }
        if (selected == nullptr) {
            throw std::invalid_argument("Application '" + target + "' not found in catalog");
        }
    }
    if (selected->kind != JsonValue::Kind::Object) {
        throw std::invalid_argument("Selected application node must be an object");
    }
    return *selected;
}

// Returns the integer form, so a fractional value such as 3.9 yields 3.
std::int64_t numberOr(const JsonValue& node, const std::string& key, std::int64_t fallback)
{
    const JsonValue* value = node.member(key);
    return value != nullptr && value->kind == JsonValue::Kind::Number ? value->intValue : fallback;
}

// Earlier keys take precedence; empty strings and non-string values are skipped.
std::string firstNonEmpty(const JsonValue& node, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        std::string value = node.getString(key, "");
        if (!value.empty()) {
            return value;
        }
    }
    return {};
}

// Whitespace around the digest is trimmed, the rest must be exactly 64 hex characters, and the
// stored form is lowercase.
std::string checkedSha256(const JsonValue& node)
{
    std::string digest = trim(node.getString("sha256", ""));
    if (digest.size() != 64) {
        throw std::invalid_argument("Manifest sha256 checksum must be exactly 64 hex characters");
    }
    for (char c : digest) {
        if (hexValue(c) < 0) {
            throw std::invalid_argument(
                "Manifest sha256 checksum contains non-hexadecimal character");
        }
    }
    return asciiLower(digest);
}

// Unlike getString alone, an empty string in the JSON also falls back.
std::string stringWithDefault(const JsonValue& node, const std::string& key,
                              const std::string& fallback)
{
    std::string value = node.getString(key, fallback);
    return value.empty() ? fallback : value;
}

// Required: applicationId, versionName, a positive versionCode, one of three package URL keys and
// a valid sha256. The other fields default to empty, except sizeBytes to -1 and arch and minOs to
// fixed strings.
UpdateManifest manifestFromNode(const JsonValue& node, const std::string& baseUrl)
{
    UpdateManifest m;
    m.applicationId = node.getString("applicationId", "");
    if (m.applicationId.empty()) {
        throw std::invalid_argument("Manifest missing or empty applicationId");
    }
    m.versionName = node.getString("versionName", "");
    if (m.versionName.empty()) {
        throw std::invalid_argument("Manifest missing or empty versionName");
    }
    m.versionCode = numberOr(node, "versionCode", 0);
    if (m.versionCode <= 0) {
        throw std::invalid_argument("Manifest versionCode must be greater than zero");
    }
    const std::string package = firstNonEmpty(node, {"packageUrl", "downloadUrl", "apkUrl"});
    if (package.empty()) {
        throw std::invalid_argument("Manifest missing packageUrl, downloadUrl, or apkUrl");
    }
    m.packageUrl = UpdateManifest::resolveRelativeUrl(baseUrl, package);
    m.sha256 = checkedSha256(node);
    m.sizeBytes = numberOr(node, "sizeBytes", -1);
    // installMode wins over installType; only "binary" or "binarycopy", in any letter case, select
    // a binary copy, and anything else, absence included, means a setup installer.
    const std::string mode = asciiLower(firstNonEmpty(node, {"installMode", "installType"}));
    m.installType = mode == "binary" || mode == "binarycopy"
                        ? UpdateManifest::InstallType::BinaryCopy
                        : UpdateManifest::InstallType::SetupInstaller;
    m.installerArgs = node.getString("installerArgs", "");
    m.executableName = node.getString("executableName", "");
    m.arch = stringWithDefault(node, "arch", "x86_64");
    m.minOs = stringWithDefault(node, "minOs", "Windows 10 (64-bit)+");
    m.slug = node.getString("slug", "");
    m.title = node.getString("title", "");
    const std::string page = node.getString("pageUrl", "");
    m.pageUrl = page.empty() ? std::string() : UpdateManifest::resolveRelativeUrl(baseUrl, page);
    m.publishedAt = node.getString("publishedAt", "");
    m.releaseNotes = node.getString("releaseNotes", "");
    return m;
}

} // namespace

// Trailing non-whitespace after the root value is rejected. A string baseUrl in the root overrides
// manifestUrl as the base for relative URLs, including when the app comes from a catalog.
UpdateManifest UpdateManifest::fromJson(const std::string& json, const std::string& manifestUrl,
                                        const std::string& targetIdOrSlug)
{
    JsonParser parser(json);
    parser.skipWhitespace();
    if (parser.atEnd()) {
        throw std::invalid_argument("Empty JSON input");
    }
    const JsonValue root = parser.parseValue();
    parser.skipWhitespace();
    if (!parser.atEnd()) {
        throw std::invalid_argument("Unexpected trailing characters in JSON");
    }
    if (root.kind != JsonValue::Kind::Object) {
        throw std::invalid_argument("Manifest JSON root must be an object");
    }
    const JsonValue* base = root.member("baseUrl");
    const std::string baseUrl =
        base != nullptr && base->kind == JsonValue::Kind::String ? base->stringValue : manifestUrl;
    return manifestFromNode(selectApplication(root, targetIdOrSlug), baseUrl);
}

std::string UpdateManifest::defaultManifestUrl()
{
    return std::string("https://") + SELFUPDATE_DEFAULT_MANIFEST_HOST +
           "/software/windows/version.json";
}

// An empty URL means the default; a URL ending in '/' names a directory, so version.json is
// appended.
std::string UpdateManifest::normalizeManifestUrl(const std::string& url)
{
    const std::string t = trim(url);
    if (t.empty()) {
        return defaultManifestUrl();
    }
    if (t.back() == '/') {
        return t + "version.json";
    }
    return t;
}

// Strips one trailing ".debug", so "com.x.debug" and "com.x" select the same app.
std::string UpdateManifest::normalizeApplicationId(const std::string& id)
{
    const std::string t = trim(id);
    static const std::string suffix = ".debug";
    if (t.size() >= 7 && t.compare(t.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return t.substr(0, t.size() - suffix.size());
    }
    return t;
}

std::string UpdateManifest::resolveRelativeUrl(const std::string& baseUrl, const std::string& ref)
{
    const std::string r = trim(ref);
    if (startsWith(r, "http://") || startsWith(r, "https://")) {
        return r;
    }
    const std::string b = normalizeManifestUrl(baseUrl);
    if (startsWith(r, "/")) {
        const std::size_t scheme = b.find("://");
        if (scheme == std::string::npos) {
            // A base without a scheme cannot supply a host, so the reference is returned
            // unchanged.
            return r;
        }
        const std::size_t pathStart = b.find('/', scheme + 3);
        return b.substr(0, pathStart) + r;
    }
    const std::size_t lastSlash = b.rfind('/');
    if (lastSlash == std::string::npos) {
        return b + "/" + r;
    }
    return b.substr(0, lastSlash + 1) + r;
}

// Packs major, minor and patch as major*10000 + minor*100 + patch, e.g. "v1.2.3-beta" gives 10203.
// A pre-release tag and a trailing dot are dropped, missing pieces count as 0, and pieces past the
// third are ignored.
std::int64_t UpdateManifest::parseVersionCode(const std::string& version)
{
    std::string t = dropVersionPrefix(version);
    t = t.substr(0, t.find('-'));
    if (!t.empty() && t.back() == '.') {
        t.pop_back();
    }
    std::vector<std::int64_t> numbers = t.empty() ? std::vector<std::int64_t>{} : versionNumbers(t);
    numbers.resize(3, 0);
    // Wrap rather than overflow on absurd pieces; real versions are far below the limit.
    const auto wrap = [](std::int64_t v) { return static_cast<std::uint64_t>(v); };
    return static_cast<std::int64_t>(wrap(numbers[0]) * 10000u + wrap(numbers[1]) * 100u +
                                     wrap(numbers[2]));
}

int UpdateManifest::compareVersions(const std::string& a, const std::string& b)
{
    const std::string ta = dropVersionPrefix(a);
    const std::string tb = dropVersionPrefix(b);
    const std::size_t dashA = ta.find('-');
    const std::size_t dashB = tb.find('-');
    std::vector<std::int64_t> na = versionNumbers(ta.substr(0, dashA));
    std::vector<std::int64_t> nb = versionNumbers(tb.substr(0, dashB));
    // The shorter version is padded with zeros, so "1.2" equals "1.2.0".
    const std::size_t length = std::max(na.size(), nb.size());
    na.resize(length, 0);
    nb.resize(length, 0);
    for (std::size_t i = 0; i < length; ++i) {
        if (na[i] != nb[i]) {
            return na[i] > nb[i] ? 1 : -1;
        }
    }
    const std::string tagA = dashA == std::string::npos ? std::string() : ta.substr(dashA + 1);
    const std::string tagB = dashB == std::string::npos ? std::string() : tb.substr(dashB + 1);
    // A version without a tag ranks above the same version with one, so "1.0" > "1.0-rc1"; two
    // tags compare as plain byte strings, so "rc10" < "rc2".
    if (tagA.empty() || tagB.empty()) {
        return tagA.empty() == tagB.empty() ? 0 : (tagA.empty() ? 1 : -1);
    }
    return sign(tagA.compare(tagB));
}

// Decides by version name when both names are set and differ. Equal names count as not newer when
// currentVersionCode is below 1, and otherwise the codes decide; if either name is empty, only the
// codes are compared.
bool UpdateManifest::isNewerThan(const std::string& currentVersionName,
                                 std::int64_t currentVersionCode) const
{
    if (!currentVersionName.empty() && !versionName.empty()) {
        const int c = compareVersions(versionName, currentVersionName);
        if (c != 0) {
            return c > 0;
        }
        if (currentVersionCode < 1) {
            return false;
        }
    }
    return currentVersionCode < versionCode;
}

} // namespace selfupdate

/*
 * Table-driven tests for the RobotProtocol codec: robot id and topic normalisation, fixed command
 * frames, the SET_PWM encoder with its TxCache, and telemetry decoding from binary frames and
 * JSON. Each test sends inputs through the public encode and decode calls. It compares the results
 * with hex byte strings, or with channel-to-value maps built by the local helpers. The SET_PWM
 * table runs in order against one shared cache, so each step's expectation depends on what earlier
 * steps committed. Round-trip tests check that encoder output decodes back to the same channels.
 */
#include "link/RobotProtocol.h"
#include "LinkTestFrames.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace RobotProtocol;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Spaces are stripped first so expected frames can be grouped for reading; the remaining digits
// are read in pairs as base-16 bytes.
Bytes fromHex(const std::string& hex)
{
    Bytes out;
    std::string digits;
    for (char c : hex) {
        if (c != ' ')
            digits.push_back(c);
    }
    // The i + 1 bound drops a trailing odd digit, e.g. "ABC" yields the single byte 0xAB; a pair
    // with no leading hex digit makes std::stoi throw.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// Copies the characters byte for byte and appends no terminator, for JSON and other text payloads.
Bytes fromText(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Collapses the pwm and valid arrays through toChannelMap, so test tables can list just the
// channels they expect as channel-to-value pairs.
ChannelMap toMap(const ServoValues& values)
{
    return toChannelMap(values.pwm, values.valid);
}

// Takes pwm by value and returns an edited copy, so one base array can be reused across steps with
// different overrides.
ServoPwmArray with(ServoPwmArray pwm, const ChannelMap& changes)
{
    for (const auto& [ch, value] : changes)
        pwm[ch] = value;
    return pwm;
}

// Each input goes through normalizeRobotId and both topic builders; e.g.
// "robot/kolvanto/robot/kolvanto/x" keeps its inner prefix and "x/control/status" loses only its
// last segment, while "/status" and "" fall back to the default id.
TEST(RobotTopics, NormalisesPastedIdsAndDerivesTopics)
{
    struct Case
    {
        std::string input;
        std::string id;
    };
    const std::vector<Case> cases = {
        {"robot/kolvanto/r2/control", "r2"},
        {"r2/status/", "r2"},
        {"/status", "kolvanto"},
        {"a//control", "a/"},
        {"", "kolvanto"},
        {"r2", "r2"},
        {"r2///", "r2"},
        {"robot/kolvanto/", "kolvanto"},
        {"robot/kolvanto/robot/kolvanto/x", "robot/kolvanto/x"},
        {"x/control/status", "x/control"},
        {"x/status/control", "x/status"},
        {"control", "control"},
        {"robot/kolvanto/bot 7/status", "bot 7"},
    };
    for (const Case& c : cases) {
        // Labels each failure with its input so the failing row can be found.
        SCOPED_TRACE(c.input);
        const std::string id = normalizeRobotId(c.input);
        EXPECT_EQ(id, c.id);
        // Expected topics are built from the table's id, so a wrong normalisation fails here as
        // well as at the id check.
        EXPECT_EQ(controlTopic(id), "robot/kolvanto/" + c.id + "/control");
        EXPECT_EQ(statusTopic(id), "robot/kolvanto/" + c.id + "/status");
    }
    // The topic builders sanitise an empty id on their own, as the second check shows without any
    // prior normalisation.
    EXPECT_EQ(sanitizedId(""), "kolvanto");
    EXPECT_EQ(controlTopic(""), "robot/kolvanto/kolvanto/control");
}

// Each command is a six-byte header, four prefix bytes, a type byte and a zero length byte, with
// nothing after it.
TEST(RobotCommands, AreSixByteHeadersWithEmptyBody)
{
    const std::vector<std::pair<MessageType, std::string>> cases = {
        {Stop, "4B 56 42 31 02 00"},
        {Center, "4B 56 42 31 03 00"},
        {Relax, "4B 56 42 31 05 00"},
    };
    for (const auto& [type, hex] : cases) {
        const auto bytes = encodeCommand(type);
        // The int cast prints the failing enum as a number.
        EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), fromHex(hex)) << int(type);
    }
}

// Steps share one TxCache in table order; an expected frame lists only channels whose clamped
// value differs from what earlier committed steps sent, and an empty expectation means the encoder
// must report NothingChanged.
TEST(RobotSetPwm, TransmitCacheSendsOnlyChangedChannels)
{
    struct Step
    {
        const char* what;
        ServoPwmArray pwm;
        std::optional<ServoValidArray> mask;
        bool resetFirst;
        std::string expectedHex; // empty: nothing to publish
    };
    // Mask with only channel 3 selected, used by the masked step and the reset step.
    ServoValidArray onlyThree{};
    onlyThree[3] = true;
    const ServoPwmArray base = filledPwm(200);
    // In the clamp step 0 and -5 go out as 1 and 300 as 270 (low 0x0E, high 0x01), three entries
    // and length byte 15; channel 5 is already cached at 201 and is left out. The next step then
    // matches the cache and sends nothing. An all-false mask sends nothing even though every value
    // changed, and the onlyThree step sends only channel 3 at 90 (0x5A).
    const std::vector<Step> steps = {
        {"first frame carries every channel", base, {}, false, fullFrameHex(200)},
        {"unchanged frame publishes nothing", base, {}, false, ""},
        {"one changed channel", with(base, {{5, 201}}), {}, false, "4B56423108050303 05C900"},
        {"low values clamp to 1, high to 270",
         with(base, {{0, 0}, {1, -5}, {2, 300}, {5, 201}}),
         {},
         false,
         "4B564231080F 0303000100 0303010100 0303020E01" + std::string()},
        {"270 after 300 was sent is not resent",
         with(base, {{0, 0}, {1, 1}, {2, 270}, {5, 201}}),
         {},
         false,
         ""},
        {"mask clearing every channel", filledPwm(100), ServoValidArray{}, false, ""},
        {"mask selects one channel", with(base, {{0, 1}, {1, 1}, {2, 270}, {3, 90}, {4, 91}}),
         onlyThree, false, "4B56423108050303035A00"},
        {"reset resends all selected channels", filledPwm(200), onlyThree, true,
         "4B5642310805030303C800"},
        {"values above 255 use the high byte", filledPwm(260), {}, true, fullFrameHex(260)},
    };

    // One cache for the whole loop carries what was last committed from step to step.
    TxCache cache;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // After reset the next frame treats every selected channel as unsent, so channel 3 at 200
        // goes out again.
        if (step.resetFirst)
            cache.reset();
        SetPwmFrame frame;
        const EncodeResult result =
            encodeSetPwm(step.pwm, step.mask ? &*step.mask : nullptr, cache, frame);
        if (step.expectedHex.empty()) {
            EXPECT_EQ(result, EncodeResult::NothingChanged);
            continue;
        }
        ASSERT_EQ(result, EncodeResult::Ok);
        // Only the first frame.size bytes form the message; the rest of the fixed buffer is not
        // compared.
        EXPECT_EQ(Bytes(frame.bytes.begin(), frame.bytes.begin() + frame.size),
                  fromHex(step.expectedHex));
        // Committing is what updates the cache; without it the next step would see the same
        // channels as changed again.
        commitFrame(frame, cache);
    }
}

// Encoding without commitFrame leaves the cache untouched, so the same full frame comes out twice.
TEST(RobotSetPwm, UncommittedFrameIsSentAgain)
{
    TxCache cache;
    SetPwmFrame first;
    ASSERT_EQ(encodeSetPwm(filledPwm(150), nullptr, cache, first), EncodeResult::Ok);
    SetPwmFrame again;
    ASSERT_EQ(encodeSetPwm(filledPwm(150), nullptr, cache, again), EncodeResult::Ok);
    // 91 bytes is the six-byte header plus 17 five-byte channel entries.
    EXPECT_EQ(again.size, 91u);
    EXPECT_EQ(again.bytes, first.bytes);
}

// Round trip through decodeMessage with values at both clamp bounds, 1 and 270, and a distinct
// value on channel 16, checking that every channel comes back valid and unchanged.
TEST(RobotSetPwm, FramesDecodeBackToTheirChannels)
{
    TxCache cache;
    SetPwmFrame frame;
    const ServoPwmArray pwm = with(filledPwm(135), {{0, 1}, {7, 270}, {16, 42}});
    ASSERT_EQ(encodeSetPwm(pwm, nullptr, cache, frame), EncodeResult::Ok);
    Message message;
    ASSERT_TRUE(decodeMessage(frame.bytes.data(), frame.size, message));
    EXPECT_EQ(message.type, SetPwm);
    for (int ch = 0; ch < kChannelCount; ++ch) {
        EXPECT_TRUE(message.servos.valid[ch]);
        EXPECT_EQ(message.servos.pwm[ch], pwm[ch]);
    }
}

// An empty expected map means decodeTelemetry must reject the payload.
TEST(RobotTelemetry, DecodesEveryAcceptedFormAndDropsTheRest)
{
    struct Case
    {
        const char* what;
        Bytes payload;
        ChannelMap expected; // empty: dropped
    };
    // In binary rows the body is walked entry by entry, each with a tag, a length and data; a
    // servo entry with the wrong length or a channel above 16 is skipped without ending the walk,
    // and 0C1001 reads as channel 12 value 0x0110, i.e. 272. In JSON, fractional, oversized or
    // string values read as 0, a bad channel rejects the object, and "servos" or a top-level list
    // fill channels from 0.
    const std::vector<Case> cases = {
        {"binary example", fromHex("4B56423101050303 02B400"), {{2, 180}}},
        {"binary FF FF is -1", fromHex("4B56423101050303 03FFFF"), {{3, -1}}},
        {"channel 17 skipped, walk goes on",
         fromHex("4B564231010A 0303110100 0303010200"),
         {{1, 2}}},
        {"other tags skipped", fromHex("4B564231010B 0102AABB 0303 0C1001 01 00"), {{12, 272}}},
        {"servo tag with wrong length skipped",
         fromHex("4B5642310109 0302AABB 0303 040500"),
         {{4, 5}}},
        {"entry running past the body stops the walk",
         fromHex("4B5642310108 0303020A00 030304"),
         {{2, 10}}},
        {"first entry longer than the body", fromHex("4B5642310105 0309020A00"), {}},
        {"body of one byte", fromHex("4B564231010103"), {}},
        {"empty body", fromHex("4B5642310100"), {}},
        {"SET_PWM is not telemetry", fromHex("4B56423108050303 02B400"), {}},
        {"command is not telemetry", fromHex("4B5642310200"), {}},
        {"wrong length byte falls back to JSON", fromHex("4B56423101060303 02B400"), {}},
        {"channel and pos", fromText(R"({"channel": 4, "pos": 150})"), {{4, 150}}},
        {"channel and pwm", fromText(R"({"channel": 16, "pwm": 77})"), {{16, 77}}},
        {"pos wins over pwm", fromText(R"({"channel": 2, "pos": 5, "pwm": 7})"), {{2, 5}}},
        {"fractional value reads 0", fromText(R"({"channel": 3, "pwm": 99.5})"), {{3, 0}}},
        {"value beyond 32 bits reads 0",
         fromText(R"({"channel": 1, "pos": 4294967296})"),
         {{1, 0}}},
        {"string value reads 0", fromText(R"({"channel": 1, "pos": "9"})"), {{1, 0}}},
        {"channel 17", fromText(R"({"channel": 17, "pos": 100})"), {}},
        {"channel -1", fromText(R"({"channel": -1, "pos": 100})"), {}},
        {"channel not a number", fromText(R"({"channel": "x", "pos": 100})"), {}},
        {"channel fractional", fromText(R"({"channel": 1.5, "pos": 100})"), {}},
        {"channel without value falls to servos",
         fromText(R"({"channel": 1, "servos": [9]})"),
         {{0, 9}}},
        {"servos list", fromText(R"({"servos": [160, 161, 150]})"), {{0, 160}, {1, 161}, {2, 150}}},
        {"servos list with junk entries",
         fromText(R"({"servos": [1, "a", 2.5, null, -7]})"),
         {{0, 1}, {1, 0}, {2, 0}, {3, 0}, {4, -7}}},
        {"empty servos list", fromText(R"({"servos": []})"), {}},
        {"servos not a list", fromText(R"({"servos": 5})"), {}},
        {"top-level list", fromText("[160, 161]"), {{0, 160}, {1, 161}}},
        {"other object", fromText(R"({"pos": 1})"), {}},
        {"scalar document", fromText("123"), {}},
        {"truncated JSON", fromText(R"({"servos": [1, 2)"), {}},
        {"not JSON", fromText("hello"), {}},
        {"binary junk", fromHex("00FF10"), {}},
        {"empty payload", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServoValues values;
        const bool used = decodeTelemetry(c.payload.data(), c.payload.size(), values);
        // The map check also runs for rejected payloads, so a failed decode must leave no channel
        // set.
        EXPECT_EQ(used, !c.expected.empty());
        EXPECT_EQ(toMap(values), c.expected);
    }
}

// Forty entries, 100 to 139, bare and under "servos": only channels 0 to 16 are filled, each with
// 100 plus its channel number, and the surplus does not reject the payload.
TEST(RobotTelemetry, LongListsFillOnlySeventeenChannels)
{
    std::string list = "[";
    for (int i = 0; i < 40; ++i)
        list += std::to_string(100 + i) + (i < 39 ? "," : "]");
    for (const std::string& text : {list, R"({"servos": )" + list + "}"}) {
        ServoValues values;
        const Bytes payload = fromText(text);
        ASSERT_TRUE(decodeTelemetry(payload.data(), payload.size(), values));
        ChannelMap expected;
        for (int ch = 0; ch < kChannelCount; ++ch)
            expected[ch] = 100 + ch;
        EXPECT_EQ(toMap(values), expected);
    }
}

// Each payload must be rejected and leave values empty: 100000 levels of nesting, a 1 MiB string
// where a list belongs, an embedded NUL byte, and a bare four-byte prefix with no type or length.
TEST(RobotTelemetry, HostileInputsAreDropped)
{
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"deep nesting", fromText(std::string(100000, '[') + std::string(100000, ']'))},
        {"huge string", fromText("{\"servos\": \"" + std::string(1 << 20, 'x') + "\"}")},
        {"NUL inside JSON", Bytes{'[', '1', 0, ']'}},
        {"magic alone", fromText("KVB1")},
    };
    for (const auto& [what, payload] : cases) {
        SCOPED_TRACE(what);
        ServoValues values;
        EXPECT_FALSE(decodeTelemetry(payload.data(), payload.size(), values));
        // any() being false shows that no channel was marked before the rejection.
        EXPECT_FALSE(values.any());
    }
}

// encodeTelemetry returns a std::string whose bytes are reinterpreted for the decoder; without a
// mask all channels come back, with it only 0, 8 and 16, and values are not clamped: -3 and 300
// survive, unlike in SET_PWM.
TEST(RobotTelemetry, EncodedTelemetryDecodesToTheSameChannels)
{
    ServoValidArray mask{};
    mask[0] = mask[8] = mask[16] = true;
    const ServoPwmArray pwm = with(filledPwm(0), {{0, -3}, {8, 300}, {16, 135}});
    const std::vector<const ServoValidArray*> masks = {nullptr, &mask};
    for (const ServoValidArray* m : masks) {
        const std::string bytes = encodeTelemetry(pwm, m);
        ServoValues values;
        ASSERT_TRUE(decodeTelemetry(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                    bytes.size(), values));
        for (int ch = 0; ch < kChannelCount; ++ch) {
            const bool selected = !m || (*m)[ch];
            EXPECT_EQ(values.valid[ch], selected) << ch;
            EXPECT_EQ(values.pwm[ch], selected ? pwm[ch] : 0) << ch;
        }
    }
}

} // namespace

/*
 * Checks the MQTT packet builders, the receive parser and the mosquitto-style C API against exact
 * byte sequences and return codes. Builder tests compare each build or append call with the
 * expected wire bytes. Receive tests pass a buffer and a Recorder to processRxBuffer, then check
 * three things: the returned flag, the events in delivery order, and how many unconsumed bytes
 * stay in the buffer. The split-read test feeds one stream in chunks to show that partial packets
 * survive between calls. The API tests cover argument checks, the refusal to queue without a
 * connection, error texts and library init/cleanup counts.
 */
#include "link/MqttPacket.h"
#include "link/MqttCore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using MqttPacket::Bytes;
using MqttPacket::RxEvent;

namespace {

// Joins byte vectors in the given order, so that multi-packet streams and expected packets can be
// built from smaller pieces.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Copies a string's characters as bytes, so that text payloads can sit inline in expected packets.
Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// A sink that keeps a copy of every event it receives, in delivery order, so that a test can
// compare the whole sequence after the call.
struct Recorder : MqttPacket::RxSink
{
    std::vector<RxEvent> events;
    void onEvent(const RxEvent& event) override { events.push_back(event); }
};

// The remaining length holds 7 data bits per byte, low bits first, and sets the high bit on every
// byte but the last. For example, 321 = 2*128 + 65, so the first byte is 65|0x80 = 0xC1 and the
// second is 0x02. The cases sit on both sides of each step in byte count, up to 268435455, the
// largest value four bytes can hold.
TEST(MqttPacketRemainingLength, EncodesTheVariableLengthBoundaries)
{
    const struct
    {
        std::uint32_t length;
        Bytes encoded;
    } cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x80, 0x01}},
        {321, {0xC1, 0x02}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x80, 0x80, 0x01}},
        {2097151, {0xFF, 0xFF, 0x7F}},
        {2097152, {0x80, 0x80, 0x80, 0x01}},
        {268435455, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& c : cases) {
        Bytes out;
        MqttPacket::appendRemainingLength(out, c.length);
        EXPECT_EQ(out, c.encoded) << c.length;
    }
}

// Each buffer holds a fixed header plus one byte fewer than it announces. The parser must return
// true, leave the buffer byte-for-byte unchanged and report nothing, so the partial packet waits
// for the next read.
TEST(MqttPacketRemainingLength, DecoderWaitsForTheWholeAnnouncedPacket)
{
    // Each announced length, followed by one byte fewer than it announces.
    for (std::uint32_t length : {1u, 127u, 128u, 16383u, 16384u, 2097151u}) {
        Bytes buffer{0x30};
        MqttPacket::appendRemainingLength(buffer, length);
        const std::size_t header = buffer.size();
        // For length 1 this adds no body bytes at all, so the buffer ends right after the length
        // field.
        buffer.resize(header + length - 1, 0x00);
        Recorder sink;
        const Bytes before = buffer;
        EXPECT_TRUE(MqttPacket::processRxBuffer(buffer, sink)) << length;
        EXPECT_EQ(buffer, before) << length;
        EXPECT_TRUE(sink.events.empty()) << length;
    }
}

// A length field whose fourth byte still has its continuation bit set is malformed, and the parser
// must return false whether or not a fifth byte has arrived. Complete packets ahead of the bad
// header are still reported, as the third case shows with its leading two-byte packet.
TEST(MqttPacketRemainingLength, FifthLengthByteEndsTheSession)
{
    const struct
    {
        Bytes buffer;
        std::size_t eventsBefore; // complete packets ahead of the bad length
    } cases[] = {
        {{0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, 0},
        {{0x30, 0x80, 0x80, 0x80, 0x80}, 0},
        {{0xD0, 0x00, 0x30, 0x80, 0x80, 0x80, 0x80}, 1},
    };
    for (const auto& c : cases) {
        Bytes buffer = c.buffer;
        Recorder sink;
        EXPECT_FALSE(MqttPacket::processRxBuffer(buffer, sink));
        EXPECT_EQ(sink.events.size(), c.eventsBefore);
    }
}

// Up to four length bytes that all carry the continuation bit can still begin a valid field. The
// parser must therefore wait and keep the buffer intact rather than fail.
TEST(MqttPacketRemainingLength, BufferEndingInsideTheLengthFieldWaits)
{
    const Bytes cases[] = {{0x30}, {0x30, 0xFF}, {0x30, 0xFF, 0xFF}, {0x30, 0xFF, 0xFF, 0xFF}};
    for (Bytes buffer : cases) {
        const Bytes before = buffer;
        Recorder sink;
        EXPECT_TRUE(MqttPacket::processRxBuffer(buffer, sink));
        EXPECT_EQ(buffer, before);
    }
}

// A string is written as a two-byte big-endian length followed by its bytes. Inputs longer than
// 65535 are expected to be cut to 65535 bytes, so the prefix and the body always agree.
TEST(MqttPacketStrings, LengthPrefixIsCappedAt65535)
{
    const struct
    {
        std::size_t size;
        std::size_t written;
    } cases[] = {{0, 0}, {1, 1}, {65535, 65535}, {65536, 65535}, {70000, 65535}};
    for (const auto& c : cases) {
        Bytes out;
        MqttPacket::appendMqttString(out, std::string(c.size, 'x'));
        ASSERT_EQ(out.size(), 2 + c.written) << c.size;
        // Rebuilds the big-endian prefix from the two leading bytes.
        EXPECT_EQ((out[0] << 8) | out[1], static_cast<int>(c.written)) << c.size;
    }
}

// The shared header holds the protocol name's length, the name and level 4. The flag byte after it
// adds 0x02 for a clean session, 0x80 for a username and 0x40 for a password, so 0xC2 means all
// three. Keepalives below 6 (here 5 and 0) are expected to become 60, while 6 and 300 are kept;
// 300 is sent as 0x01 0x2C.
TEST(MqttPacketConnect, MatchesTheWireFormat)
{
    const Bytes header{0x00, 0x04, 'M', 'Q', 'T', 'T', 0x04};
    const struct
    {
        const char* name;
        MqttPacket::ConnectOptions options;
        Bytes expected;
    } cases[] = {
        {"user, no password",
         {"a", true, true, false, "u", "", 60},
         {0x10, 0x10, 0x00, 0x04, 0x4D, 0x51, 0x54, 0x54, 0x04, 0x82, 0x00, 0x3C, 0x00, 0x01, 0x61,
          0x00, 0x01, 0x75}},
        {"user and password",
         {"a", true, true, true, "u", "pw", 60},
         concat({{0x10, 0x14},
                 header,
                 {0xC2, 0x00, 0x3C, 0x00, 0x01, 'a', 0x00, 0x01, 'u', 0x00, 0x02},
                 text("pw")})},
        {"user and empty password",
         {"a", true, true, true, "u", "", 60},
         concat({{0x10, 0x12},
                 header,
                 {0xC2, 0x00, 0x3C, 0x00, 0x01, 'a', 0x00, 0x01, 'u', 0x00, 0x00}})},
        {"no user",
         {"a", true, false, false, "", "", 60},
         {0x10, 0x0D, 0x00, 0x04, 0x4D, 0x51, 0x54, 0x54, 0x04, 0x02, 0x00, 0x3C, 0x00, 0x01,
          0x61}},
        {"password without user is not sent",
         {"a", true, false, true, "", "secret", 60},
         {0x10, 0x0D, 0x00, 0x04, 0x4D, 0x51, 0x54, 0x54, 0x04, 0x02, 0x00, 0x3C, 0x00, 0x01,
          0x61}},
        {"persistent session",
         {"a", false, false, false, "", "", 60},
         concat({{0x10, 0x0D}, header, {0x00, 0x00, 0x3C, 0x00, 0x01, 'a'}})},
        {"keepalive 5 becomes 60",
         {"a", true, false, false, "", "", 5},
         concat({{0x10, 0x0D}, header, {0x02, 0x00, 0x3C, 0x00, 0x01, 'a'}})},
        {"keepalive 0 becomes 60",
         {"a", true, false, false, "", "", 0},
         concat({{0x10, 0x0D}, header, {0x02, 0x00, 0x3C, 0x00, 0x01, 'a'}})},
        {"keepalive 6 is kept",
         {"a", true, false, false, "", "", 6},
         concat({{0x10, 0x0D}, header, {0x02, 0x00, 0x06, 0x00, 0x01, 'a'}})},
        {"keepalive 300 is kept",
         {"a", true, false, false, "", "", 300},
         concat({{0x10, 0x0D}, header, {0x02, 0x01, 0x2C, 0x00, 0x01, 'a'}})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MqttPacket::buildConnect(c.options), c.expected) << c.name;
    }
}

// The first byte is 0x30, plus 0x01 for retain and the QoS shifted left by one. QoS 1 adds a
// two-byte packet identifier after the topic. QoS 0 has no identifier, so mid 7 does not appear in
// its bytes. A QoS of 2 is expected to go out as QoS 1.
TEST(MqttPacketPublish, MatchesTheWireFormat)
{
    const Bytes payload{0xAA, 0xBB, 0xCC};
    const struct
    {
        const char* name;
        int mid;
        const Bytes* payload;
        int qos;
        bool retain;
        Bytes expected;
    } cases[] = {
        {"QoS 0", 7, &payload, 0, false, {0x30, 0x06, 0x00, 0x01, 0x74, 0xAA, 0xBB, 0xCC}},
        {"QoS 0 retained", 7, &payload, 0, true, {0x31, 0x06, 0x00, 0x01, 0x74, 0xAA, 0xBB, 0xCC}},
        {"QoS 1 retained",
         7,
         &payload,
         1,
         true,
         {0x33, 0x08, 0x00, 0x01, 0x74, 0x00, 0x07, 0xAA, 0xBB, 0xCC}},
        {"QoS 1",
         0x1234,
         &payload,
         1,
         false,
         {0x32, 0x08, 0x00, 0x01, 0x74, 0x12, 0x34, 0xAA, 0xBB, 0xCC}},
        {"QoS 2 goes out as QoS 1",
         7,
         &payload,
         2,
         true,
         {0x33, 0x08, 0x00, 0x01, 0x74, 0x00, 0x07, 0xAA, 0xBB, 0xCC}},
        {"no payload", 7, nullptr, 0, false, {0x30, 0x03, 0x00, 0x01, 0x74}},
    };
    for (const auto& c : cases) {
        // A null pointer with length 0 checks that the builder accepts a missing payload.
        const void* data = c.payload != nullptr ? c.payload->data() : nullptr;
        const int length = c.payload != nullptr ? static_cast<int>(c.payload->size()) : 0;
        EXPECT_EQ(MqttPacket::buildPublish("t", c.mid, data, length, c.qos, c.retain), c.expected)
            << c.name;
    }
}

TEST(MqttPacketPublish, LongPayloadUsesAMultiByteLength)
{
    const Bytes payload(200, 0x5A);
    const Bytes packet = MqttPacket::buildPublish("t", 1, payload.data(), 200, 0, false);
    // 3 topic bytes + 200 payload bytes = 203 = 0xCB 0x01.
    const Bytes expectedHeader{0x30, 0xCB, 0x01, 0x00, 0x01, 0x74};
    ASSERT_EQ(packet.size(), expectedHeader.size() + payload.size());
    // Only the header prefix is compared here; the size check above already covers the payload
    // length.
    EXPECT_TRUE(std::equal(expectedHeader.begin(), expectedHeader.end(), packet.begin()));
}

// The subscribe header byte is 0x82. It is followed by the packet identifier, the topic string and
// one requested-QoS byte. A QoS of 6 is expected to keep only its low two bits, giving 0x02.
TEST(MqttPacketSmallPackets, MatchTheWireFormat)
{
    const struct
    {
        const char* name;
        Bytes actual;
        Bytes expected;
    } cases[] = {
        {"subscribe QoS 0",
         MqttPacket::buildSubscribe(1, "t", 0),
         {0x82, 0x06, 0x00, 0x01, 0x00, 0x01, 0x74, 0x00}},
        {"subscribe QoS 1",
         MqttPacket::buildSubscribe(0x0102, "ab", 1),
         {0x82, 0x07, 0x01, 0x02, 0x00, 0x02, 0x61, 0x62, 0x01}},
        {"subscribe QoS masked to two bits",
         MqttPacket::buildSubscribe(1, "t", 6),
         {0x82, 0x06, 0x00, 0x01, 0x00, 0x01, 0x74, 0x02}},
        {"puback", MqttPacket::buildPuback(0x0102), {0x40, 0x02, 0x01, 0x02}},
        {"pingreq", MqttPacket::buildPingreq(), {0xC0, 0x00}},
        {"disconnect", MqttPacket::buildDisconnect(), {0xE0, 0x00}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << c.name;
    }
}

// leftOver is the number of bytes expected to remain in the buffer after the call. It is checked
// only when ok is true.
struct RxCase
{
    const char* name;
    Bytes input;
    bool ok;
    std::vector<RxEvent> events;
    std::size_t leftOver;
};

// The event helpers set only the fields their kind uses. Every other field keeps its RxEvent
// default, and expectSameEvents compares those defaults as well.
RxEvent connAck(int code)
{
    RxEvent e;
    e.kind = RxEvent::Kind::ConnAck;
    e.code = code;
    return e;
}

RxEvent publish(const std::string& topic, const Bytes& payload, int qos, int mid,
                bool retain = false)
{
    RxEvent e;
    e.kind = RxEvent::Kind::Publish;
    e.topic = topic;
    e.payload = payload;
    e.qos = qos;
    e.mid = mid;
    e.retain = retain;
    return e;
}

RxEvent pubAck(int mid)
{
    RxEvent e;
    e.kind = RxEvent::Kind::PubAck;
    e.mid = mid;
    return e;
}

RxEvent pingResp()
{
    RxEvent e;
    e.kind = RxEvent::Kind::PingResp;
    return e;
}

// Compares each field separately so that a failure names the field and the event index. The size
// assertion returns early, before any out-of-range indexing.
void expectSameEvents(const std::vector<RxEvent>& actual, const std::vector<RxEvent>& expected,
                      const std::string& name)
{
    ASSERT_EQ(actual.size(), expected.size()) << name;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].kind, expected[i].kind) << name << " #" << i;
        EXPECT_EQ(actual[i].code, expected[i].code) << name << " #" << i;
        EXPECT_EQ(actual[i].mid, expected[i].mid) << name << " #" << i;
        EXPECT_EQ(actual[i].qos, expected[i].qos) << name << " #" << i;
        EXPECT_EQ(actual[i].retain, expected[i].retain) << name << " #" << i;
        EXPECT_EQ(actual[i].topic, expected[i].topic) << name << " #" << i;
        EXPECT_EQ(actual[i].payload, expected[i].payload) << name << " #" << i;
    }
}

// A QoS 0 publish with two payload bytes on topic "t", reused in several streams below.
const Bytes kPublishXy{0x30, 0x05, 0x00, 0x01, 0x74, 0x78, 0x79};

// A refused or too-short CONNACK is still reported as an event but makes the call return false and
// drops any packets after it. A too-short CONNACK is reported with code 2. Malformed publishes and
// short PUBACKs are consumed silently and the call still succeeds. SUBACK produces no event.
TEST(MqttPacketReceive, DispatchesEachPacketKind)
{
    const RxCase cases[] = {
        {"connack accepted", {0x20, 0x02, 0x00, 0x00}, true, {connAck(0)}, 0},
        {"connack refused", {0x20, 0x02, 0x00, 0x05}, false, {connAck(5)}, 0},
        {"connack too short", {0x20, 0x00}, false, {connAck(2)}, 0},
        {"refusal drops what follows",
         concat({{0x20, 0x02, 0x00, 0x04}, kPublishXy}),
         false,
         {connAck(4)},
         0},
        {"publish QoS 0", kPublishXy, true, {publish("t", {0x78, 0x79}, 0, 0)}, 0},
        {"publish QoS 1",
         {0x32, 0x07, 0x00, 0x01, 0x74, 0x01, 0x02, 0x78, 0x79},
         true,
         {publish("t", {0x78, 0x79}, 1, 0x0102)},
         0},
        {"publish QoS 2 header",
         {0x34, 0x06, 0x00, 0x01, 0x74, 0x00, 0x09, 0x78},
         true,
         {publish("t", {0x78}, 2, 9)},
         0},
        {"publish retained",
         {0x31, 0x04, 0x00, 0x01, 0x74, 0x01},
         true,
         {publish("t", {0x01}, 0, 0, true)},
         0},
        {"publish empty payload",
         {0x30, 0x03, 0x00, 0x01, 0x74},
         true,
         {publish("t", {}, 0, 0)},
         0},
        {"publish empty topic",
         {0x30, 0x03, 0x00, 0x00, 0x41},
         true,
         {publish("", {0x41}, 0, 0)},
         0},
        {"publish too short for a topic length", {0x30, 0x01, 0x00}, true, {}, 0},
        {"publish topic longer than packet", {0x30, 0x03, 0x00, 0x05, 0x74}, true, {}, 0},
        {"publish QoS 1 without identifier", {0x32, 0x04, 0x00, 0x01, 0x74, 0x01}, true, {}, 0},
        {"puback", {0x40, 0x02, 0x00, 0x07}, true, {pubAck(7)}, 0},
        {"puback too short", {0x40, 0x01, 0x00}, true, {}, 0},
        {"suback ignored, pingresp reported",
         {0x90, 0x03, 0x00, 0x01, 0x00, 0xD0, 0x00},
         true,
         {pingResp()},
         0},
        {"one and a half packets",
         concat({kPublishXy, {0x30, 0x05, 0x00, 0x01}}),
         true,
         {publish("t", {0x78, 0x79}, 0, 0)},
         4},
        {"single byte waits", {0x30}, true, {}, 1},
        {"several in a row",
         concat({{0x20, 0x02, 0x00, 0x00}, kPublishXy, {0x40, 0x02, 0xFF, 0xFF}, {0xD0, 0x00}}),
         true,
         {connAck(0), publish("t", {0x78, 0x79}, 0, 0), pubAck(65535), pingResp()},
         0},
        {"malformed length after a good packet",
         concat({kPublishXy, {0x30, 0x80, 0x80, 0x80, 0x80}}),
         false,
         {publish("t", {0x78, 0x79}, 0, 0)},
         5},
    };
    for (const RxCase& c : cases) {
        Bytes buffer = c.input;
        Recorder sink;
        const bool ok = MqttPacket::processRxBuffer(buffer, sink);
        EXPECT_EQ(ok, c.ok) << c.name;
        expectSameEvents(sink.events, c.events, c.name);
        // Leftover bytes are checked only on success; after a failure the caller is expected to
        // end the session.
        if (c.ok) {
            EXPECT_EQ(buffer.size(), c.leftOver) << c.name;
        }
    }
}

// The 300-byte payload needs a two-byte length field, so some chunk sizes split a packet inside
// its length field and others split it inside its body. One read and many small reads must give
// identical events.
TEST(MqttPacketReceive, SplitReadsGiveTheSameEventsAsOneRead)
{
    const Bytes longPayload(300, 0x42);
    Bytes longPublish{0x30};
    MqttPacket::appendRemainingLength(longPublish, 3 + 300);
    longPublish.insert(longPublish.end(), {0x00, 0x01, 0x74});
    longPublish.insert(longPublish.end(), longPayload.begin(), longPayload.end());
    const Bytes stream = concat({{0x20, 0x02, 0x00, 0x00},
                                 kPublishXy,
                                 longPublish,
                                 {0x32, 0x07, 0x00, 0x01, 0x74, 0x01, 0x02, 0x78, 0x79},
                                 {0x40, 0x02, 0x00, 0x03}});
    Recorder whole;
    Bytes all = stream;
    ASSERT_TRUE(MqttPacket::processRxBuffer(all, whole));
    ASSERT_EQ(whole.events.size(), 5u);

    for (std::size_t chunk : {1u, 2u, 3u, 7u, 64u, 255u}) {
        Recorder split;
        Bytes buffer;
        for (std::size_t pos = 0; pos < stream.size(); pos += chunk) {
            const std::size_t end = std::min(stream.size(), pos + chunk);
            buffer.insert(buffer.end(), stream.begin() + pos, stream.begin() + end);
            // Each call consumes the complete packets and keeps the rest. Once the whole stream
            // has been fed, nothing may remain in the buffer.
            ASSERT_TRUE(MqttPacket::processRxBuffer(buffer, split)) << chunk;
        }
        EXPECT_TRUE(buffer.empty()) << chunk;
        expectSameEvents(split.events, whole.events, "chunk " + std::to_string(chunk));
    }
}

// Every invalid argument is expected to return MOSQ_ERR_INVAL, and mid staying -1 shows that no
// failed call wrote an identifier. Ports outside 1 to 65535 and null or empty hosts and topics are
// rejected. Destroying a null handle is expected to return normally.
TEST(MqttCoreApi, RejectsBadArgumentsWithCode3)
{
    mosquitto* mosq = mosquitto_new("args", true, nullptr);
    int mid = -1;
    const struct
    {
        const char* name;
        int result;
    } cases[] = {
        {"port 0", mosquitto_connect_async(mosq, "127.0.0.1", 0, 60)},
        {"port 65536", mosquitto_connect_async(mosq, "127.0.0.1", 65536, 60)},
        {"empty host", mosquitto_connect_async(mosq, "", 1883, 60)},
        {"null host", mosquitto_connect_async(mosq, nullptr, 1883, 60)},
        {"null handle connect", mosquitto_connect(nullptr, "127.0.0.1", 1883, 60)},
        {"null handle credentials", mosquitto_username_pw_set(nullptr, "u", "p")},
        {"null handle delay", mosquitto_reconnect_delay_set(nullptr, 1, 10, false)},
        {"null handle disconnect", mosquitto_disconnect(nullptr)},
        {"null handle loop start", mosquitto_loop_start(nullptr)},
        {"null handle loop stop", mosquitto_loop_stop(nullptr, true)},
        {"null topic subscribe", mosquitto_subscribe(mosq, &mid, nullptr, 0)},
        {"empty topic subscribe", mosquitto_subscribe(mosq, &mid, "", 0)},
        {"null handle subscribe", mosquitto_subscribe(nullptr, &mid, "t", 0)},
        {"null topic publish", mosquitto_publish(mosq, &mid, nullptr, 0, nullptr, 0, false)},
        {"empty topic publish", mosquitto_publish(mosq, &mid, "", 0, nullptr, 0, false)},
        {"negative length publish", mosquitto_publish(mosq, &mid, "t", -1, nullptr, 0, false)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result, MOSQ_ERR_INVAL) << c.name;
    }
    EXPECT_EQ(mid, -1);
    mosquitto_destroy(mosq);
    mosquitto_destroy(nullptr);
}

// A handle that was never connected refuses subscribe and publish with MOSQ_ERR_NO_CONN and leaves
// mid untouched. Credentials and reconnect delay can still be set beforehand, and the password may
// be null.
TEST(MqttCoreApi, RefusesToQueueWithoutASession)
{
    mosquitto* mosq = mosquitto_new(nullptr, true, nullptr);
    int mid = -1;
    EXPECT_EQ(mosquitto_subscribe(mosq, &mid, "t", 0), MOSQ_ERR_NO_CONN);
    EXPECT_EQ(mosquitto_publish(mosq, &mid, "t", 1, "x", 0, false), MOSQ_ERR_NO_CONN);
    EXPECT_EQ(mid, -1);
    EXPECT_EQ(mosquitto_username_pw_set(mosq, "u", nullptr), MOSQ_ERR_SUCCESS);
    EXPECT_EQ(mosquitto_reconnect_delay_set(mosq, 2, 30, true), MOSQ_ERR_SUCCESS);
    mosquitto_destroy(mosq);
}

// Codes 13 and above, and negative codes, are expected to share the generic unknown-error text.
TEST(MqttCoreApi, ErrorTexts)
{
    const struct
    {
        int code;
        const char* text;
    } cases[] = {
        {0, "No error"},
        {1, "Out of memory"},
        {2, "MQTT protocol error"},
        {3, "Invalid function arguments provided"},
        {4, "The client is not currently connected"},
        {5, "Connection refused"},
        {6, "Message not found"},
        {7, "Connection lost"},
        {8, "TLS error"},
        {9, "Payload too large"},
        {10, "Functionality not supported"},
        {11, "Authentication failed"},
        {12, "Access denied by ACL"},
        {13, "Unknown MQTT error"},
        {14, "Unknown MQTT error"},
        {-1, "Unknown MQTT error"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(mosquitto_strerror(c.code), c.text) << c.code;
    }
}

// Three inits followed by three cleanups must all succeed, so each init is matched by one cleanup.
TEST(MqttCoreApi, LibraryReferenceCountIsBalanced)
{
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(mosquitto_lib_init(), MOSQ_ERR_SUCCESS);
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(mosquitto_lib_cleanup(), MOSQ_ERR_SUCCESS);
    }
}

} // namespace

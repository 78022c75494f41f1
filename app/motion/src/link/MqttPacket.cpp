/*
 * Builds MQTT 3.1.1 packets as byte vectors and splits a receive buffer into events. Each builder
 * puts its variable header and payload into a scratch vector, and frame then prefixes the type
 * byte and the variable-length remaining length. processRxBuffer decodes fixed headers one after
 * another, hands CONNACK, PUBLISH, PUBACK and PINGRESP packets to the sink in order, and erases
 * the bytes it used, so a partial packet waits for the next read. No state is kept between calls;
 * the caller owns the buffer.
 */
#include "link/MqttPacket.h"

#include <algorithm>

namespace MqttPacket {

namespace {

constexpr std::uint8_t kConnect = 0x10;
constexpr std::uint8_t kPublish = 0x30;
constexpr std::uint8_t kPuback = 0x40;
// The low nibble 2 holds the reserved flag bits that MQTT requires in a SUBSCRIBE header.
constexpr std::uint8_t kSubscribe = 0x82;
constexpr std::uint8_t kPingreq = 0xC0;
constexpr std::uint8_t kDisconnect = 0xE0;
// A remaining length uses at most four bytes, so a fourth byte that still has its continuation bit
// set is malformed.
constexpr std::size_t kMaxLengthBytes = 4;

// Big-endian, low 16 bits only: 300 becomes 0x01 0x2C.
void appendU16(Bytes& out, int value)
{
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// The caller must have checked that two bytes are readable at p.
int readU16(const std::uint8_t* p)
{
    return (p[0] << 8) | p[1];
}

Bytes frame(std::uint8_t firstByte, const Bytes& variable)
{
    Bytes packet;
    // The extra five bytes cover the type byte plus a remaining length of up to four bytes.
    packet.reserve(variable.size() + 5);
    packet.push_back(firstByte);
    appendRemainingLength(packet, static_cast<std::uint32_t>(variable.size()));
    packet.insert(packet.end(), variable.begin(), variable.end());
    return packet;
}

enum class LengthStatus
{
    Complete,
    NeedMore,
    Malformed
};

struct FixedHeader
{
    LengthStatus status = LengthStatus::NeedMore;
    std::size_t headerLength = 0;
    std::size_t remainingLength = 0;
};

// Decodes the remaining length that starts at p[1]; `available` counts from p[0].
FixedHeader decodeFixedHeader(const std::uint8_t* p, std::size_t available)
{
    FixedHeader header;
    // Each length byte carries 7 bits, least significant group first, so the multiplier runs 1,
    // 128, 16384, ...; bytes 0xC1 0x02 give 0x41 + 2*128 = 321, with headerLength 3.
    std::size_t multiplier = 1;
    for (std::size_t i = 0; i < kMaxLengthBytes; ++i) {
        // The length bytes run past the data received so far, so the caller waits for more (status
        // stays NeedMore).
        if (1 + i >= available) {
            return header;
        }
        const std::uint8_t byte = p[1 + i];
        header.remainingLength += (byte & 0x7F) * multiplier;
        multiplier <<= 7;
        if ((byte & 0x80) == 0) {
            header.status = LengthStatus::Complete;
            header.headerLength = 2 + i;
            return header;
        }
    }
    // Four bytes all had their continuation bit set.
    header.status = LengthStatus::Malformed;
    return header;
}

// Fills `event` from a PUBLISH; false when the packet is too short to be one.
bool parsePublish(std::uint8_t firstByte, const std::uint8_t* v, std::size_t length, RxEvent& event)
{
    if (length < 2) {
        return false;
    }
    const std::size_t topicLength = static_cast<std::size_t>(readU16(v));
    event.qos = (firstByte >> 1) & 0x03;
    event.retain = (firstByte & 0x01) != 0;
    // Only QoS above 0 carries a packet identifier after the topic: a 5-byte topic at QoS 1 gives
    // a 9-byte header, and the rest is payload.
    const std::size_t headerLength = 2 + topicLength + (event.qos != 0 ? 2 : 0);
    if (length < headerLength) {
        return false;
    }
    event.kind = RxEvent::Kind::Publish;
    event.topic.assign(reinterpret_cast<const char*>(v + 2), topicLength);
    event.mid = event.qos != 0 ? readU16(v + 2 + topicLength) : 0;
    // The payload runs to the end of the packet and may be empty.
    event.payload.assign(v + headerLength, v + length);
    return true;
}

} // namespace

int effectiveKeepalive(int keepalive)
{
    // For example, 0 and 5 both become 60, while 6 stays 6.
    return keepalive > 5 ? keepalive : 60;
}

void appendRemainingLength(Bytes& out, std::uint32_t length)
{
    // The do-while always writes at least one byte, so 0 encodes as a single 0x00; 321 gives 0xC1
    // 0x02.
    do {
        std::uint8_t byte = length & 0x7F;
        length >>= 7;
        if (length > 0) {
            byte |= 0x80;
        }
        out.push_back(byte);
    } while (length > 0);
}

void appendMqttString(Bytes& out, const std::string& text)
{
    // Text longer than the 16-bit length prefix allows is cut to 65535 bytes.
    const std::size_t length = std::min<std::size_t>(text.size(), 65535);
    appendU16(out, static_cast<int>(length));
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
}

Bytes buildConnect(const ConnectOptions& options)
{
    // The password flag is set only together with the username flag.
    const bool sendPassword = options.hasUsername && options.hasPassword;
    // Connect flags: 0x02 is clean session, 0x80 is username present, 0x40 is password present.
    std::uint8_t flags = options.cleanSession ? 0x02 : 0x00;
    if (options.hasUsername) {
        flags |= 0x80;
    }
    if (sendPassword) {
        flags |= 0x40;
    }
    Bytes variable;
    // The protocol name "MQTT" followed by level 4 announces version 3.1.1.
    appendMqttString(variable, "MQTT");
    variable.push_back(0x04);
    variable.push_back(flags);
    appendU16(variable, effectiveKeepalive(options.keepalive));
    appendMqttString(variable, options.clientId);
    if (options.hasUsername) {
        appendMqttString(variable, options.username);
    }
    if (sendPassword) {
        appendMqttString(variable, options.password);
    }
    return frame(kConnect, variable);
}

Bytes buildSubscribe(int mid, const std::string& topic, int qos)
{
    Bytes variable;
    appendU16(variable, mid);
    appendMqttString(variable, topic);
    // The requested QoS is masked to its two bits.
    variable.push_back(static_cast<std::uint8_t>(qos & 0x03));
    return frame(kSubscribe, variable);
}

Bytes buildPublish(const std::string& topic, int mid, const void* payload, int payloadLength,
                   int qos, bool retain)
{
    Bytes variable;
    appendMqttString(variable, topic);
    if (qos > 0) {
        appendU16(variable, mid);
    }
    // A null payload or a length of zero or less gives a PUBLISH with an empty payload.
    if (payload != nullptr && payloadLength > 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(payload);
        variable.insert(variable.end(), bytes, bytes + payloadLength);
    }
    std::uint8_t firstByte = kPublish;
    // Any qos above 0 sets only the QoS 1 bit, so the broker answers with a PUBACK for the
    // identifier written above.
    if (qos > 0) {
        firstByte |= 0x02;
    }
    if (retain) {
        firstByte |= 0x01;
    }
    return frame(firstByte, variable);
}

Bytes buildPuback(int mid)
{
    Bytes variable;
    appendU16(variable, mid);
    return frame(kPuback, variable);
}

Bytes buildPingreq()
{
    return frame(kPingreq, {});
}

Bytes buildDisconnect()
{
    return frame(kDisconnect, {});
}

bool processRxBuffer(Bytes& buffer, RxSink& sink)
{
    // pos counts the bytes of fully dispatched packets; they are erased in one step at the end.
    std::size_t pos = 0;
    bool ok = true;
    // A fixed header needs at least the type byte and one length byte.
    while (buffer.size() - pos >= 2) {
        const std::uint8_t* p = buffer.data() + pos;
        const std::size_t available = buffer.size() - pos;
        const FixedHeader header = decodeFixedHeader(p, available);
        // The loop breaks instead of returning, so packets dispatched before the bad header are
        // still erased.
        if (header.status == LengthStatus::Malformed) {
            ok = false;
            break;
        }
        // Stop until the whole body has arrived; nothing at or after pos is consumed.
        if (header.status == LengthStatus::NeedMore ||
            available - header.headerLength < header.remainingLength) {
            break;
        }
        const std::uint8_t* v = p + header.headerLength;
        const std::size_t length = header.remainingLength;
        // pos moves past the packet before dispatch, so the packet counts as consumed even when it
        // is ignored or too short.
        pos += header.headerLength + length;

        RxEvent event;
        // The packet type is the high nibble: 2 CONNACK, 3 PUBLISH, 4 PUBACK, 13 PINGRESP.
        switch (p[0] >> 4) {
        case 2:
            event.kind = RxEvent::Kind::ConnAck;
            // The return code is the second byte of the CONNACK; a shorter packet counts as code
            // 2.
            event.code = length >= 2 ? v[1] : 2;
            sink.onEvent(event);
            if (event.code != 0) {
                // The function returns before the erase below, so no bytes are removed from the
                // buffer.
                return false;
            }
            break;
        case 3:
            // A PUBLISH too short for its topic and identifier is dropped without an event.
            if (parsePublish(p[0], v, length, event)) {
                sink.onEvent(event);
            }
            break;
        case 4:
            if (length >= 2) {
                event.kind = RxEvent::Kind::PubAck;
                event.mid = readU16(v);
                sink.onEvent(event);
            }
            break;
        case 13:
            event.kind = RxEvent::Kind::PingResp;
            sink.onEvent(event);
            break;
        // Other types, such as SUBACK, are consumed and ignored.
        default:
            break;
        }
    }
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(pos));
    return ok;
}

} // namespace MqttPacket

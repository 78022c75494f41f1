/*
 * Encodes and decodes the robot's payloads: a header of magic bytes, a type byte and a one-byte
 * body length, followed by TLV servo entries holding a channel and a little-endian 16-bit value.
 * It also derives the control and status topics from a robot id and checks ids for use in a topic.
 * Sending takes two steps: encodeSetPwm puts into a frame only the channels whose clamped value
 * differs from the TxCache, and commitFrame copies them into the cache afterwards. Telemetry is
 * accepted either framed or as JSON.
 */
#include "link/RobotProtocol.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cstring>
#include <limits>

namespace RobotProtocol {

namespace {

constexpr char kMagic[4] = {'K', 'V', 'B', '1'};
const std::string kTopicPrefix = "robot/kolvanto/";
const std::string kDefaultId = "kolvanto";

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The body length is a single byte, so one body holds at most 255 bytes.
void writeHeader(std::uint8_t* out, MessageType type, std::uint8_t bodyLength)
{
    std::memcpy(out, kMagic, sizeof kMagic);
    out[4] = type;
    out[5] = bodyLength;
}

void appendServoEntry(std::string& out, int channel, int value)
{
    out.push_back(static_cast<char>(kServoTag));
    out.push_back(static_cast<char>(kServoEntryLength));
    out.push_back(static_cast<char>(channel));
    // The value goes out low byte first; only its low 16 bits are kept.
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

// Walks the TLV body; stops at the first header or value that would run past the end.
void readServoEntries(const std::uint8_t* body, std::size_t length, ServoValues& out)
{
    std::size_t pos = 0;
    while (pos + 2 <= length) {
        const std::uint8_t tag = body[pos];
        const std::uint8_t entryLength = body[pos + 1];
        // A declared entry length that runs past the body ends the walk, and the entries read so
        // far are kept.
        if (pos + 2 + entryLength > length)
            return;
        const std::uint8_t* value = body + pos + 2;
        // Entries with another tag or length are skipped by their length, and a channel number out
        // of range is ignored.
        if (tag == kServoTag && entryLength == kServoEntryLength && value[0] < kChannelCount) {
            // The two bytes are read as a signed 16-bit value, so 0xDC 0x05 gives 1500.
            out.pwm[value[0]] = static_cast<std::int16_t>(value[1] | (value[2] << 8));
            out.valid[value[0]] = true;
        }
        pos += 2 + entryLength;
    }
}

void storeJsonList(const QJsonArray& list, ServoValues& out)
{
    // Elements beyond the channel count are ignored, and a non-numeric element still marks its
    // channel valid with the value 0.
    const int count = std::min<int>(list.size(), kChannelCount);
    for (int i = 0; i < count; ++i) {
        out.pwm[i] = list.at(i).toInt(0);
        out.valid[i] = true;
    }
}

void decodeJsonObject(const QJsonObject& object, ServoValues& out)
{
    // This is the single-channel form {"channel": n, "pos" or "pwm": v}; "pos" wins when both are
    // present.
    if (object.contains("channel") && (object.contains("pos") || object.contains("pwm"))) {
        const int channel = object.value("channel").toInt(-1);
        if (channel < 0 || channel >= kChannelCount)
            return;
        const QJsonValue value = object.contains("pos") ? object.value("pos") : object.value("pwm");
        out.pwm[channel] = value.toInt(0);
        out.valid[channel] = true;
        return;
    }
    const QJsonValue servos = object.value("servos");
    if (servos.isArray())
        storeJsonList(servos.toArray(), out);
}

void decodeJson(const std::uint8_t* data, std::size_t size, ServoValues& out)
{
    // The size must fit the int that QByteArray takes.
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size)),
        &error);
    if (error.error != QJsonParseError::NoError)
        return;
    if (document.isObject())
        decodeJsonObject(document.object(), out);
    else if (document.isArray())
        storeJsonList(document.array(), out);
}

} // namespace

QString robotIdProblem(const QString& id)
{
    // A wildcard in the id would turn the topic into a subscription filter.
    if (id.contains(QLatin1Char('#')) || id.contains(QLatin1Char('+')))
        return QStringLiteral("The robot ID must not contain the MQTT wildcards '#' or '+'.");
    const QList<uint> codePoints = id.toUcs4();
    const bool control = std::any_of(codePoints.begin(), codePoints.end(),
                                     [](uint c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); });
    if (control)
        return QStringLiteral("The robot ID must not contain control characters.");
    const std::size_t topicBytes =
        controlTopic(id.toStdString()).size(); // the longer of the two topics
    // 65535 is the most a 16-bit MQTT string length can hold, and appendMqttString would cut a
    // longer topic.
    if (topicBytes > 65535)
        return QStringLiteral("The robot ID is too long for an MQTT topic.");
    return QString();
}

std::string normalizeRobotId(const std::string& id)
{
    // Example: "robot/kolvanto/arm1/control/" loses the prefix, then the trailing slash, then
    // "/control", which leaves "arm1".
    std::string text = id;
    if (text.compare(0, kTopicPrefix.size(), kTopicPrefix) == 0)
        text.erase(0, kTopicPrefix.size());
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    if (endsWith(text, "/control"))
        text.resize(text.size() - 8);
    else if (endsWith(text, "/status"))
        text.resize(text.size() - 7);
    // An id that is empty once stripped falls back to the default id.
    return text.empty() ? kDefaultId : text;
}

std::string sanitizedId(const std::string& robotId)
{
    return robotId.empty() ? kDefaultId : robotId;
}

std::string controlTopic(const std::string& robotId)
{
    return kTopicPrefix + sanitizedId(robotId) + "/control";
}

std::string statusTopic(const std::string& robotId)
{
    return kTopicPrefix + sanitizedId(robotId) + "/status";
}

std::array<std::uint8_t, kHeaderSize> encodeCommand(MessageType type)
{
    std::array<std::uint8_t, kHeaderSize> bytes{};
    // A command frame is the header alone, with a body length of 0.
    writeHeader(bytes.data(), type, 0);
    return bytes;
}

int clampPwm(int value)
{
    if (value > kMaxPwm)
        return kMaxPwm;
    return value < kMinPwm ? kMinPwm : value;
}

void TxCache::reset()
{
    pwm.fill(0);
    valid.fill(false);
}

EncodeResult encodeSetPwm(const ServoPwmArray& pwm, const ServoValidArray* mask,
                          const TxCache& cache, SetPwmFrame& frame)
{
    // The frame is reset so that no pending flags from an earlier call carry over.
    frame = SetPwmFrame{};
    std::size_t pos = kHeaderSize;
    for (int channel = 0; channel < kChannelCount; ++channel) {
        // A null mask offers every channel.
        if (mask && !(*mask)[channel])
            continue;
        const int value = clampPwm(pwm[channel]);
        // A channel whose clamped value is already in the cache is left out.
        if (cache.valid[channel] && cache.pwm[channel] == value)
            continue;
        // The frame's byte array has a fixed size; an entry that does not fit stops the encoding.
        if (pos + 2 + kServoEntryLength > frame.bytes.size())
            return EncodeResult::EntryOverflow;
        std::uint8_t* entry = frame.bytes.data() + pos;
        entry[0] = kServoTag;
        entry[1] = kServoEntryLength;
        entry[2] = static_cast<std::uint8_t>(channel);
        entry[3] = static_cast<std::uint8_t>(value & 0xFF);
        entry[4] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
        pos += 2 + kServoEntryLength;
        // pendingPwm and pending record what commitFrame will copy into the cache.
        frame.pendingPwm[channel] = value;
        frame.pending[channel] = true;
    }
    // Nothing to send: every channel was masked out or unchanged.
    if (pos == kHeaderSize)
        return EncodeResult::NothingChanged;
    const std::size_t bodyLength = pos - kHeaderSize;
    // The body length must fit the header's single byte.
    if (bodyLength > 255)
        return EncodeResult::BodyTooLong;
    writeHeader(frame.bytes.data(), SetPwm, static_cast<std::uint8_t>(bodyLength));
    frame.size = pos;
    return EncodeResult::Ok;
}

void commitFrame(const SetPwmFrame& frame, TxCache& cache)
{
    // Only the channels in the frame change; a frame that is never committed leaves the cache as
    // it was, so the same values encode again next time.
    for (int channel = 0; channel < kChannelCount; ++channel) {
        if (!frame.pending[channel])
            continue;
        cache.pwm[channel] = frame.pendingPwm[channel];
        cache.valid[channel] = true;
    }
}

std::string encodeTelemetry(const ServoPwmArray& pwm, const ServoValidArray* mask)
{
    // The header bytes are reserved now and filled in once the body length is known.
    std::string out(kHeaderSize, '\0');
    // Unlike encodeSetPwm, this path has no cache and no clamp: every offered channel is written
    // as it stands.
    for (int channel = 0; channel < kChannelCount; ++channel) {
        if (!mask || (*mask)[channel])
            appendServoEntry(out, channel, pwm[channel]);
    }
    writeHeader(reinterpret_cast<std::uint8_t*>(out.data()), Telemetry,
                static_cast<std::uint8_t>(out.size() - kHeaderSize));
    return out;
}

bool ServoValues::any() const
{
    for (bool flag : valid) {
        if (flag)
            return true;
    }
    return false;
}

bool isFramedMessage(const std::uint8_t* data, std::size_t size)
{
    // A frame is accepted only when its size is exactly the header plus the body length byte, so
    // trailing or missing bytes fail the check.
    return data && size >= kHeaderSize && std::memcmp(data, kMagic, sizeof kMagic) == 0 &&
           size == static_cast<std::size_t>(data[5]) + kHeaderSize;
}

bool decodeMessage(const std::uint8_t* data, std::size_t size, Message& out)
{
    out = Message{};
    if (!isFramedMessage(data, size))
        return false;
    out.type = data[4];
    // Entries are read whatever the type byte says.
    readServoEntries(data + kHeaderSize, data[5], out.servos);
    return true;
}

bool decodeTelemetry(const std::uint8_t* data, std::size_t size, ServoValues& out)
{
    out = ServoValues{};
    if (!data || size == 0)
        return false;
    if (isFramedMessage(data, size)) {
        // A body length of 0 or 1 cannot hold an entry, and other message types yield no channels.
        if (data[4] == Telemetry && data[5] > 1)
            readServoEntries(data + kHeaderSize, data[5], out);
        // false when no channel was valid.
        return out.any();
    }
    // Anything that is not a framed message is tried as JSON.
    decodeJson(data, size, out);
    return out.any();
}

} // namespace RobotProtocol

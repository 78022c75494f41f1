#pragma once

// The robot's wire format: KVB1 binary messages, topic names and telemetry decoding.
// Pure functions over byte buffers so that the client, the simulated robot, the tests
// and the fuzzer share one codec.

#include "robot/RobotTypes.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace RobotProtocol {

constexpr int kChannelCount = kServoCount;
constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kSetPwmBufferSize = 128;
constexpr std::uint8_t kServoTag = 3;
constexpr std::uint8_t kServoEntryLength = 3;
constexpr int kMinPwm = 1;
constexpr int kMaxPwm = 270;
// The robot id a new studio uses and the simulated robot answers to, so that the first
// connection works without setting either.
inline constexpr char kDefaultRobotId[] = "01";

enum MessageType : std::uint8_t
{
    Telemetry = 1,
    Stop = 2,
    Center = 3,
    Relax = 5,
    SetPwm = 8,
};

// Topic naming.
// Why a robot id cannot name the robot's topics (an MQTT wildcard, a NUL or another
// control character, more than a topic can hold); empty when it can. A broker drops
// the session of a client that publishes to or subscribes such a topic.
QString robotIdProblem(const QString& id);
std::string normalizeRobotId(const std::string& id);
std::string sanitizedId(const std::string& robotId);
std::string controlTopic(const std::string& robotId);
std::string statusTopic(const std::string& robotId);

// The 6-byte commands: magic, type, empty body.
std::array<std::uint8_t, kHeaderSize> encodeCommand(MessageType type);

int clampPwm(int value);

// What the robot last received per channel; a channel is only re-sent when it differs.
struct TxCache
{
    std::array<int, kChannelCount> pwm{};
    std::array<bool, kChannelCount> valid{};
    void reset();
};

struct SetPwmFrame
{
    std::array<std::uint8_t, kSetPwmBufferSize> bytes{};
    std::size_t size = 0;
    std::array<int, kChannelCount> pendingPwm{};
    std::array<bool, kChannelCount> pending{};
};

enum class EncodeResult
{
    Ok,
    NothingChanged,
    EntryOverflow,
    BodyTooLong,
};

// Encodes the channels selected by mask (all when null) whose clamped value differs from
// the cache. The cache is not touched: commit the frame once it was handed on.
EncodeResult encodeSetPwm(const ServoPwmArray& pwm, const ServoValidArray* mask,
                          const TxCache& cache, SetPwmFrame& frame);
void commitFrame(const SetPwmFrame& frame, TxCache& cache);

// Binary telemetry with one servo entry per valid channel (all when mask is null).
std::string encodeTelemetry(const ServoPwmArray& pwm, const ServoValidArray* mask);

struct ServoValues
{
    ServoPwmArray pwm{};
    ServoValidArray valid{};
    bool any() const;
};

// A well-framed KVB1 message (any type) with the servo entries of its body.
struct Message
{
    std::uint8_t type = 0;
    ServoValues servos;
};

// True when the buffer is framed as a KVB1 message: magic and a length byte that
// matches the buffer size.
bool isFramedMessage(const std::uint8_t* data, std::size_t size);
bool decodeMessage(const std::uint8_t* data, std::size_t size, Message& out);

// Telemetry in any accepted form (binary, or the three JSON forms). True when at least
// one channel was stored.
bool decodeTelemetry(const std::uint8_t* data, std::size_t size, ServoValues& out);

} // namespace RobotProtocol

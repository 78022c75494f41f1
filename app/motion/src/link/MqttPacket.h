#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// MQTT 3.1.1 framing as plain functions: bytes in, bytes or events out. No
// sockets, threads or shared state, so every rule can be checked directly.
namespace MqttPacket {

using Bytes = std::vector<std::uint8_t>;

struct ConnectOptions
{
    std::string clientId;
    bool cleanSession = true;
    bool hasUsername = false;
    bool hasPassword = false;
    std::string username;
    std::string password;
    int keepalive = 60;
};

// The keep-alive actually announced: values of 5 s or less become 60 s.
int effectiveKeepalive(int keepalive);

void appendRemainingLength(Bytes& out, std::uint32_t length);
void appendMqttString(Bytes& out, const std::string& text);

Bytes buildConnect(const ConnectOptions& options);
Bytes buildSubscribe(int mid, const std::string& topic, int qos);
Bytes buildPublish(const std::string& topic, int mid, const void* payload, int payloadLength,
                   int qos, bool retain);
Bytes buildPuback(int mid);
Bytes buildPingreq();
Bytes buildDisconnect();

// One packet taken from the receive buffer that the session must act on.
struct RxEvent
{
    enum class Kind
    {
        ConnAck,
        Publish,
        PubAck,
        PingResp
    };
    Kind kind = Kind::ConnAck;
    int code = 0; // ConnAck: the broker's return code (2 when the packet is too short)
    int mid = 0;  // Publish: identifier (0 for QoS 0); PubAck: the acknowledged identifier
    int qos = 0;
    bool retain = false;
    std::string topic;
    Bytes payload;
};

// Receives the packets found in the buffer, in order. A PUBLISH with QoS > 0
// needs its PUBACK written before the message is delivered; the receiver does
// both. Returning from onEvent continues with the next packet.
class RxSink
{
public:
    virtual ~RxSink() = default;
    virtual void onEvent(const RxEvent& event) = 0;
};

// Dispatches every complete packet at the front of the buffer and removes it;
// an incomplete tail stays for the next read. False ends the session: a length
// field longer than four bytes, or a CONNACK refusing the connection (the rest
// of the buffer is then left undispatched).
bool processRxBuffer(Bytes& buffer, RxSink& sink);

} // namespace MqttPacket

// Feeds arbitrary bytes to the receive-buffer parser in reads of varying size, as
// the network thread would, and checks what a session relies on: only complete
// packets are dispatched, the buffer keeps at most one incomplete packet, and
// every event stays within the bytes that arrived.
#include "link/MqttPacket.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct CheckingSink : MqttPacket::RxSink
{
    std::size_t bytesSeen = 0;

    void onEvent(const MqttPacket::RxEvent& event) override
    {
        const std::size_t carried = event.topic.size() + event.payload.size();
        if (carried > bytesSeen || event.mid < 0 || event.mid > 65535 || event.qos < 0 ||
            event.qos > 3) {
            std::abort();
        }
        if (event.kind == MqttPacket::RxEvent::Kind::ConnAck &&
            (event.code < 0 || event.code > 255)) {
            std::abort();
        }
    }
};

struct CountingSink : MqttPacket::RxSink
{
    int events = 0;
    void onEvent(const MqttPacket::RxEvent&) override { ++events; }
};

// What is left after a successful pass must be one incomplete packet at most.
void checkLeftover(const MqttPacket::Bytes& buffer)
{
    MqttPacket::Bytes copy = buffer;
    CountingSink counter;
    if (!MqttPacket::processRxBuffer(copy, counter) || counter.events != 0 || copy != buffer) {
        std::abort();
    }
    // Fixed header (at most 5 bytes) plus the largest remaining length.
    if (buffer.size() > 5 + 268435455u) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    // The first byte picks the read size, so split packets are explored too.
    const std::size_t readSize = 1 + data[0] % 64;
    MqttPacket::Bytes buffer;
    CheckingSink sink;
    for (std::size_t pos = 1; pos < size; pos += readSize) {
        const std::size_t end = pos + readSize < size ? pos + readSize : size;
        buffer.insert(buffer.end(), data + pos, data + end);
        sink.bytesSeen = end - 1;
        const std::size_t before = buffer.size();
        if (!MqttPacket::processRxBuffer(buffer, sink)) {
            buffer.clear(); // the session ends; a new one starts empty
            continue;
        }
        if (buffer.size() > before) {
            std::abort();
        }
        checkLeftover(buffer);
    }
    return 0;
}

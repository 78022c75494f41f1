// Latency from MqttClient::sendPwm to receipt by the independent paho robot, through a
// private mosquitto broker on loopback. Streams SET_PWM frames at 50 Hz (10 s by default,
// or the seconds given as the first argument) and prints median, p99, max and losses.

#include "MosquittoBroker.h"
#include "RobotPeerProcess.h"
#include "link/MqttClient.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using kolvanto::test::MosquittoBroker;
using kolvanto::test::RobotPeerProcess;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRateHz = 50;

// Send time and channel-16 counter of one frame that the send function reported as sent; the
// counter is what matches a received frame back to it.
struct Sent
{
    std::int64_t atNs;
    int counter;
};

// Steady-clock time, so latencies are not disturbed by wall-clock adjustments.
std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// Pumps Qt events in 5 ms slices with 2 ms sleeps, so that queued signals such as connection
// changes are delivered while waiting; done() is checked once more after the deadline.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!done() && Clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// A moving pose; channel 16 counts frames so that every frame differs from its neighbours.
ServoPwmArray poseAt(int frame)
{
    ServoPwmArray pwm{};
    for (int ch = 0; ch < kServoCount - 1; ++ch)
        pwm[ch] = 135 + static_cast<int>(std::lround(
                            60.0 * std::sin(2.0 * M_PI * (frame / double(kRateHz) + ch / 17.0))));
    // The counter cycles 1..200 and is never 0: frame 199 gives 200, and frame 200 wraps back to
    // 1.
    pwm[16] = 1 + frame % 200;
    return pwm;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    // Nearest rank: with 500 values, p 0.99 gives ceil(495) − 1 = index 494 and p 0.5 gives 249;
    // stream only calls this with a non-empty vector.
    const std::size_t index = static_cast<std::size_t>(std::ceil(p * values.size())) - 1;
    return values[std::min(index, values.size() - 1)];
}

struct Stats
{
    std::size_t sent = 0;
    std::size_t received = 0;
    double first = 0, median = 0, p99 = 0, max = 0;
};

// Sends one frame every 20 ms through send (false: nothing went out) and matches what the
// robot received by the frame counter in channel 16.
Stats stream(RobotPeerProcess& robot, int frames,
             const std::function<bool(const ServoPwmArray&)>& send)
{
    // Frames the peer already holds from an earlier stream are skipped, so the baseline run that
    // follows the client run is matched only against its own frames.
    const std::size_t before = robot.frames().size();
    std::vector<Sent> sent;
    auto next = Clock::now();
    for (int i = 0; i < frames; ++i) {
        // Sleeping until an absolute deadline that advances 20 ms each frame keeps the average at
        // 50 Hz even when one send runs late.
        std::this_thread::sleep_until(next);
        next += std::chrono::microseconds(1000000 / kRateHz);
        const ServoPwmArray pwm = poseAt(i);
        const std::int64_t at = nowNs();
        if (send(pwm))
            sent.push_back({at, pwm[16]});
    }
    // Waits up to 5 s for as many new frames as were sent; any that never arrive are counted as
    // lost.
    robot.waitForFrames(before + sent.size(), std::chrono::seconds(5));
    const auto received = robot.frames();

    std::vector<double> latencyMs;
    std::size_t j = 0;
    for (std::size_t k = before; k < received.size(); ++k) {
        const auto& frame = received[k];
        RobotProtocol::Message message;
        if (!RobotProtocol::decodeMessage(frame.bytes.data(), frame.bytes.size(), message) ||
            !message.servos.valid[16])
            continue;
        // Matching only moves forward: a received counter skips past sent frames that never
        // arrived, and once nothing later in sent matches, the rest of the received frames are
        // ignored.
        while (j < sent.size() && sent[j].counter != message.servos.pwm[16])
            ++j;
        if (j == sent.size())
            break;
        // Peer receive time minus the time taken just before the send; for example, 1 000 500 000
        // ns minus 1 000 000 000 ns is 0.5 ms.
        latencyMs.push_back((frame.monotonicNs - sent[j].atNs) / 1e6);
        ++j;
    }
    Stats stats;
    stats.sent = sent.size();
    stats.received = latencyMs.size();
    if (latencyMs.empty())
        return stats;
    stats.first = latencyMs.front();
    stats.median = percentile(latencyMs, 0.5);
    stats.p99 = percentile(latencyMs, 0.99);
    stats.max = *std::max_element(latencyMs.begin(), latencyMs.end());
    return stats;
}

void print(const char* what, const Stats& s)
{
    std::printf("%s: %zu frames at %d Hz, %zu received, %zu lost\n", what, s.sent, kRateHz,
                s.received, s.sent - s.received);
    std::printf("  latency (ms): median %.3f  p99 %.3f  max %.3f  (first frame %.3f)\n", s.median,
                s.p99, s.max, s.first);
}

} // namespace

int main(int argc, char** argv)
{
    // With SIGPIPE ignored, a write to a closed pipe or socket returns an error instead of ending
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    MosquittoBroker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "broker: %s\n", broker.error().c_str());
        return 1;
    }
    RobotPeerProcess robot(broker.port(), "bench");
    if (!robot.start()) {
        std::fprintf(stderr, "robot peer did not start:\n%s\n", robot.output().c_str());
        return 1;
    }
    MqttClient client;
    client.setRobotId("bench");
    if (!client.connectToBroker("127.0.0.1", broker.port(), "", "", 10) ||
        !waitFor([&] { return client.isConnected(); }, std::chrono::seconds(10))) {
        std::fprintf(stderr, "no connection to the broker\n");
        return 1;
    }

    const std::string topic = client.controlTopic();
    const int frames = seconds * kRateHz;
    int lastSize = 0;
    // lastSize is cleared before each send and set by messageSent; processEvents gives that signal
    // a chance to arrive, so a non-zero size means a frame went out.
    QObject::connect(&client, &MqttClient::messageSent, [&](int bytes) { lastSize = bytes; });
    const Stats viaClient = stream(robot, frames, [&](const ServoPwmArray& pwm) {
        lastSize = 0;
        if (!client.sendPwm(pwm, topic, nullptr))
            std::fprintf(stderr, "sendPwm failed: %s\n", client.lastError().toUtf8().constData());
        QCoreApplication::processEvents();
        return lastSize > 0;
    });
    client.disconnectFromBroker();

    // The same frames from paho to paho through the same broker: the floor this machine sets.
    RobotProtocol::TxCache empty;
    const Stats baseline = stream(robot, frames, [&](const ServoPwmArray& pwm) {
        RobotProtocol::SetPwmFrame frame;
        // Encodes the same pose into a SET_PWM frame and has the peer publish its bytes as hex on
        // the control topic, leaving MqttClient out of the path.
        RobotProtocol::encodeSetPwm(pwm, nullptr, empty, frame);
        robot.command(
            "rawtopic " + topic + " " +
            RobotPeerProcess::hex({frame.bytes.begin(), frame.bytes.begin() + frame.size}));
        return true;
    });

    print("sendPwm -> paho robot", viaClient);
    print("baseline paho -> paho (command written to the peer)", baseline);
    // Only the sendPwm run is judged; the baseline is printed for comparison.
    std::printf("target p99 < 2 ms on loopback (sendPwm): %s\n",
                viaClient.p99 < 2.0 ? "met" : "NOT met");
    return 0;
}

// Publishes SET_PWM-sized frames at 50 Hz for 10 s from one core handle to another
// through a private mosquitto broker on loopback, then prints the delivery latency
// (median, p99, max), the frames lost, and the network thread's CPU use while the
// session sits idle.
#include "link/MqttCore.h"

#include "MosquittoBroker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRateHz = 50;
constexpr int kFrameBytes = 91; // a full 17-channel SET_PWM message
constexpr const char* kTopic = "robot/kolvanto/bench/control";

// State of one client handle, shared between main and that handle's network thread: the flags are
// atomic, and latenciesMs and seen are guarded by mutex.
struct Side
{
    mosquitto* mosq = nullptr;
    std::atomic<bool> connected{false};
    std::atomic<long> threadId{0};
    std::mutex mutex;
    std::vector<double> latenciesMs;
    // One flag per sequence number, sized to the frame count before publishing starts, so
    // duplicate or out-of-range sequence numbers are ignored.
    std::vector<bool> seen;
};

long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

void onConnect(mosquitto* mosq, void* user, int code)
{
    auto* side = static_cast<Side*>(user);
    // Records the thread that runs the callbacks; for the publisher, this is the thread whose CPU
    // time is measured while idle.
    side->threadId = static_cast<long>(::syscall(SYS_gettid));
    if (code == 0) {
        mosquitto_subscribe(mosq, nullptr, kTopic, 0);
        side->connected = true;
    }
}

void onMessage(mosquitto*, void* user, const mosquitto_message* message)
{
    const long long arrived = nowNs();
    auto* side = static_cast<Side*>(user);
    // A payload shorter than 12 bytes cannot hold the 4-byte sequence number and the 8-byte send
    // time.
    if (message->payloadLength < 12) {
        return;
    }
    std::uint32_t seq = 0;
    long long sent = 0;
    // The layout matches the publisher's, with the sequence number at offset 0 and steady-clock
    // nanoseconds at offset 4; memcpy is used because offset 4 is not aligned for a long long.
    std::memcpy(&seq, message->payload, sizeof seq);
    std::memcpy(&sent, static_cast<const char*>(message->payload) + 4, sizeof sent);
    std::lock_guard<std::mutex> guard(side->mutex);
    if (seq < side->seen.size() && !side->seen[seq]) {
        side->seen[seq] = true;
        side->latenciesMs.push_back(static_cast<double>(arrived - sent) / 1e6);
    }
}

bool waitUntil(const std::atomic<bool>& flag)
{
    // Polls every 10 ms for at most 500 tries, about 5 s in all.
    for (int i = 0; i < 500 && !flag; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return flag;
}

// User plus system CPU time of one thread of this process, in clock ticks.
long long threadTicks(long tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The command name in parentheses may itself contain spaces or ')', so fields are read after
    // the last ')'; close + 2 skips it and the space that follows.
    const auto close = line.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    long long utime = 0;
    long long stime = 0;
    // Fields after the command: state is field 3; utime and stime are 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) {
            utime = std::atoll(field.c_str());
        } else if (index == 15) {
            stime = std::atoll(field.c_str());
        }
    }
    return utime + stime;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    // Rounds p × (n − 1) to the nearest index: with 500 values, p 0.99 gives 494.01 + 0.5, so
    // index 494, and p 0.5 gives 249.5 + 0.5 = 250.
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    kolvanto::test::MosquittoBroker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "broker: %s\n", broker.error().c_str());
        return 1;
    }
    mosquitto_lib_init();
    Side subscriber;
    Side publisher;
    const int frames = seconds * kRateHz;
    subscriber.seen.assign(static_cast<std::size_t>(frames), false);
    for (Side* side : {&subscriber, &publisher}) {
        // The Side is passed as user data, which is how onConnect and onMessage find it.
        side->mosq = mosquitto_new(nullptr, true, side);
        mosquitto_connect_callback_set(side->mosq, onConnect);
        mosquitto_connect_async(side->mosq, "127.0.0.1", broker.port(), 60);
        mosquitto_loop_start(side->mosq);
    }
    // Only the subscriber collects latencies, even though onConnect subscribes both handles.
    mosquitto_message_callback_set(subscriber.mosq, onMessage);
    if (!waitUntil(subscriber.connected) || !waitUntil(publisher.connected)) {
        std::fprintf(stderr, "no connection\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // let the SUBSCRIBE land

    // Bytes after the 12-byte header stay 0x03; they only bring the payload up to the full 91
    // bytes.
    std::vector<unsigned char> frame(kFrameBytes, 0x03);
    const auto period = std::chrono::microseconds(1000000 / kRateHz);
    auto next = Clock::now();
    for (std::uint32_t seq = 0; seq < static_cast<std::uint32_t>(frames); ++seq) {
        std::this_thread::sleep_until(next);
        next += period;
        const long long sent = nowNs();
        std::memcpy(frame.data(), &seq, sizeof seq);
        std::memcpy(frame.data() + 4, &sent, sizeof sent);
        // QoS 0 without retain: a dropped frame is not resent, so it shows up as a missing
        // sequence number.
        mosquitto_publish(publisher.mosq, nullptr, kTopic, kFrameBytes, frame.data(), 0, false);
    }
    // A half-second grace lets the last frames arrive before the latencies are copied out under
    // the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    std::vector<double> latencies;
    {
        std::lock_guard<std::mutex> guard(subscriber.mutex);
        latencies = subscriber.latenciesMs;
    }
    std::printf("frames sent %d, received %zu, lost %zu\n", frames, latencies.size(),
                static_cast<std::size_t>(frames) - latencies.size());
    std::printf("latency ms: median %.3f  p99 %.3f  max %.3f\n", percentile(latencies, 0.5),
                percentile(latencies, 0.99),
                latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end()));

    // Samples the publisher's network thread for as many seconds as the stream ran, with nothing
    // published; dividing ticks by _SC_CLK_TCK gives seconds, so 5 ticks at 100 per second is 0.05
    // s.
    const long tid = publisher.threadId;
    const long long ticksBefore = threadTicks(tid);
    const auto idleStart = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - idleStart).count();
    const double cpu = static_cast<double>(threadTicks(tid) - ticksBefore) /
                       static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::printf("idle network thread CPU: %.3f s over %.1f s (%.2f %%)\n", cpu, wall,
                100.0 * cpu / wall);

    for (Side* side : {&subscriber, &publisher}) {
        mosquitto_destroy(side->mosq);
    }
    mosquitto_lib_cleanup();
    return 0;
}

/*
 * Tests the mosquitto_* client calls from link/MqttCore.h against the suite's private broker, raw
 * TCP peers that script or withhold replies, a listener whose accept queue is full, and a silent
 * name server. A Client owns one handle and runs its network loop thread. It records every
 * callback as a timestamped Event under a mutex, and tests wait on those records with waitFor. The
 * tests cover delivery at each QoS, retained messages, packet id sequencing, reconnection pacing
 * and backoff, keep-alive and ping timing, reported failure causes, prompt stopping in every
 * connection phase, and descriptors numbered above 1024.
 */
#include "link/MqttCore.h"

#include "BrokerSuite.h"
#include "PollUntil.h"
#include "RawTcpPeer.h"
#include "SilentNameServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using kolvanto::test::MosquittoBroker;
using kolvanto::test::RawTcpPeer;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

namespace {

// One recorded callback. value holds the connect or disconnect code, or the message id. at is
// stamped when the Event is built, which happens inside the callback on the loop thread.
struct Event
{
    enum Kind
    {
        Connect,
        Disconnect,
        Publish,
        Message
    };
    Event(Kind k, int v) : kind(k), value(v) {}
    Kind kind;
    int value; // code or mid
    std::string topic;
    std::string payload;
    int qos = 0;
    bool retain = false;
    int failure = MOSQ_FAIL_NONE; // Connect: mosquitto_connect_failure in the callback
    Clock::time_point at = Clock::now();
};

// Records every callback of one handle and lets the test wait for a condition.
class Client
{
public:
    // mosquitto_lib_init here is paired with mosquitto_lib_cleanup in the destructor, once per
    // client. The handle keeps this as its user data, and each capture-less lambda casts it back
    // to reach the object.
    explicit Client(const char* id = nullptr)
    {
        mosquitto_lib_init();
        m_mosq = mosquitto_new(id, true, this);
        mosquitto_connect_callback_set(m_mosq, [](mosquitto*, void* self, int code) {
            static_cast<Client*>(self)->onConnect(code);
        });
        mosquitto_disconnect_callback_set(m_mosq, [](mosquitto*, void* self, int code) {
            static_cast<Client*>(self)->record(Event(Event::Disconnect, code));
        });
        mosquitto_publish_callback_set(m_mosq, [](mosquitto*, void* self, int mid) {
            static_cast<Client*>(self)->record(Event(Event::Publish, mid));
        });
        mosquitto_message_callback_set(m_mosq,
                                       [](mosquitto*, void* self, const mosquitto_message* m) {
                                           static_cast<Client*>(self)->onMessage(*m);
                                       });
    }

    ~Client()
    {
        mosquitto_destroy(m_mosq);
        mosquitto_lib_cleanup();
    }

    mosquitto* handle() const { return m_mosq; }

    // Subscribed again after every accepted connection, as clean sessions forget.
    void subscribeOnConnect(std::string topic, int qos)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_subscription = std::move(topic);
        m_subscriptionQos = qos;
    }

    // ASSERT_ in a void function returns only from start itself. Callers that must stop on failure
    // wrap the call in ASSERT_NO_FATAL_FAILURE, as connectPair's callers do.
    void start(int port, int keepalive = 60, const char* host = "127.0.0.1")
    {
        ASSERT_EQ(mosquitto_connect_async(m_mosq, host, port, keepalive), MOSQ_ERR_SUCCESS);
        ASSERT_EQ(mosquitto_loop_start(m_mosq), MOSQ_ERR_SUCCESS);
    }

    // events returns a copy, so callers can iterate over it while the loop thread keeps appending.
    std::vector<Event> events() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_events;
    }

    // count holds no lock of its own. It counts over the copy from events(), matching both kind
    // and value.
    int count(Event::Kind kind, int value) const
    {
        int n = 0;
        for (const Event& e : events()) {
            n += e.kind == kind && e.value == value ? 1 : 0;
        }
        return n;
    }

    std::vector<std::string> payloads() const
    {
        std::vector<std::string> out;
        for (const Event& e : events()) {
            if (e.kind == Event::Message) {
                out.push_back(e.payload);
            }
        }
        return out;
    }

    // Polls as well, since some conditions change outside this client's callbacks.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        while (!done()) {
            if (Clock::now() >= deadline) {
                return false;
            }
            std::unique_lock<std::mutex> lock(m_mutex);
            // The wait wakes on each notification from record() or after 10 ms. done() is then
            // checked again with the lock released, because done usually calls events(), which
            // takes the same mutex.
            m_changed.wait_for(lock, std::chrono::milliseconds(10));
        }
        return true;
    }

    bool waitForCount(Event::Kind kind, int value, int n, std::chrono::milliseconds timeout)
    {
        return waitFor([&] { return count(kind, value) >= n; }, timeout);
    }

    // The hook runs on the loop thread before the message is recorded. While it runs, the loop
    // handles nothing else.
    std::function<void(const mosquitto_message&)> onMessageHook;

private:
    // The notification is sent after the lock is released, so woken waiters can take the mutex at
    // once.
    void record(Event e)
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_events.push_back(std::move(e));
        }
        m_changed.notify_all();
    }

    // The subscription is copied under the lock and requested outside it, and only on an accepted
    // connection (code 0). The Connect event is recorded after the subscribe call, so a waiter
    // that sees code 0 knows the request was already made.
    void onConnect(int code)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const std::string topic = m_subscription;
        const int qos = m_subscriptionQos;
        lock.unlock();
        if (code == 0 && !topic.empty()) {
            mosquitto_subscribe(m_mosq, nullptr, topic.c_str(), qos);
        }
        Event e(Event::Connect, code);
        e.failure = mosquitto_connect_failure(m_mosq);
        record(std::move(e));
    }

    void onMessage(const mosquitto_message& m)
    {
        if (onMessageHook) {
            onMessageHook(m);
        }
        Event e(Event::Message, m.mid);
        e.topic = m.topic;
        // An empty message may arrive with a null payload, so payload stays empty instead of being
        // built from a null pointer.
        if (m.payload != nullptr) {
            e.payload.assign(static_cast<const char*>(m.payload),
                             static_cast<std::size_t>(m.payloadLength));
        }
        e.qos = m.qos;
        e.retain = m.retain;
        record(std::move(e));
    }

    mosquitto* m_mosq = nullptr;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
    std::string m_subscription;
    int m_subscriptionQos = 0;
};

constexpr auto kSettle = std::chrono::seconds(5);

// publishText returns mosquitto_publish's result code. The packet id is written to mid only when
// mid is not null.
int publishText(Client& client, const std::string& topic, const std::string& text, int qos = 0,
                bool retain = false, int* mid = nullptr)
{
    return mosquitto_publish(client.handle(), mid, topic.c_str(), static_cast<int>(text.size()),
                             text.data(), qos, retain);
}

// Publishes until the subscriber has seen one message, so that its subscription is in place.
bool primeSubscription(Client& publisher, Client& subscriber, const std::string& topic)
{
    const int before = static_cast<int>(subscriber.payloads().size());
    // The loop makes up to 50 tries of 100 ms each, about 5 s. The "prime" payloads stay in the
    // subscriber's log, which is why later checks filter by prefix.
    for (int attempt = 0; attempt < 50; ++attempt) {
        publishText(publisher, topic, "prime");
        if (subscriber.waitFor(
                [&] { return static_cast<int>(subscriber.payloads().size()) > before; },
                std::chrono::milliseconds(100))) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> numbered(const std::string& prefix, int n)
{
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        out.push_back(prefix + std::to_string(i));
    }
    return out;
}

std::vector<std::string> withPrefix(const std::vector<std::string>& all, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& s : all) {
        // rfind with position 0 only matches at the start, so this is a starts-with test.
        if (s.rfind(prefix, 0) == 0) {
            out.push_back(s);
        }
    }
    return out;
}

// Publishes 50 numbered messages and waits until the subscriber holds as many.
std::vector<std::string> streamNumbered(Client& publisher, Client& subscriber,
                                        const std::string& topic, const std::string& prefix)
{
    const auto sent = numbered(prefix, 50);
    for (const std::string& p : sent) {
        EXPECT_EQ(publishText(publisher, topic, p), MOSQ_ERR_SUCCESS);
    }
    // The wait's result is ignored. Callers compare what arrived with the returned list
    // themselves.
    subscriber.waitFor(
        [&] { return withPrefix(subscriber.payloads(), prefix).size() >= sent.size(); }, kSettle);
    return sent;
}

class MqttCoreBroker : public kolvanto::test::BrokerSuite<>
{
protected:
    // The suite's broker is started once, with the user name and password that its auth listener
    // (authPort) checks. port() is used without credentials.
    static void SetUpTestSuite() { startBroker({"robot", "right-password"}); }

    // Both connected, and the subscription proven by a message that got through.
    static void connectPair(Client& subscriber, Client& publisher, const std::string& filter,
                            int qos, const std::string& primeTopic)
    {
        subscriber.subscribeOnConnect(filter, qos);
        subscriber.start(broker->port());
        publisher.start(broker->port());
        ASSERT_TRUE(subscriber.waitForCount(Event::Connect, 0, 1, kSettle));
        ASSERT_TRUE(publisher.waitForCount(Event::Connect, 0, 1, kSettle));
        ASSERT_TRUE(primeSubscription(publisher, subscriber, primeTopic));
    }
};

TEST_F(MqttCoreBroker, RoundTripAtEachQos)
{
    Client subscriber("rt-sub");
    Client publisher("rt-pub");
    ASSERT_NO_FATAL_FAILURE(connectPair(subscriber, publisher, "kv/rt/#", 1, "kv/rt/prime"));

    // The binary payload holds a NUL and 0xFF, so its length must come from its size, not from a
    // terminator. The empty payload exercises the null-payload path in onMessage.
    const struct
    {
        const char* topic;
        std::string payload;
        int qos;
    } cases[] = {
        {"kv/rt/a", "qos0", 0},
        {"kv/rt/b", "qos1", 1},
        {"kv/rt/c", std::string("\0\x01\xFF binary", 10), 0},
        {"kv/rt/d", std::string(1000, 'L'), 1},
        {"kv/rt/e", "", 0},
    };
    for (const auto& c : cases) {
        int mid = 0;
        ASSERT_EQ(publishText(publisher, c.topic, c.payload, c.qos, false, &mid), MOSQ_ERR_SUCCESS);
        // QoS 0 is reported once written, QoS 1 once the broker acknowledged it.
        EXPECT_TRUE(publisher.waitForCount(Event::Publish, mid, 1, kSettle)) << c.topic;
        const bool got = subscriber.waitFor(
            [&] {
                for (const Event& e : subscriber.events()) {
                    if (e.kind == Event::Message && e.topic == c.topic) {
                        return true;
                    }
                }
                return false;
            },
            kSettle);
        ASSERT_TRUE(got) << c.topic;
        for (const Event& e : subscriber.events()) {
            if (e.kind == Event::Message && e.topic == c.topic) {
                EXPECT_EQ(e.payload, c.payload) << c.topic;
                EXPECT_EQ(e.qos, c.qos) << c.topic;
                // Only QoS 1 deliveries carry a nonzero message id. QoS 0 messages arrive with id
                // 0.
                EXPECT_EQ(e.value != 0, c.qos > 0) << c.topic;
                EXPECT_FALSE(e.retain) << c.topic;
            }
        }
    }
}

TEST_F(MqttCoreBroker, RetainedMessageReachesALaterSubscriber)
{
    Client publisher("ret-pub");
    publisher.start(broker->port());
    ASSERT_TRUE(publisher.waitForCount(Event::Connect, 0, 1, kSettle));
    int mid = 0;
    ASSERT_EQ(publishText(publisher, "kv/retained", "kept", 0, true, &mid), MOSQ_ERR_SUCCESS);
    ASSERT_TRUE(publisher.waitForCount(Event::Publish, mid, 1, kSettle));

    Client late("ret-sub");
    late.subscribeOnConnect("kv/retained", 0);
    late.start(broker->port());
    ASSERT_TRUE(late.waitFor([&] { return !late.payloads().empty(); }, kSettle));
    const Event e = late.events().back();
    EXPECT_EQ(e.payload, "kept");
    EXPECT_TRUE(e.retain);
    publishText(publisher, "kv/retained", "", 0, true); // clears it for later runs
}

TEST_F(MqttCoreBroker, IdentifiersAdvanceWrapAndNeverReportSubscriptions)
{
    Client client("mid");
    client.start(broker->port());
    ASSERT_TRUE(client.waitForCount(Event::Connect, 0, 1, kSettle));
    int subscribeMid = 0;
    ASSERT_EQ(mosquitto_subscribe(client.handle(), &subscribeMid, "kv/mid", 0), MOSQ_ERR_SUCCESS);
    // A fresh session's first packet id is 1, and the subscribe takes it.
    EXPECT_EQ(subscribeMid, 1);
    int previous = subscribeMid;
    int wraps = 0;
    // The 65536 publishes get ids 2 through 65535 (65534 publishes), then wrap past 0 to 1 and 2.
    // So id 1 is reported once, by the wrapped publish rather than by the subscribe, and id 2 is
    // reported twice.
    for (int i = 0; i < 65536; ++i) {
        int mid = 0;
        ASSERT_EQ(publishText(client, "kv/mid", "x", 0, false, &mid), MOSQ_ERR_SUCCESS);
        const int expected = previous == 65535 ? 1 : previous + 1;
        ASSERT_EQ(mid, expected);
        wraps += mid == 1 ? 1 : 0;
        previous = mid;
    }
    EXPECT_EQ(wraps, 1);
    const auto reported = [&] {
        int n = 0;
        for (const Event& e : client.events()) {
            n += e.kind == Event::Publish ? 1 : 0;
        }
        return n;
    };
    // Every publish is reported once written; the subscribe never is.
    ASSERT_TRUE(client.waitFor([&] { return reported() >= 65536; }, std::chrono::seconds(30)));
    EXPECT_EQ(reported(), 65536);
    EXPECT_EQ(client.count(Event::Publish, subscribeMid), 1);
    EXPECT_EQ(client.count(Event::Publish, 2), 2);
}

TEST_F(MqttCoreBroker, BrokerRestartMidStreamRecoversEverything)
{
    Client subscriber("rs-sub");
    Client publisher("rs-pub");
    ASSERT_NO_FATAL_FAILURE(connectPair(subscriber, publisher, "kv/restart", 0, "kv/restart"));

    const auto before = streamNumbered(publisher, subscriber, "kv/restart", "before-");

    broker->kill();
    // kill ends both sessions, and each client must report a disconnection with code 0.
    ASSERT_TRUE(publisher.waitForCount(Event::Disconnect, 0, 1, kSettle));
    ASSERT_TRUE(subscriber.waitForCount(Event::Disconnect, 0, 1, kSettle));
    // While the broker is away every publish says so instead of vanishing.
    ASSERT_TRUE(publisher.waitFor(
        [&] { return publishText(publisher, "kv/restart", "lost") == MOSQ_ERR_NO_CONN; }, kSettle));
    // The 1.2 s pause lets at least one reconnect attempt be refused before the broker returns.
    // The refusal count checked below depends on that.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    ASSERT_TRUE(broker->start()) << broker->error();

    ASSERT_TRUE(publisher.waitForCount(Event::Connect, 0, 2, kSettle));
    ASSERT_TRUE(subscriber.waitForCount(Event::Connect, 0, 2, kSettle));
    // After reconnection the subscriber subscribes again in onConnect, and priming proves the
    // subscription is live before the second stream starts.
    ASSERT_TRUE(primeSubscription(publisher, subscriber, "kv/restart"));
    const auto after = streamNumbered(publisher, subscriber, "kv/restart", "after-");
    EXPECT_EQ(withPrefix(subscriber.payloads(), "after-"), after);
    EXPECT_EQ(withPrefix(subscriber.payloads(), "before-"), before);
    EXPECT_TRUE(withPrefix(subscriber.payloads(), "lost").empty());

    // Every session start and end was reported, alternating, with refusals only in between.
    for (const Client* c : {&publisher, &subscriber}) {
        std::vector<int> sessions; // +1 accepted, -1 ended
        for (const Event& e : c->events()) {
            if (e.kind == Event::Connect && e.value == 0) {
                sessions.push_back(1);
            } else if (e.kind == Event::Disconnect) {
                sessions.push_back(-1);
            } else if (e.kind == Event::Connect) {
                EXPECT_EQ(e.value, MOSQ_ERR_CONN_REFUSED);
            }
        }
        EXPECT_EQ(sessions, (std::vector<int>{1, -1, 1}));
        EXPECT_GE(c->count(Event::Connect, MOSQ_ERR_CONN_REFUSED), 1);
    }
}

// Each case checks only the first recorded event. It must be a Connect whose code is 0 when
// accepted and 5 when refused.
TEST_F(MqttCoreBroker, CredentialsDecideAcceptance)
{
    const struct
    {
        const char* name;
        const char* user;
        const char* password;
        int expected;
    } cases[] = {
        {"right credentials", "robot", "right-password", 0},
        {"wrong password", "robot", "wrong", 5},
        {"no credentials", nullptr, nullptr, 5},
    };
    for (const auto& c : cases) {
        Client client;
        mosquitto_username_pw_set(client.handle(), c.user, c.password);
        client.start(broker->authPort());
        ASSERT_TRUE(client.waitFor([&] { return !client.events().empty(); }, kSettle)) << c.name;
        EXPECT_EQ(client.events().front().kind, Event::Connect) << c.name;
        EXPECT_EQ(client.events().front().value, c.expected) << c.name;
    }
}

// Both faults produce code 5 about once a second, with no session in between.
void expectAboutOneAttemptPerSecond(Client& client, const std::function<int()>& attempts)
{
    const auto start = Clock::now();
    ASSERT_TRUE(client.waitForCount(Event::Connect, MOSQ_ERR_CONN_REFUSED, 1, kSettle));
    // The sleep runs until 3.2 s after the function began, including the wait for the first
    // refusal.
    std::this_thread::sleep_for(std::chrono::milliseconds(3200) - (Clock::now() - start));
    // Attempts at about 0, 1, 2 and 3 s; a tight loop would make hundreds.
    const int refusals = client.count(Event::Connect, MOSQ_ERR_CONN_REFUSED);
    EXPECT_GE(refusals, 3);
    EXPECT_LE(refusals, 5);
    if (attempts) {
        // The broker's log may trail its CONNACK by a moment.
        client.waitFor([&] { return attempts() >= refusals; }, std::chrono::seconds(1));
        EXPECT_GE(attempts(), refusals);
        // The broker may have logged one more attempt whose refusal the client has not reported
        // yet, hence the upper bound of refusals + 1.
        EXPECT_LE(attempts(), refusals + 1);
    }
    EXPECT_EQ(client.count(Event::Connect, 0), 0);
    EXPECT_EQ(client.count(Event::Disconnect, 0), 0);
    const auto events = client.events();
    for (std::size_t i = 1; i < events.size(); ++i) {
        // Every pair of consecutive events, of any kind, must be at least 0.9 s apart.
        EXPECT_GE(events[i].at - events[i - 1].at, std::chrono::milliseconds(900));
    }
}

TEST_F(MqttCoreBroker, RefusingBrokerIsRetriedAboutOnceASecond)
{
    Client client;
    mosquitto_username_pw_set(client.handle(), "robot", "wrong");
    client.start(broker->authPort());
    // The broker's own log counts the connections it saw on that listener.
    const std::string marker = "on port " + std::to_string(broker->authPort()) + ".";
    // brokerSaw counts the occurrences of marker in the broker's current log.
    const auto brokerSaw = [&] {
        const std::string log = broker->log();
        int n = 0;
        for (auto pos = log.find(marker); pos != std::string::npos;
             pos = log.find(marker, pos + 1)) {
            ++n;
        }
        return n;
    };
    const int earlier = brokerSaw();
    expectAboutOneAttemptPerSecond(client, [&] { return brokerSaw() - earlier; });
}

TEST(MqttCoreNoBroker, NothingListeningReportsCode5AboutOnceASecond)
{
    const int port = kolvanto::test::freeLoopbackPort();
    ASSERT_GT(port, 0);
    Client client;
    client.start(port);
    expectAboutOneAttemptPerSecond(client, nullptr);
}

// A name under .invalid cannot resolve, so the attempt ends with code 5.
TEST(MqttCoreNoBroker, UnresolvableHostReportsCode5)
{
    Client client;
    client.start(1883, 60, "no-such-host.invalid");
    ASSERT_TRUE(client.waitForCount(Event::Connect, MOSQ_ERR_CONN_REFUSED, 1, kSettle));
}

// The CONNECT packet a raw peer received first, split into its fields.
struct ReceivedConnect
{
    int keepalive = -1;
    std::string clientId;
};

// These offsets hold only when the remaining length fits in one byte, as the layout comment
// assumes. Input shorter than 14 bytes, or not starting with 0x10, yields keepalive -1 and an
// empty id. For example, keep-alive bytes 0x02 0x58 give 600.
ReceivedConnect parseConnect(const Bytes& bytes)
{
    ReceivedConnect c;
    // 10 len 00 04 M Q T T 04 flags ka(2) idlen(2) id  (lengths below 128 here)
    if (bytes.size() < 14 || bytes[0] != 0x10) {
        return c;
    }
    c.keepalive = (bytes[10] << 8) | bytes[11];
    const std::size_t idLength = static_cast<std::size_t>((bytes[12] << 8) | bytes[13]);
    // The id is taken only when all of its bytes have arrived, so a partial packet leaves clientId
    // empty.
    if (bytes.size() >= 14 + idLength) {
        c.clientId.assign(bytes.begin() + 14, bytes.begin() + 14 + static_cast<long>(idLength));
    }
    return c;
}

TEST(MqttCorePeer, KeepaliveOnTheWire)
{
    const struct
    {
        int given;
        int wire;
    } cases[] = {{0, 60}, {-4, 60}, {5, 60}, {6, 6}, {60, 60}, {600, 600}};
    for (const auto& c : cases) {
        RawTcpPeer silent;
        ASSERT_TRUE(silent.isListening());
        Client client("ka");
        client.start(silent.port(), c.given);
        ASSERT_TRUE(client.waitFor([&] { return silent.received().size() >= 14; }, kSettle))
            << c.given;
        EXPECT_EQ(parseConnect(silent.received()).keepalive, c.wire) << c.given;
    }
}

TEST(MqttCorePeer, GeneratedClientIdsNameTheProcessAndCount)
{
    std::vector<std::string> ids;
    for (int i = 0; i < 2; ++i) {
        RawTcpPeer silent;
        // Both a null id and an empty id must be replaced by a generated one.
        Client client(i == 0 ? nullptr : "");
        client.start(silent.port());
        ASSERT_TRUE(client.waitFor(
            [&] { return !parseConnect(silent.received()).clientId.empty(); }, kSettle));
        ids.push_back(parseConnect(silent.received()).clientId);
    }
    // Generated ids have the form kolvanto-<pid>-<n>, and the later client's n must be the larger.
    const std::string prefix = "kolvanto-" + std::to_string(::getpid()) + "-";
    for (const std::string& id : ids) {
        ASSERT_EQ(id.rfind(prefix, 0), 0u) << id;
    }
    const long first = std::stol(ids[0].substr(prefix.size()));
    const long second = std::stol(ids[1].substr(prefix.size()));
    EXPECT_GT(second, first);
}

TEST(MqttCorePeer, WhileAwaitingConnackNothingIsQueuedAndADisconnectReportsNothing)
{
    RawTcpPeer silent;
    Client client("silent");
    client.start(silent.port());
    ASSERT_TRUE(client.waitFor([&] { return silent.received().size() >= 14; }, kSettle));
    const std::size_t connectSize = silent.received().size();
    // With no CONNACK yet, publishing and subscribing are refused with MOSQ_ERR_NO_CONN instead of
    // being queued.
    EXPECT_EQ(publishText(client, "t", "x"), MOSQ_ERR_NO_CONN);
    EXPECT_EQ(mosquitto_subscribe(client.handle(), nullptr, "t", 0), MOSQ_ERR_NO_CONN);

    ASSERT_EQ(mosquitto_disconnect(client.handle()), MOSQ_ERR_SUCCESS);
    EXPECT_TRUE(client.waitFor([&] { return silent.closedCount() == 1; }, kSettle));
    EXPECT_EQ(silent.received().size(), connectSize); // no DISCONNECT for a session never accepted
    EXPECT_EQ(silent.acceptedCount(), 1);
    EXPECT_TRUE(client.events().empty());
}

// A peer that takes the connection and never answers CONNECT gets as long as a ping's
// answer (half the keep-alive of 6 s here), then the attempt fails with its cause and the
// usual second passes before the next one.
TEST(MqttCorePeer, SilentPeerFailsTheAttemptAfterTheAnswerTimeAndIsRetriedASecondLater)
{
    RawTcpPeer silent;
    Client client("silent");
    client.start(silent.port(), 6); // once accepted, pings would be due every 3 s
    ASSERT_TRUE(client.waitFor([&] { return silent.received().size() >= 14; }, kSettle));
    const Bytes connect = silent.received();

    // 15 s covers two 3 s answer waits plus the 1 s pause between attempts.
    ASSERT_TRUE(client.waitForCount(Event::Connect, MOSQ_ERR_CONN_REFUSED, 2, 15s));
    const auto events = client.events();
    ASSERT_GE(events.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(events[i].kind, Event::Connect);
        EXPECT_EQ(events[i].failure, MOSQ_FAIL_NO_CONNACK);
    }
    // 3 s unanswered, a pause of 1 s, 3 s unanswered again.
    EXPECT_GE(events[1].at - events[0].at, 3900ms);
    EXPECT_LT(events[1].at - events[0].at, 6s);
    EXPECT_TRUE(client.waitFor([&] { return silent.closedCount() >= 2; }, kSettle));
    // Within that time the peer sees the two failed attempts and at most one more.
    EXPECT_LE(silent.acceptedCount(), 3);

    // Each attempt carried its CONNECT and nothing else: no ping, no DISCONNECT.
    const Bytes received = silent.received();
    // The received bytes must be whole repeats of the first CONNECT, one per accepted attempt.
    ASSERT_EQ(received.size() % connect.size(), 0u);
    for (std::size_t at = 0; at < received.size(); at += connect.size()) {
        EXPECT_TRUE(
            std::equal(connect.begin(), connect.end(), received.begin() + static_cast<long>(at)))
            << "at byte " << at;
    }
    EXPECT_EQ(client.count(Event::Connect, 0), 0);
    EXPECT_EQ(client.count(Event::Disconnect, 0), 0);
}

TEST(MqttCorePeer, GarbageFromThePeerEndsTheAttemptWithoutASession)
{
    const struct
    {
        const char* name;
        Bytes reply;
        // peerCloses says whether the peer closes after sending its reply. If it does not, the
        // client must end the attempt on its own.
        bool peerCloses;
    } cases[] = {
        {"malformed length", {0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, false},
        {"text then close",
         Bytes{'H', 'T', 'T', 'P', '/', '1', '.', '1', ' ', '4', '0', '0', '\r', '\n'}, true},
        {"truncated connack then close", {0x20, 0x02, 0x00}, true},
        {"short connack", {0x20, 0x00}, false},
    };
    for (const auto& c : cases) {
        RawTcpPeer peer(c.reply, c.peerCloses);
        Client client;
        client.start(peer.port());
        ASSERT_TRUE(client.waitFor([&] { return peer.closedCount() >= 1; }, kSettle)) << c.name;
        // The 2.2 s pause leaves room for about two more attempts at the usual one-second pace,
        // which the bounds of 2 to 4 accepts check.
        std::this_thread::sleep_for(std::chrono::milliseconds(2200));
        // No session was ever accepted, and the peer is not hammered.
        EXPECT_EQ(client.count(Event::Connect, 0), 0) << c.name;
        EXPECT_EQ(client.count(Event::Disconnect, 0), 0) << c.name;
        EXPECT_GE(peer.acceptedCount(), 2) << c.name;
        EXPECT_LE(peer.acceptedCount(), 4) << c.name;
    }
}

TEST(MqttCorePeer, QosOnePublishIsAcknowledgedBeforeDelivery)
{
    const Bytes script{0x20, 0x02, 0x00, 0x00,                            // CONNACK
                       0x32, 0x07, 0x00, 0x01, 't', 0x01, 0x02, 'h', 'i', // PUBLISH QoS 1
                       0x30, 0x05, 0x00, 0x01, 'u', 'y',  'o'};           // PUBLISH QoS 0
    RawTcpPeer peer(script);
    Client client("qos1");
    std::vector<bool> ackedFirst;
    // The hook runs inside the message callback on the loop thread and polls for up to 1 s.
    // ackedFirst is true only if the PUBACK was already sent before the message was handed over.
    client.onMessageHook = [&](const mosquitto_message&) {
        // The PUBACK is on the wire already; give the peer's reader a moment to see it.
        const Bytes puback{0x40, 0x02, 0x01, 0x02};
        bool seen = false;
        for (int i = 0; i < 100 && !seen; ++i) {
            const Bytes got = peer.received();
            seen = std::search(got.begin(), got.end(), puback.begin(), puback.end()) != got.end();
            if (!seen) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        ackedFirst.push_back(seen);
    };
    client.start(peer.port());
    ASSERT_TRUE(client.waitFor([&] { return client.payloads().size() == 2; }, kSettle));
    mosquitto_disconnect(client.handle());
    ASSERT_TRUE(client.waitForCount(Event::Disconnect, 0, 1, kSettle));
    const auto events = client.events();
    // The four events are the Connect, the two messages and the Disconnect.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1].topic, "t");
    EXPECT_EQ(events[1].payload, "hi");
    EXPECT_EQ(events[1].value, 0x0102);
    EXPECT_EQ(events[1].qos, 1);
    EXPECT_EQ(events[2].topic, "u");
    EXPECT_EQ(events[2].value, 0);
    // Both messages, including the QoS 0 one, must find the PUBACK already on the wire, since it
    // is sent before the first message is handed over.
    EXPECT_EQ(ackedFirst, (std::vector<bool>{true, true}));
    // Only one PUBACK: the QoS 0 message needs none. The session ends with DISCONNECT.
    const Bytes tail{0x40, 0x02, 0x01, 0x02, 0xE0, 0x00};
    const auto endsWithTail = [&] {
        const Bytes got = peer.received();
        return got.size() >= tail.size() &&
               std::equal(tail.begin(), tail.end(), got.end() - static_cast<long>(tail.size()));
    };
    EXPECT_TRUE(client.waitFor(endsWithTail, kSettle));
}

// countPings counts PINGREQ pairs (0xC0 0x00) anywhere in the stream. The scan stops one byte
// short of the end, so bytes[i + 1] stays in range.
int countPings(const Bytes& bytes)
{
    int n = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        n += bytes[i] == 0xC0 && bytes[i + 1] == 0x00 ? 1 : 0;
    }
    return n;
}

TEST(MqttCorePeer, PingsStartWithTheAcceptedSessionAtHalfTheKeepalive)
{
    RawTcpPeer peer({0x20, 0x02, 0x00, 0x00}); // accepts, then never answers again
    Client client("ping");
    client.start(peer.port(), 6); // one PINGREQ every 3 s
    ASSERT_TRUE(client.waitForCount(Event::Connect, 0, 1, kSettle));
    const auto accepted = Clock::now();
    // At 2.5 s no ping has been sent yet. At 3.7 s exactly one has, sent at half of the 6 s
    // keep-alive.
    std::this_thread::sleep_until(accepted + std::chrono::milliseconds(2500));
    EXPECT_EQ(countPings(peer.received()), 0);
    std::this_thread::sleep_until(accepted + std::chrono::milliseconds(3700));
    EXPECT_EQ(countPings(peer.received()), 1);
    // The ping has half the keep-alive to be answered; it is not overdue yet.
    EXPECT_EQ(client.count(Event::Disconnect, 0), 0);
}

// A listener whose accept queue is full: further connects hang in the handshake.
class BlackHoleListener
{
public:
    BlackHoleListener()
    {
        // The listener uses backlog 0 and four nonblocking connects that are never accepted, which
        // fills the accept queue so a later connect's handshake stalls. The 50 ms pause lets the
        // fillers' handshakes finish first.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 0);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        // The socket is bound to port 0, so the kernel picks a port, and getsockname reads it back
        // into address.
        m_port = ntohs(address.sin_port);
        for (int i = 0; i < 4; ++i) {
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(c, reinterpret_cast<sockaddr*>(&address), sizeof address);
            m_fillers.push_back(c);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~BlackHoleListener()
    {
        for (int c : m_fillers) {
            ::close(c);
        }
        ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
    std::vector<int> m_fillers;
};

enum class Stop
{
    Disconnect,
    LoopStop,
    Destroy
};
// The enumerators' order must match phaseNames, which is indexed by enumerator value.
enum class Phase
{
    TcpHandshake,
    AwaitingConnack,
    Session,
    ReconnectWait
};

// Brings a fresh client into the phase; the objects it needs stay alive in `keep`.
struct PhaseSetup
{
    std::unique_ptr<BlackHoleListener> blackHole;
    std::unique_ptr<RawTcpPeer> silent;
};

// Stops the loop from inside its own callbacks, as a receiver that gives up might.
struct SelfStopping
{
    std::atomic<bool> stopOnConnect{true};
    std::atomic<int> connects{0};
    std::atomic<int> disconnects{0};

    // Only accepted connects are counted. The loop is stopped with force false from its own
    // thread.
    static void onConnect(mosquitto* mosq, void* self, int code)
    {
        auto* s = static_cast<SelfStopping*>(self);
        s->connects += code == 0 ? 1 : 0;
        if (s->stopOnConnect) {
            mosquitto_loop_stop(mosq, false);
        }
    }
    // Every disconnection is counted and stops the loop. In the second half of the test this races
    // with the caller's own mosquitto_loop_stop.
    static void onDisconnect(mosquitto* mosq, void* self, int)
    {
        ++static_cast<SelfStopping*>(self)->disconnects;
        mosquitto_loop_stop(mosq, false);
    }
};

TEST_F(MqttCoreBroker, StopFromInsideACallbackNeitherJoinsItselfNorDeadlocks)
{
    SelfStopping state;
    mosquitto* mosq = mosquitto_new("self-stop", true, &state);
    mosquitto_connect_callback_set(mosq, &SelfStopping::onConnect);
    mosquitto_disconnect_callback_set(mosq, &SelfStopping::onDisconnect);
    ASSERT_EQ(mosquitto_connect_async(mosq, "127.0.0.1", broker->port(), 60), MOSQ_ERR_SUCCESS);

    // Stopped from the connect callback: the session still ends properly.
    ASSERT_EQ(mosquitto_loop_start(mosq), MOSQ_ERR_SUCCESS);
    // Even though the loop was stopped from the connect callback, the session's end is reported
    // exactly once.
    ASSERT_TRUE(kolvanto::test::pollUntil([&] { return state.disconnects == 1; }, kSettle));
    EXPECT_EQ(state.connects, 1);

    // Stopped by the caller while the disconnect callback stops it too.
    state.stopOnConnect = false;
    ASSERT_EQ(mosquitto_connect_async(mosq, "127.0.0.1", broker->port(), 60), MOSQ_ERR_SUCCESS);
    ASSERT_EQ(mosquitto_loop_start(mosq), MOSQ_ERR_SUCCESS);
    ASSERT_TRUE(kolvanto::test::pollUntil([&] { return state.connects == 2; }, kSettle));
    const auto begin = Clock::now();
    // The test thread calls loop_stop with force true while onDisconnect calls it from the loop
    // thread. The call must return in under 100 ms, with the second disconnection already counted.
    EXPECT_EQ(mosquitto_loop_stop(mosq, true), MOSQ_ERR_SUCCESS);
    EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(100));
    EXPECT_EQ(state.disconnects, 2);
    mosquitto_destroy(mosq);
}

// Destroy resets the unique_ptr, so callers must check client before using it afterwards.
void stopClient(std::unique_ptr<Client>& client, Stop stop)
{
    switch (stop) {
    case Stop::Disconnect:
        mosquitto_disconnect(client->handle());
        break;
    case Stop::LoopStop:
        mosquitto_loop_stop(client->handle(), true);
        break;
    case Stop::Destroy:
        client.reset();
        break;
    }
}

TEST_F(MqttCoreBroker, StopCallsReturnQuicklyInEveryPhase)
{
    const char* stopNames[] = {"disconnect", "loop_stop", "destroy"};
    const char* phaseNames[] = {"tcp handshake", "awaiting connack", "session", "reconnect wait"};
    for (Stop stop : {Stop::Disconnect, Stop::LoopStop, Stop::Destroy}) {
        for (Phase phase :
             {Phase::TcpHandshake, Phase::AwaitingConnack, Phase::Session, Phase::ReconnectWait}) {
            const std::string name = std::string(stopNames[static_cast<int>(stop)]) + " during " +
                                     phaseNames[static_cast<int>(phase)];
            PhaseSetup keep;
            auto client = std::make_unique<Client>();
            switch (phase) {
            case Phase::TcpHandshake:
                keep.blackHole = std::make_unique<BlackHoleListener>();
                client->start(keep.blackHole->port());
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                ASSERT_TRUE(client->events().empty()) << name; // still inside the 1 s connect wait
                break;
            case Phase::AwaitingConnack:
                keep.silent = std::make_unique<RawTcpPeer>();
                client->start(keep.silent->port());
                ASSERT_TRUE(
                    client->waitFor([&] { return !keep.silent->received().empty(); }, kSettle))
                    << name;
                break;
            case Phase::Session:
                client->start(broker->port());
                ASSERT_TRUE(client->waitForCount(Event::Connect, 0, 1, kSettle)) << name;
                break;
            case Phase::ReconnectWait:
                client->start(kolvanto::test::freeLoopbackPort());
                // Code 5 is the refusal reported when nothing listens. The extra 100 ms puts the
                // client into its pause before the next attempt.
                ASSERT_TRUE(client->waitForCount(Event::Connect, 5, 1, kSettle)) << name;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                break;
            }
            const bool hadSession = phase == Phase::Session;
            const auto begin = Clock::now();
            stopClient(client, stop);
            const auto returned = Clock::now() - begin;
            EXPECT_LT(returned, std::chrono::milliseconds(100)) << name;
            // After destroy there is no client left, and only a phase that had a session owes a
            // disconnect report.
            if (client && hadSession) {
                // The session end is reported as promptly as the call returned.
                EXPECT_TRUE(
                    client->waitForCount(Event::Disconnect, 0, 1, std::chrono::milliseconds(100)))
                    << name;
            }
        }
    }
}

// A broker that hangs (or a network that drops packets silently) keeps the TCP connection
// open; only the unanswered ping shows that the session is gone.
TEST(MqttCoreHungBroker, UnansweredPingEndsTheSessionAndTheClientComesBack)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.error();
    Client client("hung");
    client.start(broker.port(), 6); // a ping every 3 s, answered within 3 s
    ASSERT_TRUE(client.waitForCount(Event::Connect, 0, 1, kSettle));
    // freeze keeps the TCP connection open but unanswered, so only the missed ping answer can end
    // the session.
    broker.freeze();
    ASSERT_TRUE(client.waitForCount(Event::Disconnect, 0, 1, std::chrono::seconds(15)))
        << "the session must end within ping interval plus answer time";
    EXPECT_EQ(publishText(client, "t", "after"), MOSQ_ERR_NO_CONN);
    broker.thaw();
    EXPECT_TRUE(client.waitForCount(Event::Connect, 0, 2, std::chrono::seconds(15)));
}

// mosquitto ends the session of a client that subscribes to a malformed filter, as it
// does for a robot id holding a wildcard.
TEST_F(MqttCoreBroker, SessionsTheBrokerDropsAtOnceAreRetriedWithGrowingPauses)
{
    Client client("dropped");
    client.subscribeOnConnect("robot/kolvanto/a#b/status", 0);
    client.start(broker->port());
    // Three accepted sessions mean two drops and the two pauses measured below.
    ASSERT_TRUE(client.waitForCount(Event::Connect, 0, 3, std::chrono::seconds(15)));
    std::vector<Clock::time_point> accepted;
    for (const Event& e : client.events()) {
        if (e.kind == Event::Connect && e.value == 0) {
            accepted.push_back(e.at);
        }
    }
    EXPECT_GE(client.count(Event::Disconnect, 0), 2);
    // 1 s after the first drop, 2 s after the second (a reconnect storm makes thousands).
    EXPECT_GE(accepted[1] - accepted[0], std::chrono::milliseconds(900));
    EXPECT_GE(accepted[2] - accepted[1], std::chrono::milliseconds(1900));
}

TEST(MqttCoreNoBroker, StoppingDoesNotWaitForAHungNameLookup)
{
    kolvanto::test::SilentNameServer dns;
    ASSERT_TRUE(dns.isListening());
    const char* stopNames[] = {"disconnect", "loop_stop", "destroy"};
    // disconnect is not among the stop styles here. Only loop_stop and destroy are timed against
    // the hung lookup.
    for (Stop stop : {Stop::LoopStop, Stop::Destroy}) {
        const char* name = stopNames[static_cast<int>(stop)];
        auto client = std::make_unique<Client>();
        const int before = dns.queries();
        client->start(1883, 60, "broker.kolvanto-test.example");
        // The query count rising shows that the lookup has reached the silent name server, which
        // leaves it hanging.
        ASSERT_TRUE(client->waitFor([&] { return dns.queries() > before; }, kSettle)) << name;
        const auto begin = Clock::now();
        stopClient(client, stop);
        EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(200)) << name;
        if (client) {
            EXPECT_TRUE(client->events().empty())
                << name << ": an abandoned lookup reports nothing";
        }
    }
}

// Holds the descriptors below 1030, so that every new one is numbered 1030 or more.
class LowDescriptorsTaken
{
public:
    LowDescriptorsTaken()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit raised = m_saved;
        // The soft limit is raised to at least 4096 where the hard limit allows. Then /dev/null is
        // opened until a descriptor of 1029 or more comes back. If open fails first, m_ok stays
        // false.
        raised.rlim_cur =
            std::max<rlim_t>(raised.rlim_cur, std::min<rlim_t>(4096, raised.rlim_max));
        ::setrlimit(RLIMIT_NOFILE, &raised);
        for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0;
             fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
            m_fds.push_back(fd);
            if (fd >= 1029) {
                m_ok = true;
                break;
            }
        }
    }
    // Every held descriptor is closed and the saved limit is restored, so later tests get low
    // numbers again.
    ~LowDescriptorsTaken()
    {
        for (int fd : m_fds) {
            ::close(fd);
        }
        ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_saved{};
    std::vector<int> m_fds;
    bool m_ok = false;
};

// select() cannot watch descriptors of 1024 and above; a busy process gets them.
TEST_F(MqttCoreBroker, DescriptorsAbove1024CarryTheSession)
{
    // While taken is alive, every socket the clients open is numbered 1030 or higher.
    LowDescriptorsTaken taken;
    ASSERT_TRUE(taken.ok()) << "could not raise the descriptor numbers past 1024";
    Client subscriber("high-sub");
    Client publisher("high-pub");
    ASSERT_NO_FATAL_FAILURE(connectPair(subscriber, publisher, "high/t", 0, "high/t"));
    EXPECT_EQ(publishText(publisher, "high/t", "above 1024"), MOSQ_ERR_SUCCESS);
    EXPECT_TRUE(subscriber.waitFor(
        [&] { return !withPrefix(subscriber.payloads(), "above").empty(); }, kSettle));
}

TEST_F(MqttCoreBroker, FailedAttemptsTellTheirCause)
{
    const struct
    {
        const char* name;
        const char* host;
        int port;
        const char* password; // null: no credentials
        int code;
        int failure;
    } cases[] = {
        {"nothing listening", "127.0.0.1", kolvanto::test::freeLoopbackPort(), nullptr, 5,
         MOSQ_FAIL_REFUSED},
        {"unknown host", "no-such-host.invalid", 1883, nullptr, 5, MOSQ_FAIL_LOOKUP},
        {"wrong password", "127.0.0.1", broker->authPort(), "wrong", 5, MOSQ_FAIL_BROKER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Client client;
        if (c.password) {
            mosquitto_username_pw_set(client.handle(), "robot", c.password);
        }
        client.start(c.port, 60, c.host);
        ASSERT_TRUE(client.waitForCount(Event::Connect, c.code, 1, kSettle));
        // The first event's failure is the cause the connect callback read with
        // mosquitto_connect_failure.
        EXPECT_EQ(client.events().front().failure, c.failure);
    }
}

} // namespace

// MqttClient against a private mosquitto broker, with the paho robot peer on the other side.

#include "link/MqttClient.h"
#include "BrokerSuite.h"
#include "LinkTestSupport.h"
#include "RawTcpPeer.h"
#include "RobotPeerProcess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>
#include <map>
#include <memory>
#include <optional>

using kolvanto::test::MosquittoBroker;
using kolvanto::test::RawTcpPeer;
using kolvanto::test::RobotPeerProcess;
using namespace std::chrono_literals;

namespace {

// This is the upper bound for each poll below. pollUntil returns as soon as its condition holds,
// so the bound only matters when something fails.
constexpr auto kWait = 10s;

// Each test builds its own client, recorder and peer through connectWithPeer, and shares the
// suite's broker through broker->port(), restart, kill and start.
class MqttClientBrokerTest : public kolvanto::test::BrokerSuite<>
{
protected:
    // A connected client with its recorder, and a peer robot subscribed to its control topic.
    void connectWithPeer(const std::string& robotId)
    {
        // The recorder exists before connectToBroker is called, so it is already listening when
        // the session's first signal is emitted.
        client = std::make_unique<MqttClient>();
        recorder = std::make_unique<SignalRecorder>(*client);
        client->setRobotId(robotId);
        // The peer is started and asserted before the client connects, so it is subscribed to the
        // control topic before any frame goes out.
        peer = std::make_unique<RobotPeerProcess>(broker->port(), robotId);
        ASSERT_TRUE(peer->start()) << peer->output();
        ASSERT_TRUE(client->connectToBroker("127.0.0.1", broker->port(), "", "", 10));
        // connectedCount only rises when the queued signal is delivered, which happens while
        // pollUntil waits for events on this thread.
        ASSERT_TRUE(pollUntil([&] { return recorder->connectedCount >= 1; }, kWait));
        // The status subscription is queued right after CONNACK; give it a round trip.
        ASSERT_TRUE(subscriptionSettled());
    }

    // Telemetry round trip proves the status subscription is live.
    bool subscriptionSettled()
    {
        // The peer command makes the robot publish one telemetry value. The comma expression
        // clears the recorded telemetry only after that value arrived, so every test starts with
        // an empty list.
        peer->command("channel 0 1");
        return pollUntil([&] { return !recorder->telemetry.empty(); }, kWait) &&
               (recorder->telemetry.clear(), true);
    }

    std::unique_ptr<MqttClient> client;
    std::unique_ptr<SignalRecorder> recorder;
    std::unique_ptr<RobotPeerProcess> peer;
};

// Frames are compared as upper-case hex, in send order. A step with empty expectedHex must put
// nothing on the wire, so the peer's frame list has exactly as many entries as the non-empty
// expectations.
TEST_F(MqttClientBrokerTest, RobotReceivesFramesByteForByte)
{
    connectWithPeer("bytes");
    const std::string control = client->controlTopic();
    struct Step
    {
        const char* what;
        std::function<bool()> send;
        std::string expectedHex; // empty: nothing goes out
        // This is the byte count the messageSent signal must report. When it is unset, the step
        // must not add to sentSizes at all, because the whole vector is compared below.
        std::optional<int> messageSent;
    };
    const ServoPwmArray all200 = filledPwm(200);
    ServoPwmArray changed = all200;
    // Only channel 5 differs from the frame sent before, so the step expects an 11-byte frame
    // instead of the 91-byte full frame.
    changed[5] = 201;
    const std::vector<Step> steps = {
        {"full frame", [&] { return client->sendPwm(all200, control, nullptr); }, fullFrameHex(200),
         91},
        {"unchanged", [&] { return client->sendPwm(all200, control, nullptr); }, "", {}},
        {"one channel", [&] { return client->sendPwm(changed, control, nullptr); },
         "4B56423108050303 05C900", 11},
        {"centre", [&] { return client->sendCenter(control); }, "4B5642310300", {}},
        {"relax", [&] { return client->sendRelax(control); }, "4B5642310500", {}},
        {"stop", [&] { return client->sendStop(control); }, "4B5642310200", {}},
    };

    std::vector<std::string> expected;
    std::vector<int> expectedSizes;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_TRUE(step.send());
        // After each successful send, lastError stays a null QString.
        EXPECT_TRUE(client->lastError().isNull());
        if (!step.expectedHex.empty())
            expected.push_back(compactHex(step.expectedHex));
        if (step.messageSent)
            expectedSizes.push_back(*step.messageSent);
    }
    // The wait covers the expected frame count. A frame sent by the unchanged step would still
    // show up as a mismatch between received and expected.
    ASSERT_TRUE(peer->waitForFrames(expected.size(), kWait)) << peer->output();
    // messageSent has no explicit connection type, so it is queued when emitted on another thread.
    // processEvents delivers any such call before sentSizes is compared.
    QCoreApplication::processEvents();
    std::vector<std::string> received;
    for (const auto& frame : peer->frames())
        received.push_back(RobotPeerProcess::hex(frame.bytes));
    EXPECT_EQ(received, expected);
    EXPECT_EQ(recorder->sentSizes, expectedSizes);
}

// No command leaves the robot holding the streamed pose (CENTER moves it, RELAX lets it go
// limp, STOP halts it wherever it is), so streaming that pose again after one must send
// every channel again.
TEST_F(MqttClientBrokerTest, ThePoseStreamedBeforeACommandIsSentAgainAfterIt)
{
    connectWithPeer("recommand");
    const std::string control = client->controlTopic();
    const struct
    {
        const char* what;
        std::function<bool()> send;
        const char* hex;
    } commands[] = {
        {"centre", [&] { return client->sendCenter(control); }, "4B5642310300"},
        {"relax", [&] { return client->sendRelax(control); }, "4B5642310500"},
        {"stop", [&] { return client->sendStop(control); }, "4B5642310200"},
    };
    // Each command gets its own pose value, so a frame left from an earlier iteration cannot pass
    // as this iteration's frame.
    const int values[] = {150, 200, 260};
    for (std::size_t c = 0; c < std::size(commands); ++c) {
        const auto& command = commands[c];
        const int value = values[c];
        SCOPED_TRACE(command.what);
        const ServoPwmArray pose = filledPwm(value);
        // Frames are counted from here on, so frames from earlier iterations are skipped.
        const std::size_t before = peer->frames().size();
        ASSERT_TRUE(client->sendPwm(pose, control, nullptr));
        ASSERT_TRUE(command.send());
        // This sends the same pose as two lines above. Without the command in between, the
        // transmit cache would send nothing here, as the unchanged step in the first test shows.
        ASSERT_TRUE(client->sendPwm(pose, control, nullptr));
        // This is EXPECT rather than ASSERT, so the frame comparison below still reports what did
        // arrive.
        EXPECT_TRUE(peer->waitForFrames(before + 3, kWait)) << peer->output();
        const auto frames = peer->frames();
        std::vector<std::string> received;
        for (std::size_t i = before; i < frames.size(); ++i)
            received.push_back(RobotPeerProcess::hex(frames[i].bytes));
        const std::string pwmFrame = compactHex(fullFrameHex(value));
        EXPECT_EQ(received,
                  (std::vector<std::string>{pwmFrame, compactHex(command.hex), pwmFrame}));
    }
}

TEST_F(MqttClientBrokerTest, TelemetryInEveryFormArrives)
{
    connectWithPeer("telemetry");
    struct Case
    {
        std::string command;
        ChannelMap expected;
    };
    // The peer runs each command as given. Each expected map holds exactly the channels
    // toChannelMap keeps from the valid mask. For example, "binary 0=-1 16=270 17=5" must yield
    // only channels 0 and 16.
    const std::vector<Case> cases = {
        {"binary 2=180", {{2, 180}}},
        {"binary 0=-1 16=270 17=5", {{0, -1}, {16, 270}}},
        {"channel 4 150", {{4, 150}}},
        {"pwm 3 99.5", {{3, 0}}},
        {"servos 160 161 150", {{0, 160}, {1, 161}, {2, 150}}},
        {"array 160 161", {{0, 160}, {1, 161}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        recorder->telemetry.clear();
        peer->command(c.command);
        ASSERT_TRUE(pollUntil([&] { return !recorder->telemetry.empty(); }, kWait));
        // Only the first report after clearing is checked.
        EXPECT_EQ(recorder->telemetry.front(), c.expected);
    }
}

TEST_F(MqttClientBrokerTest, ForeignAndMalformedTelemetryIsDropped)
{
    connectWithPeer("old");
    // The old status topic stays subscribed after the id changes, but is not ours any more.
    client->setRobotId("robot/kolvanto/new/status");
    // A whole status topic given as the id still yields the topics of id "new", and the second
    // peer below uses those topics.
    EXPECT_EQ(client->statusTopic(), "robot/kolvanto/new/status");
    EXPECT_EQ(client->controlTopic(), "robot/kolvanto/new/control");
    RobotPeerProcess newPeer(broker->port(), "new");
    ASSERT_TRUE(newPeer.start()) << newPeer.output();

    // Every entry reaches the client but must not produce telemetry. The first is on the old
    // robot's topic. The others are raw payloads on the new topic.
    const std::vector<std::string> dropped = {
        "binary 1=100", // on the old robot's topic
        "rawtopic robot/kolvanto/new/status 4B56423101060303 02B400",
        "rawtopic robot/kolvanto/new/status 7B7D",
        "rawtopic robot/kolvanto/new/status", // empty payload
    };
    for (const std::string& command : dropped)
        peer->command(command);
    // This waits until the old peer has published all four messages, so they are sent before
    // newPeer's valid one.
    ASSERT_TRUE(peer->waitForPublished(static_cast<int>(dropped.size()), kWait));
    newPeer.command("binary 7=77");
    ASSERT_TRUE(pollUntil([&] { return !recorder->telemetry.empty(); }, kWait));
    // The extra 200 ms gives late telemetry from the dropped messages time to appear before the
    // reports are counted.
    pollFor(200ms);
    ASSERT_EQ(recorder->telemetry.size(), 1u);
    EXPECT_EQ(recorder->telemetry.front(), (ChannelMap{{7, 77}}));
}

TEST_F(MqttClientBrokerTest, RobotIdChangeResendsEveryChannelToTheNewRobot)
{
    connectWithPeer("first");
    ASSERT_TRUE(client->sendPwm(filledPwm(150), client->controlTopic(), nullptr));
    // After this frame, the client last sent every channel at 150 to the first robot.
    ASSERT_TRUE(peer->waitForFrames(1, kWait));

    RobotPeerProcess second(broker->port(), "second");
    ASSERT_TRUE(second.start()) << second.output();
    client->setRobotId("second");
    // This is the same pose as before. The new robot must still receive every channel, which the
    // full-frame comparison below checks.
    ASSERT_TRUE(client->sendPwm(filledPwm(150), client->controlTopic(), nullptr));
    ASSERT_TRUE(second.waitForFrames(1, kWait)) << second.output();
    EXPECT_EQ(RobotPeerProcess::hex(second.frames().front().bytes), compactHex(fullFrameHex(150)));
}

TEST_F(MqttClientBrokerTest, EveryChannelIsResentAfterTheBrokerComesBack)
{
    connectWithPeer("restart");
    const std::string control = client->controlTopic();
    struct Loss
    {
        const char* what;
        std::function<bool()> loseAndRestore;
    };
    const std::vector<Loss> losses = {
        {"graceful restart", [] { return broker->restart(); }},
        {"crash", [] { return broker->kill(), broker->start(); }},
    };
    // pwm keeps its changes across both loss cases, so each send carries values that differ from
    // the previous send.
    ServoPwmArray pwm = filledPwm(180);
    ServoValidArray everyChannel;
    everyChannel.fill(true);
    for (const Loss& loss : losses) {
        SCOPED_TRACE(loss.what);
        const std::size_t framesBefore = peer->frames().size();
        const int sessions = recorder->connectedCount;
        const int peerSessions = peer->readyCount();
        pwm[4] += 1;
        // Two sends, each changing one channel, give the client partial-update state just before
        // the broker goes away.
        ASSERT_TRUE(client->sendPwm(pwm, control, nullptr));
        pwm[5] += 1;
        ASSERT_TRUE(client->sendPwm(pwm, control, nullptr));
        ASSERT_TRUE(peer->waitForFrames(framesBefore + 2, kWait))
            << peer->output() << broker->log();

        // In the crash case the comma drops kill's result, and only start decides.
        ASSERT_TRUE(loss.loseAndRestore()) << broker->error();
        ASSERT_TRUE(pollUntil([&] { return recorder->connectedCount > sessions; }, kWait));
        // The test also waits for the peer's new session. Otherwise the frame sent after
        // reconnection could reach the broker before the peer subscribed again.
        ASSERT_TRUE(peer->waitForReady(peerSessions + 1, kWait)) << peer->output();
        ASSERT_TRUE(subscriptionSettled());

        // Only one channel changed since the last send, yet after the reconnection the frame must
        // carry every channel: 91 bytes with all values.
        pwm[6] += 1;
        ASSERT_TRUE(client->sendPwm(pwm, control, nullptr)) << client->lastError().toStdString();
        ASSERT_TRUE(peer->waitForFrames(framesBefore + 3, kWait)) << peer->output();
        RobotProtocol::Message message;
        const auto bytes = peer->frames().back().bytes;
        ASSERT_TRUE(RobotProtocol::decodeMessage(bytes.data(), bytes.size(), message));
        EXPECT_EQ(bytes.size(), 91u);
        EXPECT_EQ(toChannelMap(message.servos.pwm, message.servos.valid),
                  toChannelMap(pwm, everyChannel));
    }
    // Each loss adds at least one disconnection, so two losses give at least two.
    EXPECT_GE(recorder->disconnectedCount, 2);
}

// What the robot now holds, announced after every successful send, also when the transmit
// cache left nothing to publish; a failed send announces nothing.
TEST_F(MqttClientBrokerTest, AnnouncesTheTargetsOfEverySuccessfulPwmSend)
{
    connectWithPeer("targets");
    std::vector<std::pair<ServoPwmArray, ServoValidArray>> announced;
    QObject::connect(client.get(), &MqttClient::pwmSent,
                     [&](const ServoPwmArray& pwm, const ServoValidArray& mask) {
                         announced.emplace_back(pwm, mask);
                     });
    const std::string control = client->controlTopic();
    // 300 and -5 lie outside the announced range. The announcement holds them as 270 and 1, as the
    // clamped array below spells out.
    ServoPwmArray values = filledPwm(300);
    values[4] = -5;
    ServoValidArray onlyTwo{};
    onlyTwo[2] = true;
    ASSERT_TRUE(client->sendPwm(values, control, nullptr));
    // This identical send publishes nothing new, yet it must announce the same targets again.
    ASSERT_TRUE(client->sendPwm(values, control, nullptr));
    // The mask limits this send to channel 2, and the announcement carries that same mask.
    ASSERT_TRUE(client->sendPwm(filledPwm(120), control, &onlyTwo));
    client->disconnectFromBroker();
    // A send that fails after disconnecting announces nothing, so exactly three announcements
    // remain.
    EXPECT_FALSE(client->sendPwm(filledPwm(150), control, nullptr));

    ServoPwmArray clamped = filledPwm(270);
    clamped[4] = 1;
    ServoValidArray all{};
    all.fill(true);
    ASSERT_EQ(announced.size(), 3u);
    EXPECT_EQ(announced[0].first, clamped);
    EXPECT_EQ(announced[0].second, all);
    EXPECT_EQ(announced[1], announced[0]) << "nothing changed, the robot still holds it";
    EXPECT_EQ(announced[2].second, onlyTwo);
    EXPECT_EQ(announced[2].first[2], 120);
}

TEST_F(MqttClientBrokerTest, SendsFailWhileDisconnected)
{
    // This client is never connected, so every send fails with the same lastError text. The
    // default id sanitizes to "kolvanto", which gives control topic
    // robot/kolvanto/kolvanto/control.
    MqttClient client;
    const std::string control = client.controlTopic();
    const std::vector<std::pair<const char*, std::function<bool()>>> sends = {
        {"pwm", [&] { return client.sendPwm(filledPwm(100), control, nullptr); }},
        {"centre", [&] { return client.sendCenter(control); }},
        {"relax", [&] { return client.sendRelax(control); }},
        {"stop", [&] { return client.sendStop(control); }},
    };
    for (const auto& [what, send] : sends) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(send());
        EXPECT_EQ(client.lastError(), "MQTT not connected");
    }
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(client.sanitizedId(), "kolvanto");
    EXPECT_EQ(control, "robot/kolvanto/kolvanto/control");
}

TEST_F(MqttClientBrokerTest, ConnectionProblemsAreReported)
{
    MosquittoBroker::Options auth;
    auth.username = "robot";
    auth.password = "right";
    MosquittoBroker authBroker(auth);
    ASSERT_TRUE(authBroker.start()) << authBroker.error();
    // A free port with nothing bound to it, so every connect is refused.
    const int closedPort = kolvanto::test::freeLoopbackPort();
    // This peer accepts the TCP connection but never answers CONNECT.
    RawTcpPeer silentPeer;
    ASSERT_TRUE(silentPeer.isListening());

    struct Case
    {
        const char* what;
        int port;
        std::string user;
        std::string password;
        QString pattern;
        int repeats; // how many reports to wait for
    };
    // Because the client keeps retrying, each case waits for several reports, and every report
    // must match the pattern. The wrong-password pattern accepts either of the two refusal texts.
    const std::vector<Case> cases = {
        {"nothing listening", closedPort, "", "",
         QStringLiteral("^MQTT Connection failed with code: 5 \\(connection refused: is the "
                        "broker running on 127\\.0\\.0\\.1:%1\\?\\)$")
             .arg(closedPort),
         2},
        {"wrong password", authBroker.authPort(), "robot", "wrong",
         "^MQTT Connection failed with code: (5 \\(not authorised: check user name and "
         "password\\)|4 \\(bad user name or password: check them in the settings\\))$",
         3},
        {"peer that never answers CONNECT", silentPeer.port(), "", "",
         QStringLiteral("^MQTT Connection failed with code: 5 \\(127\\.0\\.0\\.1:%1 accepted the "
                        "connection but sent no MQTT answer: is it the broker's MQTT port\\?\\)$")
             .arg(silentPeer.port()),
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MqttClient client;
        SignalRecorder recorder(client);
        // A keep-alive of 6 s gives a silent peer 3 s to answer before the attempt fails.
        ASSERT_TRUE(client.connectToBroker("127.0.0.1", c.port, c.user, c.password, 6));
        // The 15 s limit covers the silent peer case, where each attempt takes its 3 s answer time
        // plus the pause before the next attempt.
        ASSERT_TRUE(pollUntil([&] { return int(recorder.errors.size()) >= c.repeats; }, 15s));
        client.disconnectFromBroker();
        for (const QString& error : recorder.errors)
            EXPECT_TRUE(QRegularExpression(c.pattern).match(error).hasMatch())
                << error.toStdString();
        EXPECT_EQ(recorder.connectedCount, 0);
        EXPECT_FALSE(client.isConnected());
    }

    MqttClient client;
    SignalRecorder recorder(client);
    // Port 0 is rejected at once. connectToBroker returns false and a single queued error arrives
    // after processEvents.
    EXPECT_FALSE(client.connectToBroker("127.0.0.1", 0, "", "", 10));
    QCoreApplication::processEvents();
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_EQ(recorder.errors.front(),
              "MQTT connection error: Invalid function arguments provided");

    // The same client object can still connect after a rejected call.
    ASSERT_TRUE(client.connectToBroker("127.0.0.1", authBroker.authPort(), "robot", "right", 10));
    EXPECT_TRUE(pollUntil([&] { return recorder.connectedCount == 1; }, kWait));
    EXPECT_TRUE(client.isConnected());
}

TEST_F(MqttClientBrokerTest, ReportsOfAReplacedSessionAreDropped)
{
    MqttClient client;
    SignalRecorder recorder(client);
    ASSERT_TRUE(client.connectToBroker("127.0.0.1", broker->port(), "", "", 10));
    ASSERT_TRUE(pollUntil([&] { return recorder.connectedCount == 1; }, kWait));
    // No event is processed in between: the old session's end is reported while the new
    // attempt is already under way, and must not be taken for news of the new one.
    ASSERT_TRUE(
        client.connectToBroker("127.0.0.1", kolvanto::test::freeLoopbackPort(), "", "", 10));
    // The report of the old session's end is dropped, so neither counter moves and only the new
    // attempt's error appears.
    ASSERT_TRUE(pollUntil([&] { return !recorder.errors.empty(); }, kWait));
    EXPECT_EQ(recorder.disconnectedCount, 0);
    EXPECT_EQ(recorder.connectedCount, 1);
}

// Where the network thread is when the client is told to stop.
enum class Phase
{
    AwaitingConnack,
    MidSession,
    ReconnectWait,
};

class MqttClientStopTest : public MqttClientBrokerTest,
                           public ::testing::WithParamInterface<std::tuple<Phase, bool>>
{
};

TEST_P(MqttClientStopTest, ReturnsPromptly)
{
    // destroy chooses between resetting the client and calling disconnectFromBroker. Both must
    // return in under 100 ms.
    const auto [phase, destroy] = GetParam();
    RawTcpPeer silentServer;
    ASSERT_TRUE(silentServer.isListening());
    auto client = std::make_unique<MqttClient>();
    SignalRecorder recorder(*client);

    switch (phase) {
    case Phase::AwaitingConnack:
        ASSERT_TRUE(client->connectToBroker("127.0.0.1", silentServer.port(), "", "", 10));
        // Once the silent server has accepted, the client is waiting for a CONNACK that never
        // comes.
        ASSERT_TRUE(pollUntil([&] { return silentServer.acceptedCount() >= 1; }, kWait));
        break;
    case Phase::MidSession:
        ASSERT_TRUE(client->connectToBroker("127.0.0.1", broker->port(), "", "", 10));
        ASSERT_TRUE(pollUntil([&] { return recorder.connectedCount >= 1; }, kWait));
        break;
    case Phase::ReconnectWait:
        ASSERT_TRUE(
            client->connectToBroker("127.0.0.1", kolvanto::test::freeLoopbackPort(), "", "", 10));
        // The first error means the first attempt failed and the client is now waiting before it
        // retries.
        ASSERT_TRUE(pollUntil([&] { return !recorder.errors.empty(); }, kWait));
        break;
    }
    // This gives the network thread time to settle into the phase before the stop call is timed.
    pollFor(100ms);

    const auto begin = std::chrono::steady_clock::now();
    if (destroy)
        client.reset();
    else
        client->disconnectFromBroker();
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    EXPECT_LT(elapsed, 100ms)
        << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
    if (client) {
        EXPECT_FALSE(client->isConnected());
    }
}

// The names are indexed by enumerator value, so the array must follow the order of the Phase enum.
std::string stopCaseName(const ::testing::TestParamInfo<std::tuple<Phase, bool>>& info)
{
    static const char* const names[] = {"AwaitingConnack", "MidSession", "ReconnectWait"};
    return std::string(names[int(std::get<0>(info.param))]) +
           (std::get<1>(info.param) ? "Destroy" : "Disconnect");
}

// Three phases by two stop styles give six test cases, named for example MidSessionDestroy.
INSTANTIATE_TEST_SUITE_P(Phases, MqttClientStopTest,
                         ::testing::Combine(::testing::Values(Phase::AwaitingConnack,
                                                              Phase::MidSession,
                                                              Phase::ReconnectWait),
                                            ::testing::Bool()),
                         stopCaseName);

} // namespace

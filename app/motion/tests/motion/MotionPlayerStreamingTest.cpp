// The player streaming to a robot: a real MqttClient, a private mosquitto broker and
// the independent paho robot, which reports every control message it receives.

#include "PlayerTestSupport.h"

#include "ModelFiles.h"
#include "MosquittoBroker.h"
#include "PollUntil.h"
#include "RobotFrames.h"
#include "RobotPeerProcess.h"
#include "ShippedChannelTable.h"
#include "link/MqttClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

using kolvanto::test::decodeSetPwm;
using kolvanto::test::MosquittoBroker;
using kolvanto::test::RobotPeerProcess;
using namespace std::chrono_literals;

namespace {

using ChannelValues = std::map<int, int>;

constexpr int kMarker = 77; // a value no motion below reaches

ChannelValues everyChannel(int value)
{
    ChannelValues values;
    for (int ch = 0; ch < kServoCount; ++ch)
        values[ch] = value;
    return values;
}

ChannelValues asValues(const ServoPwmArray& pwm)
{
    ChannelValues values;
    for (int ch = 0; ch < kServoCount; ++ch)
        values[ch] = pwm[ch];
    return values;
}

// Linear from PWM `from` to `to` on every channel over durationMs.
MotionSequence pwmRamp(int from, int to, int durationMs)
{
    ServoPwmArray a{};
    ServoPwmArray b{};
    a.fill(from);
    b.fill(to);
    MotionSequence seq;
    seq.addKeyframe(0, a, "linear");
    seq.addKeyframe(durationMs, b, "linear");
    seq.durationMs = durationMs;
    seq.loop = false;
    return seq;
}

class PlayerStreaming : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        broker = std::make_unique<MosquittoBroker>();
        ASSERT_TRUE(broker->start()) << broker->error();
    }
    static void TearDownTestSuite() { broker.reset(); }

    void SetUp() override
    {
        const std::string id = std::string("player_") +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        client = std::make_unique<MqttClient>();
        client->setRobotId(id);
        robot = std::make_unique<RobotPeerProcess>(broker->port(), id);
        ASSERT_TRUE(robot->start()) << robot->output();
        ASSERT_TRUE(client->connectToBroker("127.0.0.1", broker->port(), "", "", 10));
        ASSERT_TRUE(kolvanto::test::pollUntil([&] { return client->isConnected(); }, 10s));
        player.setRobotLink(client.get());
        player.setClock([this] { return now; });
    }

    // One timer tick, exactly 20 ms of the player's clock after the previous one.
    void tick(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            now += MotionPlayer::kTickMs;
            tickPlayer(player);
        }
    }

    // Sends a marker frame and returns what the robot received since the previous
    // marker; the marker proves that nothing else is still on its way.
    std::vector<ChannelValues> framesBeforeMarker()
    {
        ServoPwmArray marker{};
        marker.fill(kMarker);
        client->resetPwmTxCache();
        EXPECT_TRUE(client->sendPwm(marker, client->controlTopic(), nullptr));
        std::vector<ChannelValues> frames;
        const bool seen = kolvanto::test::pollUntil(
            [&] {
                frames.clear();
                const auto received = robot->frames();
                for (size_t i = consumed; i < received.size(); ++i)
                    frames.push_back(decodeSetPwm(received[i].bytes));
                return !frames.empty() && frames.back() == everyChannel(kMarker);
            },
            10s);
        EXPECT_TRUE(seen) << robot->output();
        consumed += frames.size();
        if (seen)
            frames.pop_back();
        return frames;
    }

    static std::unique_ptr<MosquittoBroker> broker;
    std::unique_ptr<MqttClient> client;
    std::unique_ptr<RobotPeerProcess> robot;
    MotionPlayer player;
    qint64 now = 1000;
    size_t consumed = 0;
};

std::unique_ptr<MosquittoBroker> PlayerStreaming::broker;

// Frames are due every periodMs from the start of playback; a tick sends when one fell due
// since the tick before.
TEST_F(PlayerStreaming, PlaybackStreamsAtTheTransmitRate)
{
    const int ticks = 30;
    for (const int periodMs : {50, 20, 40, 100}) {
        const int rateHz = 1000 / periodMs;
        SCOPED_TRACE(rateHz);
        // +1 PWM per tick on every channel, so every frame carries all 17 channels.
        player.setMotion(pwmRamp(100, 150, 1000), true);
        player.setSyncToRobot(true);
        player.setTxRateHz(rateHz);
        QSignalSpy sent(client.get(), &MqttClient::messageSent);
        player.play();
        tick(ticks);
        player.pause();

        std::vector<ChannelValues> expected;
        for (int k = 1; k <= ticks; ++k) {
            const int tickMs = k * MotionPlayer::kTickMs;
            if (tickMs / periodMs > (tickMs - MotionPlayer::kTickMs) / periodMs)
                expected.push_back(everyChannel(100 + k));
        }
        EXPECT_EQ(sent.size(), int(expected.size()));
        EXPECT_EQ(framesBeforeMarker(), expected);
        // Rewinds for the next rate; with sync off the rewound pose is not sent.
        player.setSyncToRobot(false);
        player.stop(false);
    }
}

TEST_F(PlayerStreaming, SeekSendsAtOnceWithoutRateLimit)
{
    player.setMotion(pwmRamp(100, 150, 1000), true);
    player.setTxRateHz(5);
    struct Step
    {
        int timeMs;
        bool transmit;
        bool sync;
        bool sends;
    };
    const Step steps[] = {{200, false, true, true},
                          {400, false, true, true},
                          {600, true, false, true},
                          {800, false, false, false}};
    std::vector<ChannelValues> expected;
    for (const Step& s : steps) {
        player.setSyncToRobot(s.sync);
        player.seek(s.timeMs, s.transmit);
        if (s.sends)
            expected.push_back(everyChannel(100 + s.timeMs / 20));
    }
    // The client's transmit cache drops unchanged channels, so each frame must hold all.
    EXPECT_EQ(framesBeforeMarker(), expected);
}

TEST_F(PlayerStreaming, NothingIsSentWithSyncOffOrWhileDisconnected)
{
    player.setMotion(pwmRamp(100, 150, 1000), true);
    player.setTxRateHz(50);
    player.setSyncToRobot(false);
    QSignalSpy sent(client.get(), &MqttClient::messageSent);
    player.play();
    tick(10);
    player.pause();
    EXPECT_EQ(sent.size(), 0);

    client->disconnectFromBroker();
    player.setSyncToRobot(true);
    player.play();
    tick(10);
    player.seek(100, true);
    player.stop(true);
    tick(MotionPlayer::kBlendSteps);
    EXPECT_EQ(sent.size(), 0);

    ASSERT_TRUE(client->connectToBroker("127.0.0.1", broker->port(), "", "", 10));
    ASSERT_TRUE(kolvanto::test::pollUntil([&] { return client->isConnected(); }, 10s));
    EXPECT_TRUE(framesBeforeMarker().empty());
}

TEST_F(PlayerStreaming, StopBlendsTheRobotBackToStandby)
{
    // A constant pose far from standby, so every blend step changes every channel.
    player.setMotion(pwmRamp(40, 40, 1000), true);
    player.setTxRateHz(50);
    player.seek(500, false);
    player.setSyncToRobot(true);
    const JointAngleArray from = player.currentAngles();
    const JointAngleArray standby = neutralAngles();

    player.stop(true);
    tick(MotionPlayer::kBlendSteps);

    std::vector<ChannelValues> expected;
    for (int step = 1; step <= MotionPlayer::kBlendSteps; ++step) {
        const double t = double(step) / MotionPlayer::kBlendSteps;
        JointAngleArray pose{};
        for (int ch = 0; ch < kServoCount; ++ch)
            pose[ch] = from[ch] * (1 - t) + standby[ch] * t;
        expected.push_back(asValues(pwmOf(pose)));
    }
    ASSERT_FALSE(player.isBlending());
    const std::vector<ChannelValues> frames = framesBeforeMarker();
    EXPECT_EQ(frames, expected);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), asValues(pwmOf(standby)));
}

// The throttle drops poses between frames; wherever playback comes to rest, the robot
// must still end up holding the pose the window shows.
TEST_F(PlayerStreaming, WherePlaybackComesToRestTheRobotGetsTheShownPose)
{
    player.setMotion(pwmRamp(100, 150, 1000), true);
    player.setTxRateHz(5); // a frame every 10 ticks
    player.setSyncToRobot(true);

    player.play();
    tick(13);
    player.pause();
    EXPECT_EQ(framesBeforeMarker(),
              (std::vector<ChannelValues>{everyChannel(110), everyChannel(113)}));

    player.play();
    tick(4);
    player.stop(false);
    EXPECT_EQ(framesBeforeMarker(), (std::vector<ChannelValues>{everyChannel(100)}));

    player.seek(500, false);
    framesBeforeMarker();
    player.stop(true);
    tick(MotionPlayer::kBlendSteps);
    ASSERT_FALSE(player.isBlending());
    const std::vector<ChannelValues> blend = framesBeforeMarker();
    ASSERT_FALSE(blend.empty());
    EXPECT_EQ(blend.back(), asValues(pwmOf(neutralAngles())));
}

TEST_F(PlayerStreaming, HaltStopsPlaybackAndBlendWithoutAnotherFrame)
{
    player.setMotion(pwmRamp(100, 150, 1000), true);
    player.setTxRateHz(50);
    player.setSyncToRobot(true);
    QSignalSpy stopped(&player, &MotionPlayer::playbackStopped);
    const struct
    {
        const char* name;
        bool blending;
    } cases[] = {{"playing", false}, {"blending", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        player.seek(0, false);
        player.play();
        tick(5);
        if (c.blending) {
            player.stop(true);
            tick(2);
            ASSERT_TRUE(player.isBlending());
        }
        framesBeforeMarker();
        const int shownAt = player.currentTimeMs();
        const ServoPwmArray shown = player.currentPwm();
        const int stopsBefore = stopped.size();
        player.halt();
        tick(MotionPlayer::kBlendSteps + 5);
        EXPECT_FALSE(player.isPlaying());
        EXPECT_FALSE(player.isBlending());
        EXPECT_EQ(stopped.size(), stopsBefore + 1);
        EXPECT_EQ(player.currentTimeMs(), shownAt) << "halted where it stood";
        EXPECT_EQ(player.currentPwm(), shown);
        EXPECT_TRUE(framesBeforeMarker().empty());
    }
    player.halt();
    EXPECT_EQ(stopped.size(), 2) << "halting an idle player reports nothing";
}

// A hand-edited motion whose first and last keyframes hold values beyond their joints'
// limits: what reaches the robot at either end is the limited pose, worked out from the
// published channel table and the protocol's value range.
TEST_F(PlayerStreaming, KeyframesBeyondTheLimitsReachTheRobotLimitedAtBothEnds)
{
    ASSERT_TRUE(initShippedModel());
    ServoPwmArray first{};
    for (const ShippedChannel& row : kShippedChannels)
        first[row.channel] = row.center;
    first[16] = 200;
    ServoPwmArray last{};
    last.fill(2147483647);
    MotionSequence wild;
    wild.addKeyframe(0, first, "linear");
    wild.addKeyframe(1000, last, "linear");
    wild.durationMs = 1000;
    player.setMotion(wild, true);
    player.setSyncToRobot(true);

    const auto limited = [](const ServoPwmArray& stored) {
        ChannelValues values;
        for (const ShippedChannel& row : kShippedChannels) {
            const double perPwm = row.radPerPwm * row.sign;
            const int a = int(std::round(row.lower / perPwm)) + row.center;
            const int b = int(std::round(row.upper / perPwm)) + row.center;
            // The joint's range, within what the wire can carry (1..270).
            values[row.channel] =
                std::clamp(std::clamp(stored[row.channel], std::min(a, b), std::max(a, b)), 1, 270);
        }
        return values;
    };
    client->resetPwmTxCache();
    player.seek(1000, true);
    client->resetPwmTxCache();
    player.seek(0, true);
    const std::vector<ChannelValues> expected{limited(last), limited(first)};
    ASSERT_NE(expected[1].at(16), 200);
    EXPECT_EQ(framesBeforeMarker(), expected);
}

} // namespace

// What the player sends to the robot and when: a clock only the test moves and a link
// that records every pose with the time it was sent.

#include "FakeRobotLink.h"
#include "PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

class PlayerTransmit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        player.setRobotLink(&link);
        player.setMotion(rampMotion(1000, true), true);
        player.setSyncToRobot(true);
    }

    void startAt(int rateHz)
    {
        player.setTxRateHz(rateHz);
        playedAt = clocked.now;
        player.play();
    }

    // Ticks at these times after play; returns how many frames each tick sent.
    std::vector<int> tickAt(const std::vector<qint64>& timesMs)
    {
        std::vector<int> framesPerTick;
        for (qint64 t : timesMs) {
            const std::size_t before = link.sent().size();
            clocked.tickAfter(playedAt + t - clocked.now);
            framesPerTick.push_back(int(link.sent().size() - before));
        }
        return framesPerTick;
    }

    std::vector<qint64> sendTimesSincePlay() const
    {
        std::vector<qint64> times = link.sendTimes();
        for (qint64& t : times)
            t -= playedAt;
        return times;
    }

    ClockedPlayer clocked;
    MotionPlayer& player = clocked.player;
    FakeRobotLink link{[this] { return clocked.now; }};
    qint64 playedAt = 0;
};

ServoPwmArray rampPwmAt(int timeMs)
{
    JointAngleArray angles{};
    ServoPwmArray pwm{};
    rampMotion(1000, true).evaluate(timeMs, angles, pwm);
    return pwm;
}

// 20 Hz: frames due at 50, 100, 150, ... ms. A tick 150 ms late sends the pose of its
// own time once, and the next frame waits for the next due time instead of catching up
// on the ones the stall missed.
TEST_F(PlayerTransmit, ALateTickSendsOnceAndTheScheduleMovesOn)
{
    startAt(20);
    const std::vector<int> perTick = tickAt({20, 40, 60, 80, 230, 250, 270, 290, 310});

    EXPECT_EQ(perTick, (std::vector<int>{0, 0, 1, 0, 1, 1, 0, 0, 1}));
    EXPECT_EQ(sendTimesSincePlay(), (std::vector<qint64>{60, 230, 250, 310}));
    ASSERT_EQ(link.sent().size(), 4u);
    EXPECT_EQ(link.sent()[1].pwm, rampPwmAt(230)) << "the pose of the late tick's own time";
}

// Ticks as a busy timer delivers them, each up to 12 ms late, for a minute: the stream
// keeps the configured rate, also where the rate does not divide a second.
TEST_F(PlayerTransmit, TheRateHoldsOverALongRunOfJitteredTicks)
{
    const int runMs = 60000;
    for (const int rateHz : {5, 7, 20, 30, 50}) {
        SCOPED_TRACE(std::to_string(rateHz) + " Hz");
        player.stop(false);
        link.clear();
        startAt(rateHz);
        std::vector<qint64> times;
        for (int i = 1; i * MotionPlayer::kTickMs <= runMs; ++i)
            times.push_back(i * MotionPlayer::kTickMs + (i * 7919) % 13);
        const std::vector<int> perTick = tickAt(times);

        EXPECT_LE(*std::max_element(perTick.begin(), perTick.end()), 1);
        const long long expected = (long long)runMs * rateHz / 1000;
        EXPECT_NEAR(double(link.sent().size()), double(expected), 1.0);
    }
}

// Ticks from a starved event loop, some hundreds of milliseconds apart. A tick sends one
// frame exactly when a frame fell due since the tick before, however many did.
TEST_F(PlayerTransmit, StarvedTicksSendAtMostOneFrameEach)
{
    std::mt19937 random(2024);
    const int gaps[] = {20, 20, 20, 35, 130, 400};
    for (const int rateHz : {20, 30, 50}) {
        SCOPED_TRACE(std::to_string(rateHz) + " Hz");
        player.stop(false);
        link.clear();
        startAt(rateHz);
        std::vector<qint64> times;
        for (qint64 t = 0; t < 20000;) {
            t += gaps[random() % std::size(gaps)];
            times.push_back(t);
        }
        std::vector<qint64> due; // k / rate s, whole milliseconds
        for (long long k = 1; k * 1000 / rateHz <= times.back(); ++k)
            due.push_back(k * 1000 / rateHz);
        const std::vector<int> perTick = tickAt(times);

        qint64 previous = 0;
        for (std::size_t i = 0; i < times.size(); ++i) {
            const auto next = std::upper_bound(due.begin(), due.end(), previous);
            const bool fellDue = next != due.end() && *next <= times[i];
            ASSERT_EQ(perTick[i], fellDue ? 1 : 0) << "tick at " << times[i] << " ms";
            previous = times[i];
        }
    }
}

// A seek is sent at once, whatever the schedule; the stream's next frame then comes one
// whole period later (20 Hz: 50 ms).
TEST_F(PlayerTransmit, ASeekSendsAtOnceAndTheStreamWaitsAPeriodAfterIt)
{
    startAt(20);
    tickAt({20, 40, 60});
    clocked.now = playedAt + 70;
    player.seek(400, false);
    tickAt({80, 100, 120, 140, 160, 180, 200, 220, 240, 260, 280});

    EXPECT_EQ(sendTimesSincePlay(), (std::vector<qint64>{60, 70, 120, 180, 220, 280}));
    EXPECT_EQ(link.sent()[1].pwm, rampPwmAt(400));
    EXPECT_EQ(link.sent()[2].pwm, rampPwmAt(450)) << "playback goes on from the seek";
}

TEST_F(PlayerTransmit, ASeekSendsWhenAskedOrWhileInSync)
{
    struct Case
    {
        bool transmit;
        bool sync;
        bool sends;
    };
    for (const Case c : {Case{false, true, true}, Case{true, false, true}, Case{true, true, true},
                         Case{false, false, false}}) {
        SCOPED_TRACE(std::to_string(c.transmit) + std::to_string(c.sync));
        link.clear();
        player.setSyncToRobot(c.sync);
        player.seek(300, c.transmit);
        EXPECT_EQ(link.sent().size(), c.sends ? 1u : 0u);
    }
}

// From the 50 Hz grid to 5 Hz after two seconds: the next frame comes 200 ms later,
// not when frame 101 would be due at the new rate.
TEST_F(PlayerTransmit, ANewRateStartsAScheduleOfItsOwn)
{
    startAt(50);
    std::vector<qint64> times;
    for (qint64 t = 20; t <= 2000; t += 20)
        times.push_back(t);
    tickAt(times);
    ASSERT_EQ(link.sent().size(), 100u);
    link.clear();

    player.setTxRateHz(5);
    times.clear();
    for (qint64 t = 2020; t <= 2400; t += 20)
        times.push_back(t);
    tickAt(times);
    EXPECT_EQ(sendTimesSincePlay(), (std::vector<qint64>{2200, 2400}));
}

// With a lead the stream carries the pose that far ahead of the playhead, round the loop's
// end or held at the end of a motion that stops; the window still shows the playhead's pose,
// and where playback rests the robot gets that pose.
TEST_F(PlayerTransmit, TheStreamRunsTheLeadAheadOfThePlayhead)
{
    for (const bool loop : {true, false}) {
        for (const int leadMs : {0, 120, 180}) {
            SCOPED_TRACE(std::string(loop ? "looping" : "once") + " lead " +
                         std::to_string(leadMs));
            player.stop(false);
            player.setMotion(rampMotion(1000, loop), true);
            player.setStreamLeadMs(leadMs);
            link.clear();
            startAt(20);
            std::vector<qint64> times;
            for (qint64 t = 20; t <= 960; t += 20)
                times.push_back(t);
            tickAt(times);
            ASSERT_FALSE(link.sent().empty());
            const MotionSequence motion = rampMotion(1000, loop);
            for (const FakeRobotLink::Sent& frame : link.sent()) {
                const qint64 playhead = frame.atMs - playedAt;
                const qint64 ahead = playhead + leadMs;
                const int expectedTime =
                    loop ? int(ahead % 1000) : int(std::min<qint64>(ahead, 1000));
                JointAngleArray angles{};
                ServoPwmArray expected{};
                motion.evaluate(expectedTime, angles, expected);
                ASSERT_EQ(frame.pwm, expected) << "frame sent at playhead " << playhead;
            }
            EXPECT_EQ(player.currentPwm(), rampPwmAt(960)) << "the window shows the playhead";
            link.clear();
            player.pause();
            ASSERT_EQ(link.sent().size(), 1u);
            EXPECT_EQ(link.sent()[0].pwm, rampPwmAt(960)) << "a rest sends the pose shown";
        }
    }
    player.setStreamLeadMs(-40);
    EXPECT_EQ(player.streamLeadMs(), 0);
    player.setStreamLeadMs(MotionPlayer::kMaxStreamLeadMs + 1);
    EXPECT_EQ(player.streamLeadMs(), MotionPlayer::kMaxStreamLeadMs);
}

TEST_F(PlayerTransmit, NothingGoesOutWithSyncOffOrWhileDisconnected)
{
    player.setSyncToRobot(false);
    startAt(50);
    tickAt({20, 40, 60, 80});
    player.pause();
    player.stop(false);
    EXPECT_TRUE(link.sent().empty());

    link.setConnected(false);
    player.setSyncToRobot(true);
    startAt(50);
    tickAt({20, 40, 60, 80});
    player.seek(100, true);
    player.stop(true);
    clocked.tick(MotionPlayer::kBlendSteps);
    EXPECT_TRUE(link.sent().empty()) << "a disconnected link is not asked to send";
}

// Where playback comes to rest the robot gets the pose the window shows, which the
// schedule may have skipped; the blend's last pose goes out once, on its last tick.
TEST_F(PlayerTransmit, WherePlaybackComesToRestTheShownPoseGoesOutOnce)
{
    startAt(5);
    tickAt({20, 40, 60});
    player.pause();
    ASSERT_EQ(link.sent().size(), 1u);
    EXPECT_EQ(link.sent().back().pwm, player.currentPwm());

    link.clear();
    player.setTxRateHz(50);
    player.seek(500, false);
    link.clear();
    player.stop(true);
    std::vector<int> perTick;
    for (int step = 0; step < MotionPlayer::kBlendSteps; ++step) {
        const std::size_t before = link.sent().size();
        clocked.tick();
        perTick.push_back(int(link.sent().size() - before));
    }
    ASSERT_FALSE(player.isBlending());
    EXPECT_EQ(perTick, std::vector<int>(MotionPlayer::kBlendSteps, 1));
    EXPECT_EQ(link.sent().back().pwm, pwmOf(neutralAngles()));
}

TEST_F(PlayerTransmit, HaltSendsNothingMore)
{
    startAt(50);
    tickAt({20, 40});
    player.stop(true);
    clocked.tick(2);
    link.clear();
    player.halt();
    clocked.tick(MotionPlayer::kBlendSteps);
    EXPECT_TRUE(link.sent().empty());
}

} // namespace

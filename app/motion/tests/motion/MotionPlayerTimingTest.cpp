/*
 * Tests MotionPlayer's timing: how the playhead advances and wraps, the blend to the neutral pose
 * after a motion ends or is stopped, and what pause, seek and setMotion do. It also covers empty,
 * zero-length and near-INT_MAX motions, and shows that the playhead follows elapsed clock time
 * rather than the number of ticks. Most tests drive a ClockedPlayer or tickPlayer so every tick
 * comes at a known clock value, and they read SignalLog's event strings ("pose", "playhead:N",
 * "started", "paused", "stopped") to check the exact order of signals. The PlayerTimer tests
 * instead run the real timer against the wall clock.
 */
#include "PlayerTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// Collects the time argument of every playheadChanged emission, in order.
std::vector<int> playheads(const QSignalSpy& spy)
{
    std::vector<int> times;
    for (const QList<QVariant>& args : spy)
        times.push_back(args.at(0).toInt());
    return times;
}

QStringList repeated(const QString& event, int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << event;
    return list;
}

// A tolerance is used because the blend is computed in doubles, and a different order of
// operations can change the last bits.
void expectAnglesNear(const JointAngleArray& actual, const JointAngleArray& expected)
{
    for (int ch = 0; ch < kServoCount; ++ch)
        EXPECT_NEAR(actual[ch], expected[ch], 1e-12) << "channel " << ch;
}

struct PlayheadCase
{
    const char* label;
    int durationMs;
    int ticks;
};

class PlayheadSequence : public ::testing::TestWithParam<PlayheadCase>
{
};

// Each tick adds 20 ms, and the playhead is that total modulo the duration.
TEST_P(PlayheadSequence, LoopingMotionWrapsAtItsDuration)
{
    const PlayheadCase c = GetParam();
    ClockedPlayer clocked;
    MotionPlayer& player = clocked.player;
    player.setMotion(rampMotion(c.durationMs, true), true);
    QSignalSpy spy(&player, &MotionPlayer::playheadChanged);
    player.play();
    clocked.tick(c.ticks);

    std::vector<int> expected;
    for (int k = 1; k <= c.ticks; ++k)
        expected.push_back((k * MotionPlayer::kTickMs) % c.durationMs);
    EXPECT_EQ(playheads(spy), expected);
    EXPECT_TRUE(player.isPlaying());
}

INSTANTIATE_TEST_SUITE_P(Player, PlayheadSequence,
                         ::testing::Values(PlayheadCase{"second_1100ms", 1000, 55},
                                           PlayheadCase{"off_grid_990ms", 990, 120},
                                           PlayheadCase{"shorter_than_tick", 15, 7}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(Player, NonLoopingMotionEndsWithFifteenBlendPosesThenStops)
{
    ClockedPlayer clocked;
    MotionPlayer& player = clocked.player;
    const MotionSequence seq = rampMotion(1000, false);
    player.setMotion(seq, true);
    player.play();
    SignalLog log(player);
    QSignalSpy poses(&player, &MotionPlayer::poseUpdated);
    // 49 ticks reach 980 ms, so the next tick lands exactly on the 1000 ms end.
    clocked.tick(49);
    log.events.clear();
    poses.clear();

    clocked.tick(1 + MotionPlayer::kBlendSteps);

    // The final playing tick shows the end pose and 1000 ms. One pose per blend step follows, then
    // the playhead returns to 0 and playback stops.
    QStringList expected{"pose", "playhead:1000"};
    expected << repeated("pose", MotionPlayer::kBlendSteps) << "playhead:0"
             << "stopped";
    EXPECT_EQ(log.events, expected);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(player.isBlending());
    EXPECT_EQ(player.currentTimeMs(), 0);

    JointAngleArray from{};
    ServoPwmArray ignored{};
    // The blend starts from the motion's own pose at its end time.
    seq.evaluate(1000, from, ignored);
    const JointAngleArray to = neutralAngles();
    // Entry 0 is the end pose, so blend step k is entry k.
    ASSERT_EQ(poses.size(), 1 + MotionPlayer::kBlendSteps);
    for (int step = 1; step <= MotionPlayer::kBlendSteps; ++step) {
        // Linear blend with t = step/kBlendSteps, so the last step (t = 1) is exactly the neutral
        // pose.
        const double t = double(step) / MotionPlayer::kBlendSteps;
        JointAngleArray want{};
        for (int ch = 0; ch < kServoCount; ++ch)
            want[ch] = from[ch] + (to[ch] - from[ch]) * t;
        const auto angles = poses.at(step).at(0).value<JointAngleArray>();
        const auto pwm = poses.at(step).at(1).value<ServoPwmArray>();
        SCOPED_TRACE(step);
        expectAnglesNear(angles, want);
        EXPECT_EQ(pwm, pwmOf(want));
    }

    log.events.clear();
    // Once stopped, a further tick must emit nothing.
    clocked.tick();
    EXPECT_TRUE(log.events.isEmpty()) << log.events.join(',').toStdString();
}

struct StopCase
{
    const char* label;
    int playheadMs;
    bool blend;
    int blendTicks; // ticks before playbackStopped; 0 = at once
};

class StopBehaviour : public ::testing::TestWithParam<StopCase>
{
};

// Stops at a given playhead, either at once or through a blend, and checks the signals and the
// pose that result.
TEST_P(StopBehaviour, StopsAtOnceOrAfterTheBlend)
{
    const StopCase c = GetParam();
    MotionPlayer player;
    const MotionSequence seq = rampMotion(1000, true);
    player.setMotion(seq, true);
    player.seek(c.playheadMs, false);
    player.play();
    SignalLog log(player);

    player.stop(c.blend);

    // Without a blend (and for a blend requested at playhead 0) the stop happens inside stop():
    // pose, playhead 0, stopped, ending on the pose at 0 ms.
    if (c.blendTicks == 0) {
        EXPECT_EQ(log.events, (QStringList{"pose", "playhead:0", "stopped"}));
        EXPECT_EQ(player.currentTimeMs(), 0);
        JointAngleArray at0{};
        ServoPwmArray pwm0{};
        seq.evaluate(0, at0, pwm0);
        EXPECT_EQ(player.currentPwm(), pwm0);
        return;
    }
    // A blending stop emits nothing at first and keeps the playhead where it was.
    EXPECT_TRUE(log.events.isEmpty());
    EXPECT_TRUE(player.isBlending());
    EXPECT_EQ(player.currentTimeMs(), c.playheadMs);
    // One tick short of the blend length, "stopped" must not have appeared yet. It arrives on the
    // last tick, which also shows exactly one pose per tick and ends on the neutral PWM.
    tickPlayer(player, c.blendTicks - 1);
    EXPECT_FALSE(log.events.contains("stopped"));
    tickPlayer(player);
    EXPECT_EQ(log.events.mid(log.events.size() - 2), (QStringList{"playhead:0", "stopped"}));
    EXPECT_EQ(log.events.count("pose"), c.blendTicks);
    EXPECT_EQ(player.currentPwm(), pwmOf(neutralAngles()));
}

INSTANTIATE_TEST_SUITE_P(Player, StopBehaviour,
                         ::testing::Values(StopCase{"blend_at_zero_is_immediate", 0, true, 0},
                                           StopCase{"blend_from_500", 500, true,
                                                    MotionPlayer::kBlendSteps},
                                           StopCase{"no_blend_from_500", 500, false, 0}),
                         [](const auto& info) { return std::string(info.param.label); });

struct SeekCase
{
    const char* label;
    int durationMs;
    int seekMs;
    int expectedMs;
};

class SeekClamp : public ::testing::TestWithParam<SeekCase>
{
};

// Seek limits the time to [0, duration], e.g. -100 becomes 0 and 5000 becomes 1000. It emits only
// "pose" and no playhead signal.
TEST_P(SeekClamp, LimitsThePlayheadAndEvaluatesWithoutPlayheadSignal)
{
    const SeekCase c = GetParam();
    MotionPlayer player;
    const MotionSequence seq = rampMotion(c.durationMs, false);
    player.setMotion(seq, true);
    SignalLog log(player);

    player.seek(c.seekMs, false);

    EXPECT_EQ(player.currentTimeMs(), c.expectedMs);
    EXPECT_EQ(log.events, QStringList{"pose"});
    JointAngleArray want{};
    ServoPwmArray wantPwm{};
    seq.evaluate(c.expectedMs, want, wantPwm);
    EXPECT_EQ(player.currentAngles(), want);
    EXPECT_EQ(player.currentPwm(), wantPwm);
}

INSTANTIATE_TEST_SUITE_P(Player, SeekClamp,
                         ::testing::Values(SeekCase{"negative", 1000, -100, 0},
                                           SeekCase{"past_end", 1000, 5000, 1000},
                                           SeekCase{"inside", 1000, 250, 250},
                                           SeekCase{"exact_end", 600, 600, 600}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(Player, SetMotionKeepsOrResetsThePlayhead)
{
    struct Case
    {
        bool reset;
        int newDuration;
        int expected;
    };
    // Without a reset the playhead of 800 is kept but limited to the new duration, so it becomes
    // 500 for a 500 ms motion and stays 800 for 2000 ms. With a reset it goes to 0.
    for (const Case c : {Case{false, 500, 500}, Case{false, 2000, 800}, Case{true, 2000, 0}}) {
        SCOPED_TRACE(c.newDuration);
        MotionPlayer player;
        player.setMotion(rampMotion(1000, false), true);
        player.seek(800, false);
        player.setMotion(rampMotion(c.newDuration, true), c.reset);
        EXPECT_EQ(player.currentTimeMs(), c.expected);
        EXPECT_TRUE(player.loop()) << "loop follows the new sequence";
    }
}

TEST(Player, SetMotionWhilePlayingPausesAndResumes)
{
    ClockedPlayer clocked;
    MotionPlayer& player = clocked.player;
    player.setMotion(rampMotion(1000, true), true);
    player.play();
    clocked.tick(3);
    SignalLog log(player);

    // Replacing the motion mid-play pauses, shows the new pose at the same time, then resumes.
    // Three ticks put that time at 60 ms.
    player.setMotion(rampMotion(2000, false), false);

    EXPECT_EQ(log.events, (QStringList{"paused", "pose", "started"}));
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.currentTimeMs(), 60);
    EXPECT_EQ(player.sequence().durationMs, 2000);
    clocked.tick();
    EXPECT_EQ(player.currentTimeMs(), 80) << "playback goes on from where it was";
}

TEST(Player, EmptySequenceGivesTheNeutralPose)
{
    MotionPlayer player;
    // The pose is cleared to zeros first, so the neutral result must come from setMotion and not
    // from leftover state.
    player.setCurrentPose(JointAngleArray{}, ServoPwmArray{});
    MotionSequence empty;
    empty.durationMs = 400;
    player.setMotion(empty, true);
    EXPECT_EQ(player.currentAngles(), neutralAngles());
    EXPECT_EQ(player.currentPwm(), pwmOf(neutralAngles()));
}

TEST(Player, ZeroDurationPausesOnTheFirstTick)
{
    MotionPlayer player;
    MotionSequence seq = rampMotion(1000, true);
    seq.durationMs = 0;
    player.setMotion(seq, true);
    player.play();
    SignalLog log(player);
    // A zero-length motion pauses on its first tick without moving the playhead.
    tickPlayer(player);
    EXPECT_EQ(log.events, QStringList{"paused"});
    EXPECT_FALSE(player.isPlaying());
}

// A file may say INT_MAX ms; the tick that crosses it must neither overflow nor hang.
TEST(Player, TickAcrossADurationNearIntMaxWrapsOrEnds)
{
    for (const bool loop : {true, false}) {
        SCOPED_TRACE(loop ? "looping" : "once");
        ClockedPlayer clocked;
        MotionPlayer& player = clocked.player;
        player.setMotion(rampMotion(INT_MAX, loop), true);
        // One tick takes INT_MAX-10 to INT_MAX+10 in wider arithmetic. Looping wraps that to 10,
        // while playing once stops at INT_MAX.
        player.seek(INT_MAX - 10, false);
        QSignalSpy spy(&player, &MotionPlayer::playheadChanged);
        player.play();
        clocked.tick();
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(playheads(spy).front(), loop ? 10 : INT_MAX);
        EXPECT_EQ(player.isPlaying(), loop);
    }
}

TEST(Player, PlayDuringBlendContinuesFromTheUnchangedPlayhead)
{
    ClockedPlayer clocked;
    MotionPlayer& player = clocked.player;
    player.setMotion(rampMotion(1000, true), true);
    player.seek(500, false);
    // Five blend ticks from 500 ms. The playhead itself stays at 500 during the blend.
    player.stop(true);
    clocked.tick(5);
    const ServoPwmArray midBlend = player.currentPwm();
    SignalLog log(player);

    // Play cancels the blend but keeps the mid-blend pose until the next tick. That tick resumes
    // from 500 ms, giving 520.
    player.play();
    EXPECT_FALSE(player.isBlending());
    EXPECT_EQ(player.currentPwm(), midBlend);
    clocked.tick();

    EXPECT_EQ(log.events, (QStringList{"started", "pose", "playhead:520"}));
}

TEST(Player, StopWithoutBlendEndsARunningBlend)
{
    MotionPlayer player;
    const MotionSequence seq = rampMotion(1000, true);
    player.setMotion(seq, true);
    player.seek(500, false);
    player.stop(true);
    tickPlayer(player, 5);
    SignalLog log(player);

    // Stopping without a blend during a blend jumps to 0 at once, and further ticks add nothing.
    player.stop(false);
    tickPlayer(player, MotionPlayer::kBlendSteps);

    EXPECT_EQ(log.events, (QStringList{"pose", "playhead:0", "stopped"}));
    EXPECT_FALSE(player.isBlending());
    JointAngleArray at0{};
    ServoPwmArray pwm0{};
    seq.evaluate(0, at0, pwm0);
    EXPECT_EQ(player.currentPwm(), pwm0);
}

TEST(Player, PauseKeepsPlayheadAndPose)
{
    ClockedPlayer clocked;
    MotionPlayer& player = clocked.player;
    player.setMotion(rampMotion(1000, true), true);
    player.play();
    clocked.tick(10);
    const ServoPwmArray pose = player.currentPwm();
    SignalLog log(player);
    // The second pause emits nothing, and ticks while paused move neither the playhead (200 ms
    // after 10 ticks) nor the pose.
    player.pause();
    player.pause();
    clocked.tick(3);
    EXPECT_EQ(log.events, QStringList{"paused"});
    EXPECT_EQ(player.currentTimeMs(), 200);
    EXPECT_EQ(player.currentPwm(), pose);

    // A 5000 ms clock jump while paused is not counted, so one tick after play gives 220.
    clocked.now += 5000;
    player.play();
    clocked.tick();
    EXPECT_EQ(player.currentTimeMs(), 220) << "time spent paused does not count";
}

TEST(Player, SetCurrentJointAngleIgnoresChannelsOutsideTheRobot)
{
    MotionPlayer player;
    const ServoPwmArray before = player.currentPwm();
    // Out-of-range channels (negative, kServoCount or beyond) leave the pose unchanged, while
    // channel 16 is set.
    for (int channel : {-1, kServoCount, 100})
        player.setCurrentJointAngle(channel, 1.0, 42);
    EXPECT_EQ(player.currentPwm(), before);
    player.setCurrentJointAngle(16, 0.5, 42);
    EXPECT_EQ(player.currentPwm()[16], 42);
    EXPECT_EQ(player.currentAngles()[16], 0.5);
}

TEST(Player, TransmitRateBelowOneIsRaisedSoTheThrottleCannotDivideByZero)
{
    for (int rate : {0, -5}) {
        ClockedPlayer clocked;
        MotionPlayer& player = clocked.player;
        // Rates of 0 or below become 1, and playback with sync on still advances normally,
        // reaching 60 ms after 3 ticks.
        player.setTxRateHz(rate);
        EXPECT_EQ(player.txRateHz(), 1);
        player.setMotion(rampMotion(1000, true), true);
        player.setSyncToRobot(true);
        player.play();
        clocked.tick(3);
        EXPECT_EQ(player.currentTimeMs(), 60);
    }
}

// Ticks come when the event loop gets round to them: on time, a little late, or after a
// long stall. Wherever they come, the playhead is the time the clock says has passed.
struct TickPattern
{
    const char* label;
    // Clock advance before each tick, in ms.
    std::vector<int> gapsMs; // repeated until the run is long enough
};

class PlayheadFollowsTheClock : public ::testing::TestWithParam<TickPattern>
{
};

TEST_P(PlayheadFollowsTheClock, InALoopAndToTheEnd)
{
    const TickPattern pattern = GetParam();
    const int durationMs = 1000;
    for (const bool loop : {true, false}) {
        SCOPED_TRACE(loop ? "looping" : "once");
        ClockedPlayer clocked;
        MotionPlayer& player = clocked.player;
        player.setMotion(rampMotion(durationMs, loop), true);
        player.seek(130, false);
        QSignalSpy heads(&player, &MotionPlayer::playheadChanged);
        const qint64 playedAt = clocked.now;
        player.play();

        std::vector<int> expected;
        // The run lasts at least three durations of clock time, so looping runs wrap several
        // times.
        for (std::size_t i = 0; clocked.now - playedAt < 3 * durationMs; ++i) {
            clocked.tickAfter(pattern.gapsMs[i % pattern.gapsMs.size()]);
            // The expected playhead is the start of 130 plus the clock time since play. In the
            // stalled pattern, 20 then 1250 ms gives 1400, which shows as 400 when looping, while
            // playing once ends at 1000.
            const qint64 playhead = 130 + clocked.now - playedAt;
            if (!loop && playhead >= durationMs) {
                expected.push_back(durationMs);
                break;
            }
            expected.push_back(int(playhead % durationMs));
        }
        EXPECT_EQ(playheads(heads), expected);
        EXPECT_EQ(player.isPlaying(), loop);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Player, PlayheadFollowsTheClock,
    ::testing::Values(TickPattern{"on_time", {20}}, TickPattern{"jittered", {20, 23, 17, 21, 19}},
                      TickPattern{"starved", {20, 20, 150, 20, 310, 20, 95}},
                      TickPattern{"stalled_past_a_whole_loop", {20, 1250, 20}}),
    [](const auto& info) { return std::string(info.param.label); });

// The real timer on a deliberately starved event loop: a handler that blocks for 120 ms
// keeps coming back, so most 20 ms ticks are late. The clock is the real one, recorded
// at each reading, so the playhead can be checked exactly against it.
TEST(PlayerTimer, StarvedEventLoopKeepsThePlayheadOnTheClock)
{
    QElapsedTimer wall;
    wall.start();
    qint64 lastReading = 0;
    MotionPlayer player;
    // Every clock reading is stored, so each playheadChanged can be paired with the reading the
    // player used for it.
    player.setClock([&] { return lastReading = wall.elapsed(); });
    const int durationMs = 400;
    player.setMotion(rampMotion(durationMs, true), true);

    QTimer hog;
    hog.setInterval(30);
    // Fires every 30 ms and blocks the event loop for 120 ms each time, so the player's 20 ms
    // timer runs late.
    QObject::connect(&hog, &QTimer::timeout, [] { QThread::msleep(120); });
    struct Tick
    {
        int playheadMs;
        qint64 clockMs;
    };
    std::vector<Tick> ticks;
    QObject::connect(&player, &MotionPlayer::playheadChanged, [&](int timeMs) {
        ticks.push_back({timeMs, lastReading});
    });
    player.play();
    const qint64 playedAt = lastReading;
    hog.start();
    QTest::qWait(1500);
    hog.stop();
    player.pause();

    ASSERT_FALSE(ticks.empty());
    const qint64 span = ticks.back().clockMs - playedAt;
    // Fewer than three quarters of the expected ticks must have arrived. Otherwise the loop was
    // not really starved.
    EXPECT_LT(qint64(ticks.size()) * MotionPlayer::kTickMs, span * 3 / 4)
        << "the event loop was not starved; the test shows nothing";
    for (const Tick& tick : ticks)
        EXPECT_EQ(tick.playheadMs, (tick.clockMs - playedAt) % durationMs)
            << "at " << tick.clockMs - playedAt << " ms";
}

// The wall clock is the point here: the real 20 ms timer drives a short motion to
// its end and through the blend without any manual tick.
TEST(PlayerTimer, RealTimerPlaysToTheEndAndStops)
{
    MotionPlayer player;
    player.setMotion(rampMotion(200, false), true);
    QSignalSpy heads(&player, &MotionPlayer::playheadChanged);
    QSignalSpy stopped(&player, &MotionPlayer::playbackStopped);
    QElapsedTimer wall;
    wall.start();
    player.play();
    // Waits up to 5 s for the 200 ms motion and its blend to finish.
    ASSERT_TRUE(stopped.wait(5000));

    const std::vector<int> times = playheads(heads);
    ASSERT_GE(times.size(), 2u);
    EXPECT_EQ(times.back(), 0);
    EXPECT_EQ(times[times.size() - 2], 200) << "the end is shown before the blend";
    // Every playhead except the final return to 0 must be non-decreasing.
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end() - 1));
    EXPECT_GE(wall.elapsed(), 200 + MotionPlayer::kBlendSteps * MotionPlayer::kTickMs)
        << "neither the motion nor the blend may run ahead of real time";

    // Listens for a further 100 ms: no pose may arrive after the stop.
    QSignalSpy poses(&player, &MotionPlayer::poseUpdated);
    QTest::qWait(100);
    EXPECT_EQ(poses.size(), 0) << "the timer must stop with the blend";
}

} // namespace

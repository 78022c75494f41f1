// The window's controllers with the studio's own player, client, timeline and settings,
// but without the window: what they decide does not depend on it.
#include "FakeRobotLink.h"
#include "PollUntil.h"
#include "SettingsTestSupport.h"
#include "link/MqttClient.h"
#include "motion/MotionPlayer.h"
#include "motion/MotionSequence.h"
#include "motion/TrackingRecorder.h"
#include "robot/JointCalibration.h"
#include "shell/controllers/PlaybackController.h"
#include "shell/controllers/RobotLatencyController.h"
#include "shell/controllers/RobotLinkController.h"
#include "views/MotionDocument.h"
#include "views/SettingsDialog.h"
#include "views/TimelineWidget.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace {

using kolvanto::test::pollUntil;

// Fixture shared by the controller tests. Members are built in declaration order, so each
// controller is built after every object whose address it takes. Both controllers get nullptr as
// their last argument.
class ControllersTest : public ::testing::Test
{
protected:
    MqttClient client;
    MotionPlayer player;
    TimelineWidget timeline;
    SettingsDialog settings;
    MotionDocument document;
    // link must stay declared before playback: playback takes &link, and moving it after playback
    // would hand playback a pointer to a controller not yet built.
    RobotLinkController link{&client, &player, &timeline, &settings, nullptr};
    PlaybackController playback{&player, &timeline, &document, &link, nullptr};
};

// ---------------------------------------------------------------------------------------------
// Telemetry reaches the views at a bounded rate, never losing the latest report.

struct Shown
{
    // The pwm array exactly as that emission carried it, including channels not reported in it.
    ServoPwmArray pwm;
    // Channels whose valid flag was set in that emission, kept as a set so tests can compare them
    // directly.
    std::set<int> fresh;
};

// Turns every telemetryShown emission into one Shown entry, so tests can count draws and check
// what each one carried.
class TelemetryDisplayTest : public ControllersTest
{
protected:
    TelemetryDisplayTest()
    {
        // The joint angles are ignored. Each emission is appended to shown in arrival order, with
        // only its flagged channels listed as fresh.
        QObject::connect(
            &link, &RobotLinkController::telemetryShown, &link,
            [this](const JointAngleArray&, const ServoPwmArray& pwm, const ServoValidArray& fresh) {
                Shown frame{pwm, {}};
                for (int channel = 0; channel < kServoCount; ++channel) {
                    if (fresh[channel])
                        frame.fresh.insert(channel);
                }
                shown.push_back(frame);
            });
    }

    // Builds a report in which only the given channel has a value and is flagged valid; every
    // other channel is 0 and invalid. For example, report(4, 150) sets pwm[4] = 150 and valid[4] =
    // true.
    void report(int channel, int pwm)
    {
        ServoPwmArray values{};
        ServoValidArray valid{};
        values[channel] = pwm;
        valid[channel] = true;
        link.onTelemetryReceived(values, valid);
    }

    std::vector<Shown> shown;
};

// An all-invalid report must produce no draw. The real report right after it must then be drawn at
// once, so the empty one cannot have started a refresh interval.
TEST_F(TelemetryDisplayTest, ReportWithoutDataNeitherDrawsNorDelaysTheNextOne)
{
    link.onTelemetryReceived(ServoPwmArray{}, ServoValidArray{});
    EXPECT_TRUE(shown.empty());

    report(4, 150);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].pwm[4], 150);
    EXPECT_EQ(shown[0].fresh, std::set<int>{4});
}

// Reports inside one refresh interval are drawn together once it ends: the latest value of
// each channel, marked fresh for every channel any of them carried and for no other.
TEST_F(TelemetryDisplayTest, BurstIsDrawnOnceWithItsLatestValues)
{
    // The first report is drawn immediately, and that draw starts the refresh interval.
    report(4, 150);
    ASSERT_EQ(shown.size(), 1u);

    // These three arrive inside the interval. Channel 9 is reported twice, so only its later
    // value, 161, may reach the views.
    report(9, 160);
    report(12, 170);
    report(9, 161);
    EXPECT_EQ(shown.size(), 1u) << "drawn again inside the refresh interval";

    // pollUntil lets events run until the deferred draw appears, or returns false if it never
    // does.
    ASSERT_TRUE(pollUntil([&] { return shown.size() == 2; }));
    EXPECT_EQ(shown[1].pwm[9], 161);
    EXPECT_EQ(shown[1].pwm[12], 170);
    EXPECT_EQ(shown[1].pwm[4], 150) << "a channel keeps its last reported value";
    // Channel 4 was reported before the interval, so its pwm carries over but it is not marked
    // fresh.
    EXPECT_EQ(shown[1].fresh, (std::set<int>{9, 12}));
}

// ---------------------------------------------------------------------------------------------
// Stopping

class StoppingTest : public ControllersTest
{
protected:
    // Each stopping test starts from the default standby motion, moved to 400, so a stop has a
    // position away from the start to blend back from.
    StoppingTest()
    {
        player.setMotion(MotionSequence::createDefaultStandby(), true);
        player.seek(400, false);
    }
};

// The timeline's Stop button rewinds it right after asking for the blend to standby.
TEST_F(StoppingTest, StopButtonBlendsBackDespiteTheRewind)
{
    // stopClicked starts the blend. The timeChanged(0) that follows imitates the rewind the
    // timeline does next, and it must not cancel the blend.
    emit timeline.stopClicked();
    ASSERT_TRUE(player.isBlending());
    emit timeline.timeChanged(0);
    EXPECT_TRUE(player.isBlending());
}

TEST_F(StoppingTest, EmergencyStopHaltsTheBlendAndEndsSync)
{
    timeline.setSyncToRobot(true);
    ASSERT_TRUE(player.syncToRobot());
    timeline.setPlaying(true);
    emit timeline.stopClicked();
    ASSERT_TRUE(player.isBlending());

    // The hardware stop must end the blend and playback, and switch sync off in both the timeline
    // and the player, even while a blend is running.
    playback.onStopHardwareClicked();

    EXPECT_FALSE(player.isBlending());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(timeline.isPlaying());
    EXPECT_FALSE(timeline.isSyncToRobot());
    EXPECT_FALSE(player.syncToRobot());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Robot latency: measured while streaming, then made up for by streaming ahead.

// A robot whose servos move smoothly between the frames they receive, kLagMs behind them.
class LaggingRobot
{
public:
    // Delay in ms between a frame being sent and the simulated servos reaching it; the latency
    // tests expect this value to be measured.
    static constexpr int kLagMs = 90;

    explicit LaggingRobot(const FakeRobotLink& link) : link(link) {}

    // Looks back kLagMs from timeMs and interpolates linearly between the sent frames on either
    // side of that moment. Before the first frame it returns the first frame, with no frames it
    // returns zeros, and after the last frame it returns the last. Example: frames at 100 ms (300)
    // and 120 ms (320), so positionAt(200) gives t = 110, f = 0.5 and 310.
    ServoPwmArray positionAt(qint64 timeMs) const
    {
        const auto& frames = link.sent();
        const qint64 t = timeMs - kLagMs;
        if (frames.empty() || t <= frames.front().atMs)
            return frames.empty() ? ServoPwmArray{} : frames.front().pwm;
        // The loop stops at the first frame at or after t. The frame before it is earlier than t,
        // so the divisor is always positive.
        for (std::size_t i = 1; i < frames.size(); ++i) {
            if (frames[i].atMs < t)
                continue;
            const double f =
                double(t - frames[i - 1].atMs) / double(frames[i].atMs - frames[i - 1].atMs);
            ServoPwmArray pwm{};
            for (int ch = 0; ch < kServoCount; ++ch)
                pwm[ch] = int(std::lround(frames[i - 1].pwm[ch] +
                                          f * (frames[i].pwm[ch] - frames[i - 1].pwm[ch])));
            return pwm;
        }
        return frames.back().pwm;
    }

private:
    // The robot holds only a reference, so the link it reads must outlive it.
    const FakeRobotLink& link;
};

// Player, recorder and link all read the same simulated clock, now. Time moves only when
// playAndCompare increments it, which makes the measured latency repeatable.
class RobotLatencyTest : public ::testing::Test
{
protected:
    RobotLatencyTest()
    {
        // Clears the robot settings group before loading, so no latency stored by an earlier run
        // is present; the first test's "nothing measured yet" check relies on this.
        QSettings store = dialogStore();
        store.remove(QStringLiteral("robot"));
        store.sync();
        settings.loadSettings();
        player.setClock([this] { return now; });
        recorder.setClock([this] { return now; });
        recorder.listenTo(&link);
        // Every playbackStarted begins a new recorder run, so each playAndCompare call is measured
        // on its own.
        QObject::connect(&player, &MotionPlayer::playbackStarted, &recorder,
                         &TrackingRecorder::startRun);
        player.setRobotLink(&link);
        player.setSyncToRobot(true);
        player.setTxRateHz(50);
        player.setMotion(swayingMotion(), true);
    }

    // Three poses a second apart, each joint turned by its own amount.
    static MotionSequence swayingMotion()
    {
        const JointAngleArray rest = JointCalibration::instance()->defaultAngles();
        MotionSequence motion;
        motion.loop = true;
        for (int k = 0; k < 3; ++k) {
            JointAngleArray pose = rest;
            for (int ch = 0; ch < kServoCount; ++ch)
                pose[ch] += (k == 1 ? 8.0 : k == 2 ? -6.0 : 0.0) * (ch % 2 ? 1.0 : -1.0);
            motion.addKeyframe(k * 1000, pose, "linear");
        }
        // With loop set and a 3000 ms duration, a 4000 ms run wraps past the end back to the
        // start.
        motion.durationMs = 3000;
        return motion;
    }

    // Plays for runMs with the robot reporting every 10 ms; returns the RMS difference
    // between where the robot is and the pose the window shows at the same time.
    double playAndCompare(int runMs)
    {
        // Drops frames from an earlier run, so the lagging robot follows only this run's stream.
        link.clear();
        player.play();
        double squares = 0.0;
        int count = 0;
        // Each iteration is one simulated millisecond.
        for (int t = 1; t <= runMs; ++t) {
            ++now;
            // No event loop drives the player's timer here, so onTick is called directly every
            // kTickMs.
            if (t % MotionPlayer::kTickMs == 0)
                QMetaObject::invokeMethod(&player, "onTick", Qt::DirectConnection);
            // Reports are sent at t = 3, 13, 23 and so on, 3 ms off the 10 ms grid.
            if (t % 10 != 3)
                continue;
            const ServoPwmArray at = robot.positionAt(now);
            link.report(at, all());
            // Reports are stamped on arrival and stored on the recorder's own thread.
            QCoreApplication::sendPostedEvents(&recorder, QEvent::MetaCall);
            if (t < 1000)
                continue; // the robot is still catching up with the start
            for (int ch = 0; ch < kServoCount; ++ch) {
                // The robot's lagged position is compared with the pose the player holds at the
                // same simulated moment.
                const double d = at[ch] - player.currentPwm()[ch];
                squares += d * d;
                ++count;
            }
        }
        player.pause();
        // max(1, count) keeps a run of under 1000 ms, which collects no samples, from dividing by
        // zero; it then returns 0.
        return std::sqrt(squares / std::max(1, count));
    }

    static ServoValidArray all()
    {
        ServoValidArray valid{};
        valid.fill(true);
        return valid;
    }

    // Declared before the members whose clocks read it through this.
    qint64 now = 0;
    MotionPlayer player;
    TrackingRecorder recorder;
    // link must stay declared before robot, which binds a reference to it.
    FakeRobotLink link{[this] { return now; }};
    LaggingRobot robot{link};
    SettingsDialog settings;
    // Built last, after the recorder, player and settings it is given.
    RobotLatencyController latency{&recorder, &player, &settings, nullptr};
};

// The first run trails by about kLagMs, which must be measured within 3 ms and become the stream
// lead. The second run, streamed ahead, must cut the RMS error below a quarter of the first.
TEST_F(RobotLatencyTest, AStreamedPlaybackMeasuresTheLatencyAndTheNextOneMakesUpForIt)
{
    ASSERT_EQ(player.streamLeadMs(), 0) << "nothing measured yet";
    const double lateBy = playAndCompare(4000);
    EXPECT_NEAR(settings.robotLatencyMs(), LaggingRobot::kLagMs, 3);
    EXPECT_EQ(player.streamLeadMs(), settings.robotLatencyMs());

    const double inStep = playAndCompare(4000);
    EXPECT_GT(lateBy, 4.0) << "the robot visibly trailed the window";
    EXPECT_LT(inStep, lateBy / 4) << "streamed ahead, the robot moves with the window";
    EXPECT_NEAR(settings.robotLatencyMs(), LaggingRobot::kLagMs, 3)
        << "streaming ahead does not change what is measured";
}

// After a measured lead exists, the user clicks latencyMeasured, enters 40 and applies. The lead
// must become 40 and stay 40 through a further measured run.
TEST_F(RobotLatencyTest, TheUsersOwnLatencyIsAppliedWithTheSettings)
{
    playAndCompare(2000);
    ASSERT_GT(player.streamLeadMs(), 0);
    settings.show();
    SettingsControls controls(settings);
    ASSERT_TRUE(controls.complete());
    QTest::mouseClick(controls.latencyMeasured, Qt::LeftButton);
    controls.latency->setValue(40);
    QTest::mouseClick(controls.apply, Qt::LeftButton);
    EXPECT_EQ(player.streamLeadMs(), 40);
    playAndCompare(2000);
    EXPECT_EQ(player.streamLeadMs(), 40) << "a new measurement leaves the user's value";
}

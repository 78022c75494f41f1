// The "Tracking" tab against the simulated robot: the lag the servo model implies for a
// fast gait, next to no error for a slow motion, and the recording exported as CSV.

#include "FileDialogAnswer.h"
#include "StudioLinkSupport.h"
#include "link/ServoSimulation.h"
#include "motion/MotionPlayer.h"
#include "motion/TrackingRecorder.h"
#include "robot/JointCalibration.h"
#include "robot/RobotModel.h"
#include "views/MotionLibraryWidget.h"
#include "views/SettingsDialog.h"
#include "views/TrackingPanel.h"
#include "views/UrdfViewerWidget.h"

#include <QAbstractButton>
#include <QFile>
#include <QSet>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace studio_test;
using namespace std::chrono_literals;

namespace {

using Samples = std::vector<TrackingRecorder::Sample>;
using Trace = TrackingRecorder::Trace;

// The simulator's telemetry rate; the offline model reports on the same period.
constexpr int kSimRateHz = 100;
constexpr int kSimPeriodMs = 1000 / kSimRateHz;
// How long a run is watched before playback is paused.
constexpr std::int32_t kWatchedMs = 5000;
// The real path may add broker transit both ways and scheduling delays on a busy machine
// to the model's own lag, and the simulator ticks at another phase than the offline model.
constexpr int kLagBelowModelMs = 10;
constexpr int kLagAboveModelMs = 30;
// A joint must move at least this much for its lag to be worth comparing.
constexpr int kMovingPwm = 20;

Samples samplesOf(const TrackingRecorder& recorder, int channel, Trace trace)
{
    Samples samples;
    recorder.samplesSince(channel, trace, 0, samples);
    return samples;
}

RobotProtocol::Message setPwm(int channel, int pwm)
{
    RobotProtocol::Message message;
    message.type = RobotProtocol::SetPwm;
    message.servos.pwm[channel] = pwm;
    message.servos.valid[channel] = true;
    return message;
}

// What the simulator's servo model reports, every simulator tick, for one channel that
// starts where the robot reported it first and then takes the recorded commands as the
// simulator does: those sent before a tick are applied at that tick.
Samples modelReports(int channel, const Samples& commanded, std::int32_t firstReportedPwm,
                     std::int32_t untilMs)
{
    const std::optional<RobotModel> model =
        RobotModel::load(QStringLiteral(":/model/kolvanto.urdf"), *JointCalibration::instance());
    if (!model) {
        ADD_FAILURE() << "the shipped robot model did not load";
        return {};
    }
    ServoSimulation servos = ServoSimulation::fromModel(*JointCalibration::instance(), *model);
    RobotProtocol::Message relax;
    relax.type = RobotProtocol::Relax;
    servos.apply(relax);
    servos.moveRelaxed({{channel, firstReportedPwm}});
    Samples reports;
    std::size_t next = 0;
    for (std::int32_t tick = 0; tick <= untilMs; tick += kSimPeriodMs) {
        for (; next < commanded.size() && commanded[next].timeMs <= tick; ++next)
            servos.apply(setPwm(channel, commanded[next].pwm));
        servos.step(kSimPeriodMs / 1000.0);
        reports.push_back({tick, servos.positions()[channel]});
    }
    return reports;
}

int range(const Samples& samples)
{
    const auto [low, high] =
        std::minmax_element(samples.begin(), samples.end(),
                            [](const TrackingRecorder::Sample& a,
                               const TrackingRecorder::Sample& b) { return a.pwm < b.pwm; });
    return samples.empty() ? 0 : high->pwm - low->pwm;
}

class MainWindowTrackingTest : public ::testing::Test
{
protected:
    void SetUp() override { clearSettings(); }

    // A studio connected to a simulated robot that has reported at least once, with the
    // "Tracking" tab open.
    void startWithSimulator(const QString& robotId)
    {
        sim = std::make_unique<SimulatedRobot>(sharedBroker().port(), robotId, kSimRateHz);
        ASSERT_TRUE(sim->running());
        studio = connectedStudio(sharedBroker().port(), robotId, 50);
        ASSERT_TRUE(pollUntil([&] { return studio->viewer()->hasTelemetry(); }, 15s))
            << sim->output().toStdString();
        recorder = studio->window().findChild<TrackingRecorder*>();
        panel = studio->window().findChild<TrackingPanel*>();
        ASSERT_NE(recorder, nullptr);
        ASSERT_NE(panel, nullptr);
        auto* tabs = qobject_cast<QTabWidget*>(panel->parentWidget()->parentWidget());
        ASSERT_NE(tabs, nullptr);
        EXPECT_EQ(tabs->tabText(tabs->indexOf(panel)), QStringLiteral("Tracking"));
        tabs->setCurrentWidget(panel);
        ASSERT_TRUE(panel->isVisible());
    }

    // "Play on Robot" for a file, as the library panel asks for it; then a run of
    // kWatchedMs is recorded and playback paused.
    // playedMs: how far the playhead must have come too; on a busy machine the player's
    // ticks fall behind the clock.
    void playWatchedRun(const QString& path, int playedMs = 0)
    {
        emit studio->window().findChild<MotionLibraryWidget*>()->motionPlayOnRobotRequested(path);
        ASSERT_TRUE(studio->player()->isPlaying());
        ASSERT_TRUE(pollUntil(
            [&] {
                return recorder->sampleCount(0, Trace::Commanded) > 0 &&
                       samplesOf(*recorder, 0, Trace::Commanded).back().timeMs >= kWatchedMs &&
                       studio->player()->currentTimeMs() >= playedMs;
            },
            60s))
            << recorder->sampleCount(0, Trace::Commanded) << " commands recorded";
        studio->click(QStringLiteral("⏸ Pause"));
        panel->refreshNow();
    }

    TrackingRecorder::JointTracking shown(int channel) const
    {
        for (const auto& joint : panel->shownTracking()) {
            if (joint.channel == channel)
                return joint;
        }
        ADD_FAILURE() << "channel " << channel << " is not in the table";
        return {};
    }

    std::unique_ptr<SimulatedRobot> sim;
    std::unique_ptr<Studio> studio;
    TrackingRecorder* recorder = nullptr;
    TrackingPanel* panel = nullptr;
};

TEST_F(MainWindowTrackingTest, FastGaitLagsAsTheServoModelImplies)
{
    startWithSimulator(QStringLiteral("trackfast"));
    playWatchedRun(QStringLiteral(":/motions/walk_forward.kmo.json"));

    int compared = 0;
    std::vector<int> modelLags;
    for (int channel = 0; channel < kServoCount; ++channel) {
        const Samples commanded = samplesOf(*recorder, channel, Trace::Commanded);
        const Samples reported = samplesOf(*recorder, channel, Trace::Reported);
        ASSERT_FALSE(reported.empty());
        SCOPED_TRACE("channel " + std::to_string(channel));
        const auto expected = TrackingRecorder::analyseChannel(
            channel, commanded,
            modelReports(channel, commanded, reported.front().pwm, commanded.back().timeMs));
        if (expected.lagKnown)
            modelLags.push_back(expected.lagMs);
        if (range(commanded) < kMovingPwm)
            continue;
        ASSERT_TRUE(expected.lagKnown);
        // The model lags by about its time constant: a check that it is not idle.
        EXPECT_GE(expected.lagMs, 20);
        const auto measured = shown(channel);
        ASSERT_TRUE(measured.lagKnown);
        EXPECT_GE(measured.lagMs, expected.lagMs - kLagBelowModelMs);
        EXPECT_LE(measured.lagMs, expected.lagMs + kLagAboveModelMs);
        ++compared;
    }
    EXPECT_GE(compared, 4) << "the gait moves the legs";
    // The pause measured the robot's latency: a typical joint's lag, which the settings now
    // use to stream ahead.
    ASSERT_FALSE(modelLags.empty());
    std::sort(modelLags.begin(), modelLags.end());
    const int typicalLag = modelLags[modelLags.size() / 2];
    const auto* settings = studio->window().findChild<SettingsDialog*>();
    ASSERT_NE(settings, nullptr);
    EXPECT_GE(settings->robotLatencyMs(), typicalLag - kLagBelowModelMs);
    EXPECT_LE(settings->robotLatencyMs(), typicalLag + kLagAboveModelMs);
    EXPECT_EQ(studio->player()->streamLeadMs(), settings->robotLatencyMs());
    // Worst first.
    const auto& table = panel->shownTracking();
    for (std::size_t i = 1; i < table.size(); ++i) {
        if (table[i].samples > 0) {
            EXPECT_GE(table[i - 1].rmsError, table[i].rmsError);
        }
    }
}

TEST_F(MainWindowTrackingTest, SlowMotionIsFollowedWithNextToNoError)
{
    startWithSimulator(QStringLiteral("trackslow"));
    // From the pose the robot reports, two joints move 20 PWM units in 10 s.
    const ServoPwmArray start = studio->viewer()->telemetryJointPwm();
    JointCalibration* limits = JointCalibration::instance();
    JointAngleArray from{};
    for (int channel = 0; channel < kServoCount; ++channel)
        from[channel] = limits->pwmToAngle(channel, start[channel]);
    JointAngleArray to = from;
    for (const int channel : {3, 12})
        to[channel] = limits->pwmToAngle(channel, start[channel] + 20);
    MotionSequence slow;
    slow.name = "slow";
    slow.loop = false;
    slow.addKeyframe(0, from, "linear");
    slow.addKeyframe(10000, to, "linear");
    slow.durationMs = 10000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("slow.kmo.json"));
    ASSERT_TRUE(slow.saveToFile(path.toStdString()));

    playWatchedRun(path, kWatchedMs);
    // Within a unit of rounding on each side, and never more than two units off.
    for (int channel = 0; channel < kServoCount; ++channel) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        const auto joint = shown(channel);
        EXPECT_GT(joint.samples, kWatchedMs / kSimPeriodMs / 2);
        EXPECT_LE(joint.rmsError, 1.0);
        EXPECT_LE(joint.peakError, 2);
    }
    EXPECT_GE(range(samplesOf(*recorder, 3, Trace::Commanded)), 4) << "the motion moved";
}

TEST_F(MainWindowTrackingTest, ExportWritesTheRecordingAsCsv)
{
    startWithSimulator(QStringLiteral("trackcsv"));
    playWatchedRun(QStringLiteral(":/motions/walk_forward.kmo.json"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    FileDialogAnswer answer(path);
    QTest::mouseClick(qobject_cast<QAbstractButton*>(
                          panel->findChild<QWidget*>(QStringLiteral("trackingExportButton"))),
                      Qt::LeftButton);
    ASSERT_TRUE(answer.seen());
    EXPECT_EQ(answer.title(), QStringLiteral("Export Tracking"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_TRUE(written.startsWith("time_ms,channel,commanded,reported\n"));
    // The robot kept reporting after the click: every row written is still recorded.
    const QList<QByteArray> recorded = QByteArray::fromStdString(recorder->csv()).split('\n');
    const QSet<QByteArray> recordedRows(recorded.begin(), recorded.end());
    for (const QByteArray& row : written.split('\n')) {
        EXPECT_TRUE(recordedRows.contains(row)) << row.constData();
    }
    EXPECT_GT(written.count('\n'), kWatchedMs / 20 * kServoCount);
}

} // namespace

// What the robot was told against what it reported: lag, errors, memory bound, CSV.
#include "motion/TrackingRecorder.h"

#include "FakeRobotLink.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using Trace = TrackingRecorder::Trace;

constexpr double kPi = 3.14159265358979323846;
constexpr int kCommandPeriodMs = 20;
// Telemetry on its own grid, so that reports never line up with commands.
constexpr int kReportPeriodMs = 10;
constexpr int kReportOffsetMs = 7;
constexpr int kRunMs = 6000;

using Waveform = std::function<double(double timeMs)>;

double sine(double timeMs)
{
    return 150.0 + 60.0 * std::sin(2.0 * kPi * timeMs / 1500.0);
}

// A gait-like trace: holds, then eased moves between three poses.
double steps(double timeMs)
{
    const double poses[] = {120.0, 180.0, 140.0, 120.0};
    // A delayed trace asks for times before the start, where the servo still rests.
    if (timeMs < 0)
        return poses[0];
    const double phase = std::fmod(timeMs, 1200.0) / 400.0;
    const int segment = static_cast<int>(phase);
    const double t = phase - segment;
    const double eased = t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
    return poses[segment] + (poses[segment + 1] - poses[segment]) * eased;
}

ServoValidArray only(int channel)
{
    ServoValidArray mask{};
    mask[channel] = true;
    return mask;
}

ServoPwmArray value(int channel, double pwm)
{
    ServoPwmArray values{};
    values[channel] = static_cast<int>(std::lround(pwm));
    return values;
}

// One run on `channel`: commands of `command` every 20 ms and reports of `report` every
// 10 ms, both whole PWM units as on the wire.
void record(TrackingRecorder& recorder, int channel, const Waveform& command,
            const Waveform& report)
{
    recorder.startRunAt(0);
    for (int t = 0; t <= kRunMs; ++t) {
        if (t % kCommandPeriodMs == 0)
            recorder.addCommand(t, value(channel, command(t)), only(channel));
        if (t % kReportPeriodMs == kReportOffsetMs)
            recorder.addReport(t, value(channel, report(t)), only(channel));
    }
}

TrackingRecorder::JointTracking trackingOf(const TrackingRecorder& recorder, int channel)
{
    for (const TrackingRecorder::JointTracking& joint : recorder.analyse()) {
        if (joint.channel == channel)
            return joint;
    }
    ADD_FAILURE() << "channel " << channel << " missing from the analysis";
    return {};
}

TEST(TrackingRecorderTest, FindsTheDelayOfADelayedTraceToTheMillisecond)
{
    const struct
    {
        const char* name;
        Waveform waveform;
    } waveforms[] = {{"sine", sine}, {"steps", steps}};
    for (const auto& waveform : waveforms) {
        for (const int delayMs : {0, 1, 37, 120, 255, 499, 500}) {
            SCOPED_TRACE(std::string(waveform.name) + " delayed " + std::to_string(delayMs));
            TrackingRecorder recorder;
            const Waveform delayed = [&](double t) { return waveform.waveform(t - delayMs); };
            record(recorder, 3, waveform.waveform, delayed);
            const auto joint = trackingOf(recorder, 3);
            ASSERT_TRUE(joint.lagKnown);
            EXPECT_NEAR(joint.lagMs, delayMs, 1);
            // A servo that also sits 12 units off its target lags just as much.
            const Waveform offset = [&](double t) { return delayed(t) + 12.0; };
            record(recorder, 3, waveform.waveform, offset);
            EXPECT_NEAR(trackingOf(recorder, 3).lagMs, delayMs, 1) << "with an offset";
            EXPECT_GT(joint.samples, kRunMs / kReportPeriodMs - 10);
            if (delayMs >= 37) {
                EXPECT_GT(joint.rmsError, 5.0) << "a delay is an error at the same time";
            }
        }
    }
}

// A short run that starts with the robot resting away from the motion: telemetry flows for
// a while before the first commanded pose, and the servo only sets off when the first
// command reaches it. What it reported before it was commanded anything says nothing about
// its lag; the delay is found from what followed the commands alone.
TEST(TrackingRecorderTest, ReportsBeforeTheFirstCommandDoNotShiftTheLag)
{
    constexpr int kFirstCommandMs = 800;
    constexpr int kLastCommandMs = 2000;
    constexpr double kRestPwm = 100.0;
    const Waveform commanded = [](double t) { return t < kFirstCommandMs ? kRestPwm : sine(t); };
    for (const int delayMs : {40, 120, 250}) {
        SCOPED_TRACE(delayMs);
        TrackingRecorder recorder;
        recorder.startRunAt(0);
        for (int t = 0; t <= kLastCommandMs + 300; ++t) {
            if (t % kCommandPeriodMs == 0 && t >= kFirstCommandMs && t <= kLastCommandMs)
                recorder.addCommand(t, value(5, commanded(t)), only(5));
            if (t % kReportPeriodMs == kReportOffsetMs)
                recorder.addReport(t, value(5, commanded(t - delayMs)), only(5));
        }
        const auto joint = trackingOf(recorder, 5);
        ASSERT_TRUE(joint.lagKnown);
        EXPECT_NEAR(joint.lagMs, delayMs, 1);
    }
}

TEST(TrackingRecorderTest, IdenticalTracesHaveNoErrorAndNoLag)
{
    TrackingRecorder recorder;
    record(recorder, 8, sine, sine);
    const auto joint = trackingOf(recorder, 8);
    ASSERT_TRUE(joint.lagKnown);
    EXPECT_EQ(joint.lagMs, 0);
    // Only the whole-unit rounding of both traces remains.
    EXPECT_LT(joint.rmsError, 0.6);
    EXPECT_LE(joint.peakError, 1);
}

TEST(TrackingRecorderTest, ErrorsAreReportedMinusCommandedAtTheSameTime)
{
    const struct
    {
        const char* name;
        Waveform command;
        Waveform report;
        bool lagKnown;
        double rms;
        int peak;
    } cases[] = {
        // A servo 3 units off its target: no lag to find in a trace that never moves.
        {"constant offset", [](double) { return 150.0; }, [](double) { return 153.0; }, false, 3.0,
         3},
        {"below", [](double) { return 150.0; }, [](double) { return 146.0; }, false, 4.0, 4},
        // One report in 600 is 30 units off: a peak the RMS hardly shows.
        {"one spike", [](double) { return 150.0; },
         [](double t) { return t == 3007 ? 180.0 : 150.0; }, false, 30.0 / std::sqrt(600.0), 30},
        {"moving with offset", sine, [](double t) { return sine(t) + 5.0; }, true, 5.0, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackingRecorder recorder;
        record(recorder, 0, c.command, c.report);
        const auto joint = trackingOf(recorder, 0);
        EXPECT_EQ(joint.lagKnown, c.lagKnown);
        EXPECT_EQ(joint.lagMs, 0);
        EXPECT_NEAR(joint.rmsError, c.rms, 0.3);
        EXPECT_NEAR(joint.peakError, c.peak, 1);
    }
}

TEST(TrackingRecorderTest, ListsTheWorstJointFirstAndUnmeasuredJointsLast)
{
    TrackingRecorder recorder;
    recorder.startRunAt(1000);
    ServoValidArray all{};
    all.fill(true);
    ServoPwmArray command{};
    command.fill(150);
    ServoPwmArray report = command;
    report[5] = 170;
    report[2] = 152;
    report[11] = 160;
    ServoValidArray reported = all;
    reported[16] = false;
    for (int t = 1000; t <= 2000; t += 20) {
        recorder.addCommand(t, command, all);
        recorder.addReport(t + 5, report, reported);
    }
    const auto joints = recorder.analyse();
    ASSERT_EQ(joints.size(), std::size_t(kServoCount));
    EXPECT_EQ(joints[0].channel, 5);
    EXPECT_EQ(joints[1].channel, 11);
    EXPECT_EQ(joints[2].channel, 2);
    EXPECT_EQ(joints.back().channel, 16);
    EXPECT_EQ(joints.back().samples, 0);
}

// The robot's latency is the lag of a typical joint: one sluggish servo among quick ones
// does not set it, and joints that never moved have no say.
TEST(TrackingRecorderTest, TheRobotsLatencyIsTheMedianJointLag)
{
    const std::vector<std::vector<int>> runs = {{60, 70, 80, 90, 400}, {45, 45, 120, 130}, {210}};
    for (const std::vector<int>& delays : runs) {
        TrackingRecorder recorder;
        recorder.startRunAt(0);
        ServoValidArray all{};
        all.fill(true);
        for (int t = 0; t <= kRunMs; ++t) {
            ServoPwmArray command{};
            ServoPwmArray report{};
            command.fill(150);
            report.fill(150);
            for (std::size_t channel = 0; channel < delays.size(); ++channel) {
                command[channel] = int(std::lround(steps(t)));
                report[channel] = int(std::lround(steps(t - delays[channel])));
            }
            if (t % kCommandPeriodMs == 0)
                recorder.addCommand(t, command, all);
            if (t % kReportPeriodMs == kReportOffsetMs)
                recorder.addReport(t, report, all);
        }
        std::vector<int> sorted = delays;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t n = sorted.size();
        const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
        const std::optional<int> latency = TrackingRecorder::medianLagMs(recorder.analyse());
        ASSERT_TRUE(latency.has_value());
        EXPECT_NEAR(*latency, median, 1.5) << ::testing::PrintToString(delays);
    }
    TrackingRecorder still;
    still.startRunAt(0);
    EXPECT_FALSE(TrackingRecorder::medianLagMs(still.analyse()).has_value())
        << "a run without commands measures nothing";
}

TEST(TrackingRecorderTest, KeepsTheNewestSamplesWithinItsFixedCapacity)
{
    TrackingRecorder recorder;
    recorder.startRunAt(0);
    const int extra = 250;
    for (int i = 0; i < TrackingRecorder::kCapacity + extra; ++i) {
        recorder.addCommand(i * 20, value(4, i % 200), only(4));
        recorder.addReport(i * 20 + 3, value(4, i % 200), only(4));
    }
    EXPECT_EQ(recorder.sampleCount(4, Trace::Commanded), TrackingRecorder::kCapacity);
    EXPECT_EQ(recorder.sampleCount(4, Trace::Reported), TrackingRecorder::kCapacity);
    EXPECT_EQ(recorder.sampleCount(5, Trace::Commanded), 0);
    std::vector<TrackingRecorder::Sample> samples;
    recorder.samplesSince(4, Trace::Commanded, 0, samples);
    ASSERT_EQ(samples.size(), std::size_t(TrackingRecorder::kCapacity));
    EXPECT_EQ(samples.front().timeMs, extra * 20);
    EXPECT_EQ(samples.back().timeMs, (TrackingRecorder::kCapacity + extra - 1) * 20);
    const std::int32_t lastSecond = samples.back().timeMs - 1000;
    recorder.samplesSince(4, Trace::Commanded, lastSecond, samples);
    EXPECT_EQ(samples.size(), std::size_t(51));
    EXPECT_EQ(samples.front().timeMs, lastSecond);
}

TEST(TrackingRecorderTest, ANewRunForgetsTheLastAndIgnoresReportsStampedBeforeIt)
{
    TrackingRecorder recorder;
    int runs = 0;
    QObject::connect(&recorder, &TrackingRecorder::runStarted, [&runs] { ++runs; });
    recorder.startRunAt(100);
    recorder.addCommand(200, value(1, 150), only(1));
    recorder.startRunAt(1000);
    recorder.addReport(990, value(1, 150), only(1));
    recorder.addReport(1010, value(1, 151), only(1));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(recorder.sampleCount(1, Trace::Commanded), 0);
    std::vector<TrackingRecorder::Sample> samples;
    recorder.samplesSince(1, Trace::Reported, 0, samples);
    ASSERT_EQ(samples.size(), std::size_t(1));
    EXPECT_EQ(samples[0].timeMs, 10);
    EXPECT_EQ(recorder.latestMs(), 10);
    recorder.onStreamingToggled(false);
    EXPECT_EQ(runs, 2);
}

TEST(TrackingRecorderTest, WritesOneCsvRowPerSampleInTimeOrder)
{
    TrackingRecorder recorder;
    recorder.startRunAt(5000);
    ServoValidArray both{};
    both[0] = both[16] = true;
    ServoPwmArray pose{};
    pose[0] = 135;
    pose[16] = 1;
    recorder.addCommand(5000, pose, both);
    pose[0] = 270;
    recorder.addReport(5020, pose, only(0));
    recorder.addCommand(5020, value(16, 42), only(16));
    recorder.addReport(5033, value(16, -1), only(16));
    EXPECT_EQ(recorder.csv(), "time_ms,channel,commanded,reported\n"
                              "0,0,135,\n"
                              "0,16,1,\n"
                              "20,0,,270\n"
                              "20,16,42,\n"
                              "33,16,,-1\n");
    recorder.startRunAt(6000);
    EXPECT_EQ(recorder.csv(), "time_ms,channel,commanded,reported\n");
}

// Through the link: a pose is commanded when it goes out, and a report is stamped when
// it arrives, even when the recorder's thread gets to it later.
TEST(TrackingRecorderTest, RecordsWhatTheLinkSendsAndReports)
{
    qint64 now = 5000;
    TrackingRecorder recorder;
    recorder.setClock([&now] { return now; });
    FakeRobotLink link([&now] { return now; });
    recorder.listenTo(&link);
    recorder.startRunAt(5000);

    now = 5100;
    link.sendPwm(value(3, 120));
    now = 5130;
    link.report(value(3, 118), only(3));
    now = 5500;
    QCoreApplication::processEvents();

    std::vector<TrackingRecorder::Sample> commanded;
    std::vector<TrackingRecorder::Sample> reported;
    recorder.samplesSince(3, Trace::Commanded, 0, commanded);
    recorder.samplesSince(3, Trace::Reported, 0, reported);
    ASSERT_EQ(commanded.size(), 1u);
    EXPECT_EQ(commanded[0].timeMs, 100);
    EXPECT_EQ(commanded[0].pwm, 120);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].timeMs, 130);
    EXPECT_EQ(reported[0].pwm, 118);
    EXPECT_EQ(recorder.sampleCount(4, Trace::Reported), 0);

    link.setConnected(false);
    link.sendPwm(value(3, 200));
    EXPECT_EQ(recorder.sampleCount(3, Trace::Commanded), 1) << "nothing went out";
}

} // namespace

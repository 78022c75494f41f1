// Timing figures for the studio window, run under a display (xvfb-run):
//  1. start-up: process start (just before fork) to the 3D view's first swapped frame,
//     repeated --runs times in fresh processes;
//  2. a slider dragged at 50 Hz with "Sync to Robot" on for --seconds (default 60):
//     frames sent and received by the paho robot, CPU time of the GUI thread;
//  3. the simulated robot standing still and reporting for --telemetry-seconds (default 20)
//     each, once with the 3D views repainting on every report and once only on change:
//     at 50 Hz the whole process's CPU share; at 100 Hz the delay of calls queued to the
//     GUI thread every 10 ms;
//  4. the tracking recorder and its panel fed 50 Hz commands and telemetry on every channel
//     for --tracking-seconds (default 20): GUI-thread CPU as a share of wall time
//     (--tracking-only 1 runs just this);
//  5. event-loop latency while the Physics tab simulates the forward walk (10 passes and
//     the model variants) on its worker, beside the same window idle;
//  6. a five-minute song added to the motion: time until its waveform and beats are ready
//     and the queued-call delay meanwhile; then --music-seconds (default 60) of playback
//     with the song: the gap between the song position the audio player reports and the
//     playhead (needs a sound server; the test command starts one with a null sink).
// --telemetry-only 1 runs just 3, --music-only 1 just 6.
// Targets: start-up under 1 s, under 5 % of a core with a still robot reporting at 50 Hz,
// event-loop latency p99 under 20 ms, a song ready in under 2 s, playhead and song within
// 20 ms of each other.

#include "KolvantoVersion.h"
#include "MosquittoBroker.h"
#include "RobotPeerProcess.h"
#include "StudioSandbox.h"
#include "WavFile.h"
#include "link/MqttClient.h"
#include "motion/MotionLibrary.h"
#include "motion/MotionPlayer.h"
#include "motion/TrackingRecorder.h"
#include "shell/MainWindow.h"
#include "shell/MessageHandler.h"
#include "shell/StudioApplication.h"
#include "views/MotionDocument.h"
#include "views/MusicAnalysis.h"
#include "views/MusicPlayback.h"
#include "views/PhysicsController.h"
#include "views/PhysicsPanel.h"
#include "views/TimelineWidget.h"
#include "views/TrackingPanel.h"
#include "views/UrdfViewerWidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using kolvanto::test::MosquittoBroker;
using kolvanto::test::RobotPeerProcess;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kChildFlag = "--startup-child";
const char* const kFirstFrameMarker = "FIRST_FRAME";

struct Options
{
    int runs = 5;
    int seconds = 60;
    int telemetrySeconds = 20;
    int trackingSeconds = 20;
    int musicSeconds = 60;
    bool trackingOnly = false;
    bool telemetryOnly = false;
    bool musicOnly = false;
};

Options parseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const int value = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--runs") == 0)
            o.runs = value;
        else if (std::strcmp(argv[i], "--seconds") == 0)
            o.seconds = value;
        else if (std::strcmp(argv[i], "--telemetry-seconds") == 0)
            o.telemetrySeconds = value;
        else if (std::strcmp(argv[i], "--tracking-seconds") == 0)
            o.trackingSeconds = value;
        else if (std::strcmp(argv[i], "--tracking-only") == 0)
            o.trackingOnly = std::atoi(argv[i + 1]) != 0;
        else if (std::strcmp(argv[i], "--telemetry-only") == 0)
            o.telemetryOnly = std::atoi(argv[i + 1]) != 0;
        else if (std::strcmp(argv[i], "--music-seconds") == 0)
            o.musicSeconds = value;
        else if (std::strcmp(argv[i], "--music-only") == 0)
            o.musicOnly = std::atoi(argv[i + 1]) != 0;
    }
    return o;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p / 100.0 * double(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// A real event loop (no busy polling, so the CPU figures are the window's own).
void runFor(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

void pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    if (done())
        return;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    poll.start(10);
    loop.exec();
}

// ---------------------------------------------------------------------------------------
// 1. Start-up

// The child: the program's own start-up, ending at the first frame the 3D view swaps.
int runStartupChild(int argc, char** argv)
{
    qInstallMessageHandler(gracefulMessageHandler);
    StudioApplication::prepareProcess();
    QApplication app(argc, argv);
    StudioApplication::initialise(app);
    MotionLibrary::instance()->init();
    MainWindow window(nullptr);
    auto* viewer = window.findChild<UrdfViewerWidget*>(QStringLiteral("viewer"));
    QObject::connect(viewer, &QOpenGLWidget::frameSwapped, &app, [] {
        std::printf("%s\n", kFirstFrameMarker);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    window.show();
    return QApplication::exec();
}

// Milliseconds from just before fork to the child's marker, or -1.
double timeOneStartup(const char* self)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -1;
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::execl(self, self, kChildFlag, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string out;
    char buf[256];
    double ms = -1;
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) {
        out.append(buf, std::size_t(n));
        if (ms < 0 && out.find(kFirstFrameMarker) != std::string::npos)
            ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    ::close(pipeFds[0]);
    ::waitpid(pid, nullptr, 0);
    return ms;
}

void benchStartup(const char* self, int runs)
{
    std::printf("start-up (process start to first painted frame), %d runs:\n", runs);
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double ms = timeOneStartup(self);
        std::printf("  run %d: %.1f ms\n", i + 1, ms);
        if (ms >= 0)
            times.push_back(ms);
    }
    std::printf("  median %.1f ms, min %.1f ms, max %.1f ms (target < 1000 ms)\n",
                percentile(times, 50), percentile(times, 0), percentile(times, 100));
}

// ---------------------------------------------------------------------------------------
// 2 and 3 share a studio connected to a private broker.

void writeLinkSettings(int port, const QString& robotId)
{
    QSettings store(QString::fromLatin1(kolvanto::version::kOrganizationName),
                    QString::fromLatin1(kolvanto::version::kApplicationName));
    store.setValue(QStringLiteral("mqtt/host"), QStringLiteral("127.0.0.1"));
    store.setValue(QStringLiteral("mqtt/port"), port);
    store.setValue(QStringLiteral("mqtt/robot_id"), robotId);
    store.setValue(QStringLiteral("mqtt/autoconnect"), true);
    store.setValue(QStringLiteral("tx/rate_hz"), 20);
    store.sync();
}

bool openConnectedStudio(std::unique_ptr<MainWindow>& window, int port, const QString& robotId)
{
    writeLinkSettings(port, robotId);
    window = std::make_unique<MainWindow>(nullptr);
    window->show();
    auto* client = window->findChild<MqttClient*>();
    pumpUntil([&] { return client->isConnected(); }, std::chrono::seconds(15));
    return client->isConnected();
}

void setSync(MainWindow& window)
{
    for (QAbstractButton* b : window.findChildren<QAbstractButton*>()) {
        if (b->text() == QStringLiteral("⚡ Sync to Robot") && !b->isChecked())
            b->click();
    }
}

void benchSliderSession(int port, int seconds)
{
    RobotPeerProcess robot(port, "benchslider");
    std::unique_ptr<MainWindow> window;
    if (!robot.start() || !openConnectedStudio(window, port, QStringLiteral("benchslider"))) {
        std::printf("slider session: set-up failed\n");
        return;
    }
    setSync(*window);
    auto* slider = window->findChild<QSlider*>(QStringLiteral("jointSlider5"));
    auto* client = window->findChild<MqttClient*>();
    int sent = 0;
    QObject::connect(client, &MqttClient::messageSent, [&sent](int) { ++sent; });

    // A drag sweeping the joint back and forth, one change every 20 ms.
    int value = slider->minimum();
    int step = 7;
    int changes = 0;
    QTimer drag;
    drag.setTimerType(Qt::PreciseTimer);
    QObject::connect(&drag, &QTimer::timeout, [&] {
        if (value + step > slider->maximum() || value + step < slider->minimum())
            step = -step;
        value += step;
        slider->setValue(value);
        ++changes;
    });
    const double cpuStart = threadCpuSeconds();
    const auto start = Clock::now();
    drag.start(20);
    runFor(std::chrono::seconds(seconds));
    drag.stop();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = threadCpuSeconds() - cpuStart;
    runFor(std::chrono::milliseconds(500));

    std::printf("slider session, %d s at 50 Hz with sync on (20 Hz transmit rate):\n", seconds);
    std::printf("  slider changes %d, frames sent %d (%.1f/s), received by the robot %zu\n",
                changes, sent, sent / wall, robot.frames().size());
    std::printf("  GUI thread CPU %.2f s of %.1f s wall (%.1f %%)\n", cpu, wall,
                100.0 * cpu / wall);
}

// Calls queued to the GUI thread every 10 ms from another thread; the delay until each
// runs is how long an event waits in the loop.
class LoopProbe
{
public:
    explicit LoopProbe(QObject* target) : m_target(target) {}

    std::vector<double> run(std::chrono::milliseconds duration)
    {
        std::atomic<bool> stop{false};
        std::thread poster([&] {
            auto next = Clock::now();
            while (!stop) {
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
                const auto posted = Clock::now();
                QMetaObject::invokeMethod(
                    m_target,
                    [this, posted] {
                        m_delaysMs.push_back(
                            std::chrono::duration<double, std::milli>(Clock::now() - posted)
                                .count());
                    },
                    Qt::QueuedConnection);
            }
        });
        runFor(duration);
        stop = true;
        poster.join();
        runFor(std::chrono::milliseconds(100));
        return m_delaysMs;
    }

private:
    QObject* m_target;
    std::vector<double> m_delaysMs;
};

void printLatency(const char* what, const std::vector<double>& delays)
{
    std::printf("  %s: queued-call latency p50 %.2f ms, p99 %.2f ms, max %.2f ms over %zu probes\n",
                what, percentile(delays, 50), percentile(delays, 99), percentile(delays, 100),
                delays.size());
}

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct TelemetryRun
{
    bool ok = false;
    int messages = 0;
    double framesPerSecond = 0.0;
    double processCpuShare = 0.0;
    std::vector<double> delaysMs;
};

// A connected studio following the simulated robot (standing still) that reports at rateHz
// for seconds; with probe, calls are queued to the GUI thread every 10 ms meanwhile.
TelemetryRun followStillRobot(int port, const QString& robotId, int rateHz, int seconds, bool probe)
{
    TelemetryRun run;
    QProcess sim;
    sim.start(QStringLiteral(ROBOT_SIM_EXE),
              {QStringLiteral("--port"), QString::number(port), QStringLiteral("--robot-id"),
               robotId, QStringLiteral("--rate"), QString::number(rateHz)});
    std::unique_ptr<MainWindow> window;
    if (!sim.waitForStarted(5000) || !openConnectedStudio(window, port, robotId))
        return run;
    auto* client = window->findChild<MqttClient*>();
    QObject::connect(
        client, &MqttClient::telemetryReceived, window.get(), [&run] { ++run.messages; },
        Qt::QueuedConnection);
    pumpUntil([&] { return run.messages > 0; }, std::chrono::seconds(10));
    // Let the simulated servos settle and the first frames of the report be drawn.
    runFor(std::chrono::seconds(1));
    int frames = 0;
    QObject::connect(window->findChild<UrdfViewerWidget*>(QStringLiteral("viewer")),
                     &QOpenGLWidget::frameSwapped, [&frames] { ++frames; });
    run.messages = 0;
    const double cpuStart = processCpuSeconds();
    const auto start = Clock::now();
    if (probe)
        run.delaysMs = LoopProbe(window.get()).run(std::chrono::seconds(seconds));
    else
        runFor(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    run.processCpuShare = (processCpuSeconds() - cpuStart) / wall;
    run.framesPerSecond = frames / wall;
    run.ok = run.messages > 0;
    sim.terminate();
    sim.waitForFinished(3000);
    return run;
}

// The same run with every view setter repainting (as before) and with unchanged poses
// skipped.
void benchStillRobot(int port, int rateHz, int seconds, bool probe)
{
    std::printf("a still robot reporting at %d Hz for %d s, repaint on every report vs only "
                "on change:\n",
                rateHz, seconds);
    TelemetryRun runs[2];
    for (const bool skip : {false, true}) {
        UrdfViewerWidget::setSkipUnchangedRedraws(skip);
        const QString robotId = QStringLiteral("benchstill%1%2").arg(rateHz).arg(int(skip));
        TelemetryRun& run = runs[int(skip)];
        run = followStillRobot(port, robotId, rateHz, seconds, probe);
        if (!run.ok) {
            std::printf("  set-up failed\n");
            return;
        }
        std::printf("  %-16s %d messages (%.1f/s), the 3D view drew %.1f frames/s, process CPU "
                    "%.1f %% of a core\n",
                    skip ? "only on change:" : "every report:", run.messages,
                    run.messages / double(seconds), run.framesPerSecond,
                    100.0 * run.processCpuShare);
        if (probe)
            printLatency(skip ? "only on change" : "every report", run.delaysMs);
    }
    const double newOverOld =
        runs[0].processCpuShare > 0 ? runs[1].processCpuShare / runs[0].processCpuShare : 0.0;
    std::printf("  CPU new/old %.2f", newOverOld);
    if (probe)
        std::printf(", p99 new/old %.2f (target p99 < 20 ms)",
                    percentile(runs[1].delaysMs, 99) /
                        std::max(0.001, percentile(runs[0].delaysMs, 99)));
    else
        std::printf(" (target < 5 %% of a core)");
    std::printf("\n");
}

// ---------------------------------------------------------------------------------------
// 5. A physics simulation running behind the window

void benchPhysicsLatency()
{
    writeLinkSettings(1, QStringLiteral("offline"));
    MainWindow window;
    window.show();
    window.loadMotionFile(QStringLiteral(":/motions/walk_forward.kmo.json"));
    // The window's first frames (software OpenGL) are not the simulation's doing.
    runFor(std::chrono::milliseconds(1500));
    auto* controller = window.findChild<PhysicsController*>();
    auto* panel = window.findChild<PhysicsPanel*>();
    if (!controller || !panel) {
        std::printf("physics latency: no Physics tab\n");
        return;
    }
    bool finished = false;
    QObject::connect(controller, &PhysicsController::finished, [&finished] { finished = true; });
    const auto started = Clock::now();
    panel->simulate();
    std::vector<double> delays;
    // Probed in one-second slices until the report arrives.
    while (!finished) {
        LoopProbe probe(&window);
        const std::vector<double> slice = probe.run(std::chrono::seconds(1));
        delays.insert(delays.end(), slice.begin(), slice.end());
    }
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("event loop while the Physics tab simulates the forward walk (%.1f s of wall "
                "time, verdict: %s):\n",
                wall, PhysicsPanel::verdictLine(controller->lastReport()).toStdString().c_str());
    printLatency("during the simulation (target p99 < 20 ms)", delays);
    LoopProbe idle(&window);
    printLatency("idle, for comparison", idle.run(std::chrono::seconds(2)));
}

// ---------------------------------------------------------------------------------------
// 6. Music

// Five minutes of a 120 bpm click over a low hum, as a song's worth of samples.
QString writeFiveMinuteSong(const QString& folder)
{
    constexpr int kRate = 44100;
    constexpr int kSongMs = 5 * 60 * 1000;
    std::vector<float> samples = kolvanto::test::toneSamples(kSongMs, kRate, 110.0);
    for (qint64 beat = 0; beat < kSongMs; beat += 500) {
        const auto start = std::size_t(beat * kRate / 1000);
        for (std::size_t i = 0; i < 441 && start + i < samples.size(); ++i)
            samples[start + i] = float(0.73 * std::exp(-double(i) / 90.0) *
                                       std::sin(2.0 * M_PI * 1000.0 * double(i) / kRate));
    }
    const QString path = folder + QStringLiteral("/five-minute-song.wav");
    QFile file(path);
    const QByteArray bytes = kolvanto::test::wavBytes(samples, kRate);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

void benchSongReady(MainWindow& window, const QString& song)
{
    auto* analysis = window.findChild<MusicAnalysis*>();
    auto* document = window.findChild<MotionDocument*>();
    std::optional<Clock::time_point> ready;
    QString outcome;
    QObject::connect(analysis, &MusicAnalysis::analysed, [&](const auto& result) {
        ready = Clock::now();
        outcome = result->error.isEmpty() ? QStringLiteral("%1 beats, %2 bpm")
                                                .arg(result->beats.beatSeconds.size())
                                                .arg(result->beats.bpm, 0, 'f', 1)
                                          : result->error;
    });
    printLatency("the window idle, for comparison",
                 LoopProbe(&window).run(std::chrono::seconds(2)));
    const auto started = Clock::now();
    document->setMusic(MusicReference::forFile(song.toStdString(), std::string()));
    std::vector<double> delays;
    while (!ready) {
        LoopProbe probe(&window);
        const std::vector<double> slice = probe.run(std::chrono::milliseconds(200));
        delays.insert(delays.end(), slice.begin(), slice.end());
    }
    std::printf("a five-minute song added: waveform and beats ready after %.2f s (target < 2 s; "
                "%s)\n",
                std::chrono::duration<double>(*ready - started).count(),
                outcome.toStdString().c_str());
    printLatency("while they were computed (target p99 < 20 ms)", delays);
}

// The gap between playhead and song at every tick that brought a new song position.
void benchPlaybackDrift(MainWindow& window, int seconds)
{
    auto* playback = window.findChild<MusicPlayback*>();
    auto* player = window.findChild<MotionPlayer*>();
    auto* timeline = window.findChild<TimelineWidget*>();
    // Longer than the run: a looping motion would restart the song at every wrap.
    auto* document = window.findChild<MotionDocument*>();
    document->setDuration((seconds + 10) * 1000);
    player->setMotion(document->motion(), true);
    timeline->scrubTo(0);
    timeline->onPlayBtnClicked();
    pumpUntil([&] { return playback->songPositionMs() > 500; }, std::chrono::seconds(10));
    if (playback->songPositionMs() <= 500) {
        std::printf("playback with music: the song did not start (no sound server?)\n");
        return;
    }
    std::vector<double> gaps;
    qint64 lastReport = -1;
    const auto connection =
        QObject::connect(player, &MotionPlayer::playheadChanged, [&](int playheadMs) {
            const qint64 reported = playback->songPositionMs();
            if (reported == lastReport)
                return;
            lastReport = reported;
            gaps.push_back(std::abs(double(playheadMs - reported)));
        });
    runFor(std::chrono::seconds(seconds));
    QObject::disconnect(connection);
    timeline->onStopBtnClicked();
    std::printf("%d s of playback with the song: playhead to song position p50 %.1f ms, p99 "
                "%.1f ms, max %.1f ms over %zu ticks (target < 20 ms)\n",
                seconds, percentile(gaps, 50), percentile(gaps, 99), percentile(gaps, 100),
                gaps.size());
}

void benchMusic(int seconds)
{
    QTemporaryDir folder;
    const QString song = writeFiveMinuteSong(folder.path());
    if (song.isEmpty()) {
        std::printf("music: the song could not be written\n");
        return;
    }
    writeLinkSettings(1, QStringLiteral("offline"));
    MainWindow window;
    window.show();
    runFor(std::chrono::milliseconds(1500));
    benchSongReady(window, song);
    std::fflush(stdout);
    benchPlaybackDrift(window, seconds);
}

// ---------------------------------------------------------------------------------------
// 4. Tracking

enum class TrackingSetup
{
    FeedOnly,
    Recorder,
    RecorderAndHiddenPanel,
    RecorderAndVisiblePanel,
};

// Every 20 ms a command and a report (the command 80 ms late) on every channel, as a
// streaming studio sees them, after the recorder was filled to capacity so that the
// table's analysis works on full buffers; returns the GUI thread's CPU over wall time.
double trackingCost(TrackingSetup setup, int seconds)
{
    constexpr int kPeriodMs = 20;
    TrackingRecorder recorder;
    std::unique_ptr<TrackingPanel> panel;
    if (setup == TrackingSetup::RecorderAndHiddenPanel ||
        setup == TrackingSetup::RecorderAndVisiblePanel) {
        panel = std::make_unique<TrackingPanel>(&recorder);
        panel->resize(400, 700);
    }
    ServoValidArray all{};
    all.fill(true);
    const auto poseAt = [](int tick) {
        ServoPwmArray pose{};
        for (int channel = 0; channel < kServoCount; ++channel)
            pose[channel] = int(std::lround(150 + 50 * std::sin(0.05 * tick + channel)));
        return pose;
    };
    const int prefillTicks = TrackingRecorder::kCapacity;
    const qint64 runStart = recorder.now() - qint64(prefillTicks) * kPeriodMs;
    recorder.startRunAt(runStart);
    for (int tick = 0; tick < prefillTicks; ++tick) {
        recorder.addCommand(runStart + qint64(tick) * kPeriodMs, poseAt(tick), all);
        recorder.addReport(runStart + qint64(tick) * kPeriodMs + 1, poseAt(tick - 4), all);
    }
    if (setup == TrackingSetup::Recorder) {
        const auto analysisStart = Clock::now();
        recorder.analyse();
        std::printf(
            "  one analysis of full buffers: %.1f ms\n",
            std::chrono::duration<double, std::milli>(Clock::now() - analysisStart).count());
    }
    if (setup == TrackingSetup::RecorderAndVisiblePanel)
        panel->show();
    int tick = prefillTicks;
    QTimer feed;
    feed.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        const ServoPwmArray command = poseAt(tick);
        const ServoPwmArray report = poseAt(tick - 4);
        ++tick;
        if (setup == TrackingSetup::FeedOnly)
            return;
        recorder.recordCommand(command, all);
        recorder.recordReport(report, all);
    });
    runFor(std::chrono::milliseconds(500));
    const double cpuStart = threadCpuSeconds();
    const auto start = Clock::now();
    feed.start(kPeriodMs);
    runFor(std::chrono::seconds(seconds));
    feed.stop();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    return (threadCpuSeconds() - cpuStart) / wall;
}

void benchTracking(int seconds)
{
    std::printf("tracking, commands and telemetry at 50 Hz on every channel for %d s each "
                "(GUI-thread CPU / wall time):\n",
                seconds);
    const struct
    {
        TrackingSetup setup;
        const char* name;
    } setups[] = {
        {TrackingSetup::FeedOnly, "the feeding timer alone"},
        {TrackingSetup::Recorder, "+ recorder"},
        {TrackingSetup::RecorderAndHiddenPanel, "+ recorder, panel hidden"},
        {TrackingSetup::RecorderAndVisiblePanel, "+ recorder, panel shown"},
    };
    for (const auto& s : setups)
        std::printf("  %-28s %.2f %%\n", s.name, 100.0 * trackingCost(s.setup, seconds));
    std::printf("  (target: the panel shown costs a few %% at most)\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], kChildFlag) == 0)
        return runStartupChild(argc, argv);

    const Options options = parseOptions(argc, argv);
    QTemporaryDir sandbox;
    if (!sandbox.isValid())
        return 2;
    kolvanto::test::useSandboxHome(sandbox.path());
    kolvanto::test::blockOutgoingHttp();
    qputenv("KOLVANTO_DISABLE_AUTO_MQTT", "1");
    if (!options.trackingOnly && !options.telemetryOnly && !options.musicOnly)
        benchStartup(argv[0], options.runs);
    std::fflush(stdout);
    qunsetenv("KOLVANTO_DISABLE_AUTO_MQTT");

    qInstallMessageHandler(gracefulMessageHandler);
    StudioApplication::prepareProcess();
    QApplication app(argc, argv);
    StudioApplication::initialise(app);
    QStandardPaths::setTestModeEnabled(true);
    MotionLibrary::instance()->init();
    if (options.musicOnly) {
        benchMusic(options.musicSeconds);
        return 0;
    }
    if (!options.telemetryOnly)
        benchTracking(options.trackingSeconds);
    std::fflush(stdout);
    if (options.trackingOnly)
        return 0;
    benchPhysicsLatency();
    std::fflush(stdout);
    benchMusic(options.musicSeconds);
    std::fflush(stdout);

    MosquittoBroker broker;
    if (!broker.start()) {
        std::printf("broker did not start: %s\n", broker.error().c_str());
        return 1;
    }
    if (!options.telemetryOnly)
        benchSliderSession(broker.port(), options.seconds);
    std::fflush(stdout);
    benchStillRobot(broker.port(), 50, options.telemetrySeconds, false);
    std::fflush(stdout);
    benchStillRobot(broker.port(), 100, options.telemetrySeconds, true);
    return 0;
}

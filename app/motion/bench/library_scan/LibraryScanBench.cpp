// Times MotionLibrary::scan over folders of generated 61-keyframe motion files and
// splits one file's load into reading, JSON parsing and applying the document.
// "growth" is the CPU time per file relative to the smallest folder (1.00 = linear).
//
// Usage: bench_library_scan [max-files]   (default 2000; the target is < 1 s at 2000)

#include "motion/MotionLibrary.h"
#include "motion/MotionSequence.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int kKeyframes = 61;
constexpr int kRepeats = 3;

// Builds a deterministic motion from seed: 61 keyframes 50 ms apart (0 to 3000 ms), each channel
// at 60 plus (seed*13 + k*7 + ch*11) mod 150, so values stay in 60..209; seed 1, k 0, ch 0 gives
// 73. Even seeds loop.
MotionSequence benchMotion(int seed)
{
    MotionSequence seq;
    seq.name = "Bench " + std::to_string(seed);
    seq.description = "generated for the scan benchmark";
    seq.loop = seed % 2 == 0;
    for (int k = 0; k < kKeyframes; ++k) {
        ServoPwmArray pwm{};
        for (int ch = 0; ch < kServoCount; ++ch)
            pwm[ch] = 60 + (seed * 13 + k * 7 + ch * 11) % 150;
        seq.addKeyframe(k * 50, pwm, "cubic_in_out");
    }
    return seq;
}

QStringList writeFiles(const QString& dir, int count)
{
    QDir().mkpath(dir);
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        // Zero-padded to five digits, so i = 7 gives m00007.kmo.json.
        const QString path = dir + QStringLiteral("/m%1.kmo.json").arg(i, 5, 10, QLatin1Char('0'));
        benchMotion(i).saveToFile(path.toStdString());
        paths << path;
    }
    return paths;
}

double cpuMsNow()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Timing
{
    double wallMs = 1e300;
    // Excludes time spent waiting for a core, so it stays meaningful on a busy machine.
    double cpuMs = 1e300;
};

// Runs the callable kRepeats times and keeps the minimum wall and the minimum CPU time separately,
// so the two figures may come from different runs.
template <typename F> Timing best(F&& run)
{
    Timing t;
    for (int r = 0; r < kRepeats; ++r) {
        QElapsedTimer timer;
        const double cpu0 = cpuMsNow();
        timer.start();
        run();
        t.wallMs = std::min(t.wallMs, timer.nsecsElapsed() / 1e6);
        t.cpuMs = std::min(t.cpuMs, cpuMsNow() - cpu0);
    }
    return t;
}

// Where one scan's time goes, measured over the same files.
void printBreakdown(const QStringList& paths)
{
    std::vector<QByteArray> texts;
    // The read step fills texts, which the parse step consumes, and parsing fills docs for the
    // apply step, so these three best() calls must stay in this order.
    const double readMs = best([&] {
                              texts.clear();
                              for (const QString& p : paths) {
                                  QFile f(p);
                                  f.open(QIODevice::ReadOnly | QIODevice::Text);
                                  texts.push_back(f.readAll());
                              }
                          }).cpuMs;
    std::vector<QJsonObject> docs;
    const double parseMs = best([&] {
                               docs.clear();
                               for (const QByteArray& t : texts)
                                   docs.push_back(QJsonDocument::fromJson(t).object());
                           }).cpuMs;
    const double applyMs = best([&] {
                               for (const QJsonObject& o : docs) {
                                   MotionSequence seq;
                                   // The fromJson result is discarded; only the cost of applying
                                   // each object is timed.
                                   seq.fromJson(o);
                               }
                           }).cpuMs;
    std::printf("CPU time over %lld files: read %.1f ms, JSON parse %.1f ms, fromJson %.1f ms\n",
                static_cast<long long>(paths.size()), readMs, parseMs, applyMs);
}

} // namespace

int main(int argc, char** argv)
{
    // HOME and the XDG folders point into a temporary folder before QCoreApplication is created,
    // and test mode is enabled for QStandardPaths, so paths resolved from them land in scratch
    // locations.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    const int maxFiles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;

    MotionLibrary& library = *MotionLibrary::instance();
    library.init();
    QStringList all;
    double firstMsPerFile = 0;
    std::printf("%8s %12s %12s %12s %8s\n", "files", "scan wall ms", "scan cpu ms", "cpu ms/file",
                "growth");
    // Folder sizes double from 250: 250, 500, 1000, 2000 by default, stopping at the largest not
    // above maxFiles (3000 still stops at 2000).
    for (int count = 250; count <= maxFiles; count *= 2) {
        const QString dir = home.filePath(QStringLiteral("ws%1").arg(count));
        all = writeFiles(dir, count);
        library.setCustomWorkspaceDir(dir);
        // If the listing after setCustomWorkspaceDir shows fewer items than were written, the scan
        // times would cover fewer files than count, so the run aborts.
        if (library.items().size() < count) {
            std::fprintf(stderr, "only %lld of %d files listed\n",
                         static_cast<long long>(library.items().size()), count);
            return 1;
        }
        const Timing t = best([&] { library.scan(); });
        const double perFile = t.cpuMs / count;
        // The 250-file folder sets the per-file baseline; a growth of 2.00 at 2000 files would
        // mean each file costs twice what it did at 250.
        if (firstMsPerFile == 0)
            firstMsPerFile = perFile;
        std::printf("%8d %12.1f %12.1f %12.3f %8.2f\n", count, t.wallMs, t.cpuMs, perFile,
                    perFile / firstMsPerFile);
    }
    // The breakdown uses the paths of the last, largest folder.
    printBreakdown(all);
    return 0;
}

// Times MotionLibrary::scan over folders of generated 61-keyframe motion files and
// splits one file's load into reading, JSON parsing and applying the document.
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
#include <vector>

namespace {

constexpr int kKeyframes = 61;
constexpr int kRepeats = 3;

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
        const QString path = dir + QStringLiteral("/m%1.kmo.json").arg(i, 5, 10, QLatin1Char('0'));
        benchMotion(i).saveToFile(path.toStdString());
        paths << path;
    }
    return paths;
}

template <typename F> double bestMs(F&& run)
{
    double best = 1e300;
    for (int r = 0; r < kRepeats; ++r) {
        QElapsedTimer timer;
        timer.start();
        run();
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

// Where one scan's time goes, measured over the same files.
void printBreakdown(const QStringList& paths)
{
    std::vector<QByteArray> texts;
    const double readMs = bestMs([&] {
        texts.clear();
        for (const QString& p : paths) {
            QFile f(p);
            f.open(QIODevice::ReadOnly | QIODevice::Text);
            texts.push_back(f.readAll());
        }
    });
    std::vector<QJsonObject> docs;
    const double parseMs = bestMs([&] {
        docs.clear();
        for (const QByteArray& t : texts)
            docs.push_back(QJsonDocument::fromJson(t).object());
    });
    const double applyMs = bestMs([&] {
        for (const QJsonObject& o : docs) {
            MotionSequence seq;
            seq.fromJson(o);
        }
    });
    std::printf("breakdown over %lld files: read %.1f ms, JSON parse %.1f ms, fromJson %.1f ms\n",
                static_cast<long long>(paths.size()), readMs, parseMs, applyMs);
}

} // namespace

int main(int argc, char** argv)
{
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
    std::printf("%8s %10s %12s %8s\n", "files", "scan ms", "ms per file", "growth");
    for (int count = 250; count <= maxFiles; count *= 2) {
        const QString dir = home.filePath(QStringLiteral("ws%1").arg(count));
        all = writeFiles(dir, count);
        library.setCustomWorkspaceDir(dir);
        if (library.items().size() < count) {
            std::fprintf(stderr, "only %lld of %d files listed\n",
                         static_cast<long long>(library.items().size()), count);
            return 1;
        }
        const double ms = bestMs([&] { library.scan(); });
        const double perFile = ms / count;
        if (firstMsPerFile == 0)
            firstMsPerFile = perFile;
        std::printf("%8d %10.1f %12.3f %8.2f\n", count, ms, perFile, perFile / firstMsPerFile);
    }
    printBreakdown(all);
    return 0;
}

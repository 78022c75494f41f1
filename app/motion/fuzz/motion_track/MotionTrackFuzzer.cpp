/*
 * Turns each input into a motion file, reads it, and drives the result through evaluation,
 * playback and painting. LLVMFuzzerInitialize builds the application, calibration, temporary
 * directory, both timeline widgets and the player once, and every run reuses them. A leading bool
 * chooses between raw bytes and JSON assembled by builtMotion. That text is written to a fixed
 * path and handed to MotionFileReader, and a failed read ends the run. Seek times, playhead,
 * selection and stop flags then come from the same provider, which yields defaults once the bytes
 * run out.
 */
#include "motion/MotionFileReader.h"
#include "motion/MotionPlayer.h"
#include "motion/MotionSequence.h"
#include "robot/JointCalibration.h"
#include "views/TimelineTrackWidget.h"
#include "views/TimelineWidget.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstddef>
#include <cstdint>

// The first byte picks raw file bytes or a motion built from the input with numbers
// drawn towards the edges of int; either is then loaded, evaluated, played and painted.
namespace {

QTemporaryDir* g_dir = nullptr;
TimelineWidget* g_timeline = nullptr;
TimelineTrackWidget* g_track = nullptr;
MotionPlayer* g_player = nullptr;

// The same table serves as drawn field values and as every evaluation time in evaluateAndPlay.
const int kEdges[] = {INT_MIN, INT_MIN + 1, -1000000000, -1,           0,           1,
                      9,       10,          39,          40,           1500,        400000,
                      400001,  60000000,    2000000000,  INT_MAX - 20, INT_MAX - 1, INT_MAX};
// The empty and unknown names make the reader meet easings it does not list.
const char* const kEasings[] = {"linear", "cubic_in", "cubic_out", "cubic_in_out", "", "x"};

// One consumed bool decides between an edge value and any int at all.
int extremeInt(FuzzedDataProvider& input)
{
    if (input.ConsumeBool())
        return input.PickValueInArray(kEdges);
    return input.ConsumeIntegral<int>();
}

QByteArray builtMotion(FuzzedDataProvider& input)
{
    QJsonArray keyframes;
    // There can be zero keyframes, and each channel appears only when its bool is true, so a
    // keyframe may carry no channels.
    const int count = input.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < count; ++i) {
        QJsonObject channels;
        for (int ch = 0; ch < kServoCount; ++ch) {
            if (input.ConsumeBool())
                channels.insert(QString::number(ch), extremeInt(input));
        }
        keyframes.append(QJsonObject{{"time_ms", extremeInt(input)},
                                     {"easing", input.PickValueInArray(kEasings)},
                                     {"channels", channels}});
    }
    // Duration and fps come from the same edge draws, so zero, negative and INT_MAX values reach
    // the reader.
    const QJsonObject motion{{"name", "fuzz"},
                             {"duration_ms", extremeInt(input)},
                             {"loop", input.ConsumeBool()},
                             {"fps", extremeInt(input)},
                             {"keyframes", keyframes}};
    return QJsonDocument(motion).toJson(QJsonDocument::Compact);
}

QString writeInput(const QByteArray& bytes)
{
    const QString path = g_dir->path() + "/input.kmo.json";
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    return path;
}

void evaluateAndPlay(const MotionSequence& motion, FuzzedDataProvider& input)
{
    JointAngleArray angles{};
    ServoPwmArray pwm{};
    for (int t : kEdges)
        motion.evaluate(t, angles, pwm);
    g_player->setMotion(motion, true);
    g_player->seek(extremeInt(input), false);
    g_player->play();
    // No event loop runs, so ticks are forced by calling onTick directly; invokeMethod finds it
    // only while it stays a slot or invokable.
    for (int i = 0; i < 4; ++i)
        QMetaObject::invokeMethod(g_player, "onTick", Qt::DirectConnection);
    g_player->stop(input.ConsumeBool());
}

void paintTimeline(const MotionSequence& motion, FuzzedDataProvider& input)
{
    g_track->setDuration(motion.durationMs);
    g_track->setKeyframes(motion.keyframes);
    g_track->setPlayhead(extremeInt(input));
    g_track->setSelectedKeyframe(extremeInt(input));
    // The widgets are never shown; rendering into an image the size of the widget runs their paint
    // code offscreen.
    QImage track(g_track->size(), QImage::Format_RGB32);
    g_track->render(&track);

    g_timeline->setDuration(motion.durationMs);
    g_timeline->setKeyframes(motion.keyframes);
    g_timeline->setTime(extremeInt(input));
    QImage timeline(g_timeline->size(), QImage::Format_RGB32);
    g_timeline->render(&timeline);
}

} // namespace

// Font caches of the system libraries are still held at exit; they are not ours.
extern "C" const char* __lsan_default_suppressions()
{
    // Each line holds one leak pattern, matched against the library that made the allocation.
    return "leak:libfontconfig.so\nleak:libfreetype.so\n";
}

// Outside the extern "C" functions: the resource initialiser has C++ linkage.
static void registerResources()
{
    Q_INIT_RESOURCE(motion_resources);
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // This must be set before QApplication is constructed, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // These are static because QApplication keeps referring to argc and argv after its constructor
    // returns.
    static int argc = 1;
    static char name[] = "fuzz_motion_track";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    registerResources();
    JointCalibration::instance()->init(":/model/kolvanto.urdf", ":/model/calibration.json");
    g_dir = new QTemporaryDir;
    g_timeline = new TimelineWidget;
    g_timeline->resize(1200, 120);
    g_track = new TimelineTrackWidget;
    g_track->resize(416, 36);
    g_player = new MotionPlayer;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const bool raw = input.ConsumeBool();
    const QByteArray bytes =
        raw ? QByteArray::fromStdString(input.ConsumeRandomLengthString()) : builtMotion(input);
    MotionSequence motion;
    // A motion the reader rejects ends the run; evaluation and playback draw from the provider
    // before painting does.
    if (!MotionFileReader::read(writeInput(bytes).toStdString(), motion).ok)
        return 0;
    evaluateAndPlay(motion, input);
    paintTimeline(motion, input);
    return 0;
}

/*
 * Writes the input after its first byte to one file in a temporary directory, then loads it
 * through the shared JointCalibration singleton or as a MotionSequence. For calibration input it
 * is paired with the bundled model, and for model input with the bundled calibration. Either way
 * the loaded limits are then driven through angle-to-PWM round trips. The singleton and the
 * directory outlive each run, so every case first calls init before anything reads the limits.
 */
#include "motion/MotionSequence.h"
#include "robot/JointCalibration.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

// The first byte picks the reader, the rest is the file's content.
namespace {

QTemporaryDir* g_dir = nullptr;

// Truncating keeps a shorter input from inheriting the tail of an earlier one; if the open fails,
// the path is still returned.
std::string writeInput(const uint8_t* data, size_t size)
{
    const QString path = g_dir->path() + "/input";
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    return path.toStdString();
}

void exerciseLimits()
{
    const JointCalibration& limits = *JointCalibration::instance();
    // Channels run from -1 to kServoCount inclusive, so the conversions also see one index past
    // each end of 0..kServoCount-1.
    for (int ch = -1; ch <= kServoCount; ++ch) {
        for (double angle : {-10.0, -0.5, 0.0, 0.5, 10.0})
            limits.pwmToAngle(ch, limits.angleToPwm(ch, angle, 5.0));
    }
}

} // namespace

// Outside the extern "C" functions: the resource initialiser has C++ linkage.
static void registerResources()
{
    Q_INIT_RESOURCE(motion_resources);
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    registerResources();
    g_dir = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An empty input has no selector byte, so there is nothing to dispatch on.
    if (size < 1)
        return 0;
    const std::string path = writeInput(data + 1, size - 1);
    JointCalibration& limits = *JointCalibration::instance();
    // For example, a first byte of 7 gives 7 % 3 == 1 and loads the fuzzed bytes as the model
    // file.
    switch (data[0] % 3) {
    case 0:
        limits.init(":/model/kolvanto.urdf", path);
        exerciseLimits();
        break;
    case 1:
        limits.init(path, ":/model/calibration.json");
        exerciseLimits();
        break;
    default: {
        // The bundled files are reloaded here because an earlier run may have left the singleton
        // holding fuzzed limits.
        limits.init(":/model/kolvanto.urdf", ":/model/calibration.json");
        MotionSequence seq;
        if (seq.loadFromFile(path)) {
            JointAngleArray angles{};
            ServoPwmArray pwm{};
            for (int t : {-1000, 0, 1, 500, 1000, 100000})
                seq.evaluate(t, angles, pwm);
            // Saving back over the input path also exercises the write path for any motion that
            // loaded.
            seq.saveToFile(path);
        }
        break;
    }
    }
    return 0;
}

// Reads arbitrary bytes as the recovery file is read ({"kolvantoRecovery": 1, "filePath":
// ..., "motion": {...}}): a motion taken from it has its keyframes in time order,
// evaluates anywhere, and is written and read back to the same keyframes.
#include "ShippedModel.h"
#include "motion/MotionSequence.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

bool sameKeyframes(const MotionSequence& a, const MotionSequence& b)
{
    if (a.keyframes.size() != b.keyframes.size())
        return false;
    for (std::size_t k = 0; k < a.keyframes.size(); ++k) {
        if (a.keyframes[k].timeMs != b.keyframes[k].timeMs ||
            a.keyframes[k].pwm != b.keyframes[k].pwm)
            return false;
    }
    return true;
}

void checkInOrder(const MotionSequence& motion)
{
    for (std::size_t k = 1; k < motion.keyframes.size(); ++k) {
        if (motion.keyframes[k - 1].timeMs > motion.keyframes[k].timeMs)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    loadShippedModel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QJsonObject saved =
        QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(data),
                                                        static_cast<qsizetype>(size)))
            .object();
    if (saved.value(QStringLiteral("kolvantoRecovery")).toInt() != 1)
        return 0;
    saved.value(QStringLiteral("filePath")).toString();
    MotionSequence motion;
    if (!motion.fromJson(saved.value(QStringLiteral("motion")).toObject()))
        return 0;
    checkInOrder(motion);
    JointAngleArray angles{};
    ServoPwmArray pwm{};
    for (int t : {INT_MIN, -1, 0, 1, 500, motion.durationMs, INT_MAX})
        motion.evaluate(t, angles, pwm);
    MotionSequence again;
    if (!again.fromJson(motion.toJson()) || !sameKeyframes(motion, again))
        std::abort();
    return 0;
}

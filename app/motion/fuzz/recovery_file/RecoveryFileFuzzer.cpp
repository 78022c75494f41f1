// Reads arbitrary bytes as the studio reads a recovery file at start: a motion it accepts
// has its keyframes in time order, evaluates anywhere to a pose within the joints' limits,
// and is written and read back to the same keyframes.
#include "ShippedModel.h"
#include "motion/RecoveryStore.h"
#include "robot/JointCalibration.h"

#include <algorithm>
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

// Only the limited pose may leave the studio, whatever the file held.
void checkLimited(const ServoPwmArray& pwm)
{
    const JointCalibration& limits = *JointCalibration::instance();
    for (int ch = 0; ch < kServoCount; ++ch) {
        const JointCalibration::ChannelCalibration cal = limits.getCalibration(ch);
        const int a = limits.angleToPwm(ch, cal.lower, 0.0);
        const int b = limits.angleToPwm(ch, cal.upper, 0.0);
        if (pwm[ch] < std::min(a, b) || pwm[ch] > std::max(a, b))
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
    const RecoveryStore::Parsed parsed = RecoveryStore::parse(QByteArray::fromRawData(
        reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!parsed.ok) {
        if (parsed.error.empty())
            std::abort();
        return 0;
    }
    const MotionSequence& motion = parsed.entry.motion;
    checkInOrder(motion);
    JointAngleArray angles{};
    ServoPwmArray pwm{};
    for (int t : {INT_MIN, -1, 0, 1, 500, motion.durationMs, INT_MAX}) {
        if (motion.evaluate(t, angles, pwm))
            checkLimited(pwm);
    }
    MotionSequence again;
    if (!again.fromJson(motion.toJson()) || !sameKeyframes(motion, again))
        std::abort();
    return 0;
}

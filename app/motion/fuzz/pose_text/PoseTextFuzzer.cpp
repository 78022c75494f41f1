// Feeds arbitrary clipboard text to the pose and keyframes readers: a pose it accepts holds
// only finite angles, survives being written and read again bit for bit, and, held to the
// joint limits as a paste holds it, maps to PWM values within each joint's range; keyframes
// it accepts start at offset 0, rise strictly within the span and survive a round trip.
#include "ShippedModel.h"
#include "motion/PoseText.h"
#include "robot/JointCalibration.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    loadShippedModel();
    return 0;
}

namespace {

void checkKeyframes(const QString& text)
{
    const auto keyframes = PoseText::keyframesFromText(text);
    if (!keyframes)
        return;
    int previous = -1;
    for (const PoseText::CopiedKeyframe& keyframe : *keyframes) {
        if (keyframe.offsetMs <= previous || keyframe.offsetMs > PoseText::kMaxCopiedSpanMs)
            std::abort();
        previous = keyframe.offsetMs;
    }
    if (keyframes->front().offsetMs != 0 ||
        PoseText::keyframesFromText(PoseText::keyframesToText(*keyframes)) != keyframes)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    checkKeyframes(text);
    const std::optional<JointAngleArray> pose = PoseText::fromText(text);
    if (!pose)
        return 0;
    for (double angle : *pose) {
        if (!std::isfinite(angle))
            std::abort();
    }
    if (PoseText::fromText(PoseText::toText(*pose)) != pose)
        std::abort();
    const JointCalibration& limits = *JointCalibration::instance();
    for (int channel = 0; channel < kServoCount; ++channel) {
        const JointCalibration::ChannelCalibration cal = limits.getCalibration(channel);
        const int pwm =
            limits.angleToPwm(channel, limits.clamp(channel, (*pose)[channel], 0.0), 0.0);
        const int a = limits.angleToPwm(channel, cal.lower, 0.0);
        const int b = limits.angleToPwm(channel, cal.upper, 0.0);
        if (pwm < std::min(a, b) || pwm > std::max(a, b))
            std::abort();
    }
    return 0;
}

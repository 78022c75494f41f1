// Reads arbitrary bytes as the studio reads a show file: a show it accepts keeps every
// number within the file's caps, is written and read back equal, and bakes (every clip
// naming a short motion) into keyframes in time order, or is refused with a reason.
#include "ShippedModel.h"
#include "motion/ShowBaker.h"
#include "motion/ShowFile.h"
#include "robot/JointMirror.h"
#include "robot/RobotModel.h"
#include "robot/JointCalibration.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<JointMirror> mirror;

bool withinCaps(const ShowClip& clip)
{
    return clip.startMs >= 0 && clip.startMs <= ShowFile::kMaxStartMs && clip.repeat >= 1 &&
           clip.repeat <= ShowFile::kMaxRepeat && clip.blendMs >= 0 &&
           clip.blendMs <= ShowFile::kMaxBlendMs && !clip.motion.empty();
}

bool loadStep(const std::string&, MotionSequence& motion, std::string&)
{
    motion = MotionSequence::createDefaultStandby();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    loadShippedModel();
    const auto model =
        RobotModel::loadShared(QStringLiteral(":/model/kolvanto.urdf"), *JointCalibration::instance());
    if (!model)
        std::abort();
    mirror = std::make_unique<JointMirror>(*model);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Show show;
    const ShowFile::Result read = ShowFile::parse(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)), show);
    if (!read.ok) {
        if (read.error.empty())
            std::abort();
        return 0;
    }
    if (show.clips.size() > std::size_t(ShowFile::kMaxClips))
        std::abort();
    for (const ShowClip& clip : show.clips)
        if (!withinCaps(clip))
            std::abort();
    Show again;
    if (!ShowFile::parse(QJsonDocument(ShowFile::toJson(show)).toJson(), again).ok || again != show)
        std::abort();

    const ShowBaker::Result baked = ShowBaker::bake(show, loadStep, *mirror);
    if (!baked.ok) {
        if (baked.error.empty())
            std::abort();
        return 0;
    }
    const auto& keyframes = baked.motion.keyframes;
    for (std::size_t k = 1; k < keyframes.size(); ++k)
        if (keyframes[k - 1].timeMs >= keyframes[k].timeMs)
            std::abort();
    if (keyframes.size() > std::size_t(ShowBaker::kMaxKeyframes) ||
        baked.motion.durationMs > ShowBaker::kMaxDurationMs)
        std::abort();
    return 0;
}

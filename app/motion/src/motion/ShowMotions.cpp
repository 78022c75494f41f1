/*
 * Turns a show's clips into motions ready to play, in play order. Each clip's motion is fetched
 * through a Loader and refused if it has no keyframes, starts before 0 ms or lasts under 1 ms.
 * Otherwise it is set not to loop, and every keyframe is replaced by its limited pose, mirrored
 * first where the clip asks. The first clip that fails stops the work with a message naming its
 * 1-based number and motion reference. fileLoader supplies the usual Loader, which reads motion
 * files from beside the show file.
 */
#include "motion/ShowMotions.h"

#include "motion/MotionFileReader.h"
#include "robot/JointMirror.h"
#include "robot/JointCalibration.h"

#include <QDir>
#include <QFileInfo>

namespace ShowMotions {

namespace {

// The limited pose as a motion file stores it, in whole PWM units, so that a baked show
// plays the same once saved and read back.
void limitKeyframe(MotionSequence::Keyframe& keyframe, const JointAngleArray& angles)
{
    const JointCalibration& limits = *JointCalibration::instance();
    for (int ch = 0; ch < kServoCount; ++ch) {
        // The angle is clamped to the joint's limits and converted to PWM. The next line then
        // rebuilds the angle from that PWM, so angles and pwm agree exactly as they would after
        // the file was saved and read back.
        keyframe.pwm[ch] = limits.angleToPwm(ch, limits.clamp(ch, angles[ch], 0.0), 0.0);
        keyframe.angles[ch] = limits.pwmToAngle(ch, keyframe.pwm[ch]);
    }
}

// Empty when the motion can stand on a show's track.
std::string unusable(const MotionSequence& motion)
{
    if (motion.keyframes.empty())
        return "has no keyframes";
    // Only the first keyframe's time is checked here.
    if (motion.keyframes.front().timeMs < 0)
        return "has a keyframe before 0 ms";
    if (motion.durationMs < 1)
        return "lasts no time (duration " + std::to_string(motion.durationMs) + " ms)";
    return {};
}

} // namespace

Result prepare(const Show& show, const Loader& loader, const JointMirror& mirror)
{
    Result result;
    for (int index : show.playOrder()) {
        const ShowClip& clip = show.clips[std::size_t(index)];
        PreparedClip prepared{clip, MotionSequence(), index + 1};
        std::string error;
        const std::string where =
            "clip " + std::to_string(index + 1) + " (\"" + clip.motion + "\")";
        // Preparation stops at the first failing clip. Clips prepared before it stay in
        // result.clips, but ok stays false.
        if (!loader(clip.motion, prepared.motion, error)) {
            result.error = where + ": " + error;
            return result;
        }
        error = unusable(prepared.motion);
        if (!error.empty()) {
            result.error = where + ": the motion " + error;
            return result;
        }
        // The show places each repetition itself, one motion duration apart, so the motion must
        // not loop on its own.
        prepared.motion.loop = false;
        // Mirroring is applied to the loaded angles before limiting, so the limits act on the
        // mirrored pose.
        for (MotionSequence::Keyframe& keyframe : prepared.motion.keyframes)
            limitKeyframe(keyframe,
                          clip.mirrored ? mirror.mirror(keyframe.angles).angles : keyframe.angles);
        result.clips.push_back(std::move(prepared));
    }
    result.ok = true;
    return result;
}

Loader fileLoader(const QString& showPath)
{
    const QDir folder = QFileInfo(showPath).absoluteDir();
    return [folder](const std::string& reference, MotionSequence& motion, std::string& error) {
        const QString name = QString::fromStdString(reference);
        // Names starting with ":/" are Qt resource paths and are used as given. Any other name is
        // resolved against the show file's folder; QDir::filePath leaves an absolute name
        // unchanged.
        const QString path = name.startsWith(QLatin1String(":/")) ? name : folder.filePath(name);
        const MotionFileReader::Result read = MotionFileReader::read(path.toStdString(), motion);
        error = read.error;
        return read.ok;
    };
}

} // namespace ShowMotions

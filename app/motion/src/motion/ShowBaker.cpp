/*
 * Flattens a show into one motion. Clips are first prepared through ShowMotions, then each
 * repetition of each clip, in the order the prepared list gives, is shifted to its start time and
 * appended. joinBefore trims earlier keyframes that the new piece overlaps, adds a hold where the
 * blend needs one, and picks the easing of the piece's first keyframe. Caps on keyframe count and
 * duration are checked per piece. The show's music is copied as the show file names it.
 */
#include "motion/ShowBaker.h"

#include <optional>

namespace ShowBaker {

namespace {

using Keyframe = MotionSequence::Keyframe;

Result failure(const std::string& error)
{
    Result result;
    result.error = error;
    return result;
}

// Cuts what comes before a piece whose first keyframe is at firstMs and adds the hold the
// join needs; the curve of the join, or none when nothing comes before the piece.
std::optional<std::string> joinBefore(std::vector<Keyframe>& keyframes, long long firstMs,
                                      int blendMs)
{
    // Start 2000 with blend 500 gives a cut at 1500. Earlier keyframes after 1500, or at or after
    // 2000, are dropped. With blend 0, everything at or after the start goes.
    const long long cutMs = firstMs - blendMs;
    std::string easing = ShowMotions::kJoinEasing;
    bool cut = false;
    while (!keyframes.empty() &&
           (keyframes.back().timeMs > cutMs || keyframes.back().timeMs >= firstMs)) {
        // A dropped keyframe sitting exactly at the piece's start passes its easing on to the
        // join.
        if (keyframes.back().timeMs == firstMs)
            easing = keyframes.back().easing;
        keyframes.pop_back();
        cut = true;
    }
    // With nothing before the piece, the piece keeps its own first easing.
    if (keyframes.empty())
        return std::nullopt;
    const Keyframe& last = keyframes.back();
    // With last at 1000, cut at 1500 and start at 2000, a linear copy of the last pose is added at
    // 1500, so the robot holds still until the blend begins.
    if (!cut && last.timeMs < cutMs && cutMs < firstMs)
        keyframes.push_back({int(cutMs), "linear", last.pwm, last.angles});
    return easing;
}

} // namespace

Result bake(const Show& show, const ShowMotions::Loader& loader, const JointMirror& mirror)
{
    const ShowMotions::Result prepared = ShowMotions::prepare(show, loader, mirror);
    if (!prepared.ok)
        return failure(prepared.error);
    Result result = bake(show.name, prepared.clips);
    result.motion.music = show.music;
    return result;
}

Result bake(const std::string& name, const std::vector<ShowMotions::PreparedClip>& clips)
{
    std::vector<Keyframe> keyframes;
    long long endMs = 0;
    for (const ShowMotions::PreparedClip& clip : clips) {
        const std::vector<Keyframe>& own = clip.motion.keyframes;
        const long long periodMs = clip.motion.durationMs;
        const std::string where = "clip " + std::to_string(clip.number);
        for (int repeat = 0; repeat < clip.clip.repeat; ++repeat) {
            // A clip starting at 1000 with a 3000 ms period places repeats at 1000, 4000 and so
            // on.
            const long long originMs = clip.clip.startMs + repeat * periodMs;
            // Uses whichever is later, the period or the last keyframe, so keyframes past
            // durationMs also count toward the limit.
            if (originMs + std::max<long long>(periodMs, own.back().timeMs) > kMaxDurationMs) {
                return failure(where + " runs past " + std::to_string(kMaxDurationMs) +
                               " ms, the longest motion");
            }
            const std::optional<std::string> joinEasing = joinBefore(
                keyframes, originMs + own.front().timeMs, repeat == 0 ? clip.clip.blendMs : 0);
            // Checked after trimming, so keyframes that were cut do not count.
            if (keyframes.size() + own.size() > std::size_t(kMaxKeyframes)) {
                return failure(where + " brings the motion to more than " +
                               std::to_string(kMaxKeyframes) + " keyframes");
            }
            for (const Keyframe& keyframe : own)
                keyframes.push_back({int(originMs + keyframe.timeMs), keyframe.easing, keyframe.pwm,
                                     keyframe.angles});
            if (joinEasing)
                keyframes[keyframes.size() - own.size()].easing = *joinEasing;
            // Overwritten by each piece, so endMs ends up at the end of the last piece baked.
            endMs = originMs + periodMs;
        }
    }
    if (keyframes.empty())
        return failure("the show has no clips");
    Result result;
    result.ok = true;
    result.motion.name = name;
    result.motion.description = "Baked from the show \"" + name + "\"";
    // Duration covers both the last piece's full period and a last keyframe that lies beyond it.
    result.motion.durationMs = int(std::max<long long>(endMs, keyframes.back().timeMs));
    result.motion.keyframes = std::move(keyframes);
    return result;
}

} // namespace ShowBaker

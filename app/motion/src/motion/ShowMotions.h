#pragma once

#include "motion/MotionSequence.h"
#include "motion/Show.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

class JointMirror;

// The motions of a show's clips as the show plays them, in play order: loaded, mirrored
// where the clip says so, every keyframe the limited pose in whole PWM units (as a file
// holds it). Both the show's own playback
// (ShowTimeline) and its bake (ShowBaker) start from these.
//
// How a show plays, in a clip's terms (the piece is one repetition of a clip; repetitions
// follow each other every motion duration, the first at the clip's start):
// - a piece plays its motion's keyframes and curves, shifted to its place;
// - before a piece's first keyframe comes a join from the pose before it: that pose is
//   held until blend time before the first keyframe, then moves to it (kJoinEasing). A
//   repetition's blend time is 0: it moves from the last keyframe before it, so a motion
//   that ends where it begins repeats seamlessly (its last keyframe's curve is kept);
// - overlaps: the keyframes of earlier pieces at or after a piece's first keyframe, or
//   after its join's start, are cut; the join then starts at the last keyframe kept;
// - before the first piece's first keyframe the show holds that pose (no join); after the
//   last keyframe it holds the last pose.
namespace ShowMotions {

// The curve of a join between pieces.
constexpr const char* kJoinEasing = "cubic_in_out";

struct PreparedClip
{
    ShowClip clip;
    MotionSequence motion;
    // 1-based place of the clip in the show's list, for messages.
    int number = 0;
};

// Loads the motion a clip names; false with a reason in error.
using Loader =
    std::function<bool(const std::string& reference, MotionSequence& motion, std::string& error)>;

struct Result
{
    bool ok = false;
    std::string error;
    std::vector<PreparedClip> clips;
};

Result prepare(const Show& show, const Loader& loader, const JointMirror& mirror);

// Reads motion files relative to the show file's folder, built-in presets (":/") as named.
Loader fileLoader(const QString& showPath);

} // namespace ShowMotions

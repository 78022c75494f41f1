#pragma once

#include "motion/MotionSequence.h"
#include "motion/ShowMotions.h"

#include <string>

class JointMirror;

// Turns a show into one ordinary motion that plays as the show does (ShowMotions says
// how), so the export tool and a microcontroller can play it.
namespace ShowBaker {

// What the motion format carries: as many keyframes as a recovery file keeps, and two
// hours (the latest clip start and an hour of motion after it).
constexpr int kMaxKeyframes = 50000;
constexpr long long kMaxDurationMs = 7200000;

struct Result
{
    bool ok = false;
    std::string error;
    MotionSequence motion;
};

// The motion keeps the show's music as the show file names it (relative to the show
// file): MusicReference::rebased moves it to where the motion goes.
Result bake(const Show& show, const ShowMotions::Loader& loader, const JointMirror& mirror);
Result bake(const std::string& name, const std::vector<ShowMotions::PreparedClip>& clips);

} // namespace ShowBaker

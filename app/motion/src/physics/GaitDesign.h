#pragma once

#include "motion/MotionSequence.h"

#include <optional>

// What a generated walk was designed to do in one pass through the motion, from the gait
// parameters the motion file keeps: each step carries the body one stride length (two steps
// per gait cycle), a turn asks for its turn angle per gait cycle, the swing foot rises to
// the step height. A balanced walk's design follows its own mode (see BalancedGait).
struct GaitDesign
{
    double forwardM = 0.0;
    // Travel to the left; only sidesteps design it.
    double lateralM = 0.0;
    // Only turning gaits design a heading change.
    std::optional<double> headingDeg;
    double stepHeightM = 0.0;

    // Nothing for a motion that is not a generated walk.
    static std::optional<GaitDesign> of(const MotionSequence& motion);
};

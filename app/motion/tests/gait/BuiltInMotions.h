#pragma once

#include "motion/MotionSequence.h"

#include <string>
#include <vector>

// The motions the studio ships or makes with defaults: the preset files (from the resource
// bundle), the six gaits with the panel's defaults and the five gestures.
struct NamedMotion
{
    std::string name;
    MotionSequence motion;
};

std::vector<NamedMotion> builtInMotions();

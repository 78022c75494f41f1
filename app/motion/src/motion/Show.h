#pragma once

#include "motion/MusicReference.h"

#include <string>
#include <vector>

// One motion on a show's track. The motion is a path relative to the show file, or the
// name of a built-in preset (":/...").
struct ShowClip
{
    std::string motion;
    int startMs = 0;
    // How often the motion plays back to back; at least 1.
    int repeat = 1;
    bool mirrored = false;
    // How long the move into this clip's first pose takes from the pose before it.
    int blendMs = 0;

    bool operator==(const ShowClip& other) const;
    bool operator!=(const ShowClip& other) const { return !(*this == other); }
};

// A sequence of library motions on their own track, saved as a ".kshow.json" file.
// Plain value type.
struct Show
{
    std::string name = "New Show";
    std::vector<ShowClip> clips;
    // The song under the track; its path is relative to the show file.
    MusicReference music;

    bool operator==(const Show& other) const;
    bool operator!=(const Show& other) const { return !(*this == other); }

    // Clip indices in the order they play: by start time, clips that start together in
    // the order of the list.
    std::vector<int> playOrder() const;
};

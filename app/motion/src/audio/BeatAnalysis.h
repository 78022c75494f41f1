#pragma once

#include "audio/AudioClip.h"

#include <QString>

#include <vector>

// A song's tempo and beats, detected once (aubio's beat tracker). Songs without a steady
// pulse (speech, ambient sound) come back as not detected, and the user taps the tempo.
struct BeatAnalysis
{
    // Fewer beats than this tell no tempo.
    static constexpr int kMinBeats = 4;

    bool detected = false;
    // Beats per minute from the median spacing of the beats.
    double bpm = 0.0;
    std::vector<double> beatSeconds;
    // Why detection failed, in words for the user; empty when detected.
    QString failure;

    static BeatAnalysis analyse(const AudioClip& clip);
};

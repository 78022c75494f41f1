#pragma once

#include "motion/MotionSequence.h"
#include "robot/StaticBalance.h"

#include <vector>

// A keyframe whose pose would tip the robot over: its centre of mass lies outside the
// support polygon of the feet on the ground.
struct TippingKeyframe
{
    int keyframe = 0;
    int timeMs = 0;
    // Negative: how far the centre of mass's ground point lies outside the support.
    double marginM = 0.0;
};

// The keyframes of a motion that would tip over, in keyframe order. Poses the balance model
// cannot judge (a model without feet) never count as tipping.
std::vector<TippingKeyframe>
tippingKeyframes(const StaticBalance& balance,
                 const std::vector<MotionSequence::Keyframe>& keyframes);

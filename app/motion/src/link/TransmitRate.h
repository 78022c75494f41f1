#pragma once

#include <algorithm>

// How many poses per second the studio may stream to the robot; the user picks the rate
// within these limits.
namespace TransmitRate {

constexpr int kMinHz = 5;
constexpr int kMaxHz = 50;
constexpr int kDefaultHz = 20;

constexpr int limited(int hz)
{
    return std::clamp(hz, kMinHz, kMaxHz);
}

} // namespace TransmitRate

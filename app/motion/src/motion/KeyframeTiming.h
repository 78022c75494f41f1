#pragma once

#include "motion/MotionSequence.h"

#include <QtGlobal>

#include <optional>
#include <vector>

// Where a keyframe may be moved to: retiming snaps to a 10 ms grid and never reorders the
// keyframes or stacks two of them at one time.
namespace KeyframeTiming {

constexpr int kSnapMs = 10;
// Closest a moved keyframe comes to its neighbours.
constexpr int kMinGapMs = 10;

// The nearest multiple of kSnapMs, halves away from zero.
qint64 snapped(double timeMs);

// The time nearest to requestedMs that keyframe `index` may take: on the grid, at least
// kMinGapMs from both neighbours and within [0, durationMs]. Nothing when the index is not
// a keyframe or its neighbours leave it no such time.
std::optional<int> allowedTime(const std::vector<MotionSequence::Keyframe>& keyframes, int index,
                               double requestedMs, int durationMs);

// The shift nearest to requestedDeltaMs that moves the keyframes `indices` (ascending, no
// repeats) together: a multiple of kSnapMs that keeps each at least kMinGapMs from its
// neighbours outside the group and within [0, durationMs]. Nothing when an index is not a
// keyframe or no such shift exists.
std::optional<int> allowedShift(const std::vector<MotionSequence::Keyframe>& keyframes,
                                const std::vector<int>& indices, double requestedDeltaMs,
                                int durationMs);

} // namespace KeyframeTiming

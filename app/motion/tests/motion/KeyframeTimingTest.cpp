// Where a retimed keyframe may land: on the 10 ms grid, never past or onto a neighbour,
// never outside the motion.

#include "motion/KeyframeTiming.h"
#include "motion/MotionSequence.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <vector>

namespace {

// Builds keyframes whose only set field is timeMs, kept in the order given, so each case reads as
// a row of times; every other field keeps its default.
std::vector<MotionSequence::Keyframe> keyframesAt(std::initializer_list<int> times)
{
    std::vector<MotionSequence::Keyframe> list;
    for (const int t : times) {
        MotionSequence::Keyframe k;
        k.timeMs = t;
        list.push_back(k);
    }
    return list;
}

TEST(KeyframeTimingTest, SnapsToTheNearestTenMilliseconds)
{
    // snapped rounds to the nearest multiple of 10 with halves away from zero: 5 gives 10 and -5
    // gives -10, while 1234.5 is 123.45 tens and falls to 1230. The result is qint64, so a request
    // held to int's bound, 2147483647, can still round up to 2147483650.
    const struct
    {
        double requested;
        qint64 expected;
    } cases[] = {{0, 0},
                 {4.9, 0},
                 {5, 10},
                 {14.99, 10},
                 {-4.9, 0},
                 {-5, -10},
                 {1234.5, 1230},
                 {1235, 1240},
                 // Far off: int's bounds, snapped without overflowing.
                 {1e300, 2147483650},
                 {-1e300, -2147483650}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(KeyframeTiming::snapped(c.requested), c.expected);
    }
}

TEST(KeyframeTimingTest, StaysOnTheGridBetweenItsNeighboursAndWithinTheMotion)
{
    // allowedTime returns a grid time for the keyframe at index that stays 10 ms from each
    // neighbour and within 0..durationMs, or nullopt when no grid time fits. Limits move inward
    // onto the grid: neighbours at 15 and 186 give 25..176, which becomes 30..170, and a duration
    // of 1005 caps at 1000. Neighbours at 0 and 19 leave 10..9, which is empty. For the last row,
    // INT_MAX - 5 - 10 is 2147483632, which floors to 2147483630.
    const struct
    {
        const char* what;
        std::vector<MotionSequence::Keyframe> keyframes;
        int index;
        double requested;
        int durationMs;
        std::optional<int> expected;
    } cases[] = {
        {"free move, snapped", keyframesAt({0, 600, 1200}), 1, 853, 1200, 850},
        {"halfway rounds up", keyframesAt({0, 600, 1200}), 1, 845, 1200, 850},
        {"stops 10 ms before the next", keyframesAt({0, 600, 1200}), 1, 1500, 1200, 1190},
        {"stops 10 ms after the previous", keyframesAt({0, 600, 1200}), 1, -300, 1200, 10},
        {"onto the next keyframe's time", keyframesAt({0, 600, 1200}), 1, 1200, 1200, 1190},
        {"the first stays at or after 0", keyframesAt({0, 600, 1200}), 0, -50, 1200, 0},
        {"the last stays within the duration", keyframesAt({0, 600, 1200}), 2, 5000, 1200, 1200},
        {"a duration off the grid", keyframesAt({0, 600}), 1, 5000, 1005, 1000},
        {"neighbours off the grid keep a full gap", keyframesAt({15, 100, 186}), 1, -10, 1000, 30},
        {"up to the gap below an off-grid neighbour", keyframesAt({15, 100, 186}), 1, 999, 1000,
         170},
        {"a keyframe past a shortened duration", keyframesAt({0, 600, 1200}), 2, 1200, 1000, 1000},
        {"a single keyframe anywhere in the motion", keyframesAt({300}), 0, 777, 1000, 780},
        {"no room between close neighbours", keyframesAt({0, 15, 19}), 1, 20, 1000, std::nullopt},
        {"equal times on both sides leave no room", keyframesAt({500, 500, 500}), 1, 400, 1000,
         std::nullopt},
        {"an equal time on one side only", keyframesAt({0, 500, 500}), 1, 400, 1000, 400},
        {"no keyframe at that index", keyframesAt({0, 600}), 2, 300, 1000, std::nullopt},
        {"negative index", keyframesAt({0, 600}), -1, 300, 1000, std::nullopt},
        {"the latest time a file holds", keyframesAt({0, INT_MAX - 5}), 0, 1e12, INT_MAX,
         2147483630},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // SCOPED_TRACE puts the case label on any failure, since every case shares this one
        // assertion.
        EXPECT_EQ(KeyframeTiming::allowedTime(c.keyframes, c.index, c.requested, c.durationMs),
                  c.expected);
    }
}

// A group keeps its own spacing: the shift is on the grid and stops where the first of its
// keyframes would come within 10 ms of a keyframe outside it, or leave the motion.
TEST(KeyframeTiming, ShiftOfSeveralKeyframes)
{
    // allowedShift returns a snapped offset that is added to every listed keyframe, not a time.
    // With the group at 300 and 600 and outside keyframes at 0 and 1200, the offset may run from
    // -290 (300 down to 10) to 590 (600 up to 1190). With 400 outside between them, 300 may only
    // reach 390, so a request of 200 gives 90. An empty list or an index out of range gives
    // nullopt.
    const struct
    {
        const char* what;
        std::vector<MotionSequence::Keyframe> keyframes;
        std::vector<int> indices;
        double requested;
        int durationMs;
        std::optional<int> expected;
    } cases[] = {
        {"free shift, snapped", keyframesAt({0, 300, 600, 1200}), {1, 2}, 104, 1200, 100},
        {"stops 10 ms before the next outside",
         keyframesAt({0, 300, 600, 1200}),
         {1, 2},
         900,
         1200,
         590},
        {"stops 10 ms after the previous outside",
         keyframesAt({0, 300, 600, 1200}),
         {1, 2},
         -900,
         1200,
         -290},
        {"the group's last stays within the duration",
         keyframesAt({0, 300, 600}),
         {1, 2},
         900,
         1000,
         400},
        {"the group's first stays at or after 0", keyframesAt({0, 300, 600}), {0, 1}, -50, 1000, 0},
        {"a keyframe outside between the group's ones",
         keyframesAt({0, 300, 400, 600, 1200}),
         {1, 3},
         200,
         1200,
         90},
        {"keyframes off the grid keep their offsets",
         keyframesAt({0, 333, 517, 1200}),
         {1, 2},
         47,
         1200,
         50},
        {"the whole motion shifts by nothing at its ends",
         keyframesAt({0, 600, 1200}),
         {0, 1, 2},
         300,
         1200,
         0},
        {"no room for a shift on the grid", keyframesAt({0, 15, 19}), {1}, 10, 1000, std::nullopt},
        {"no keyframe at an index", keyframesAt({0, 600}), {1, 2}, 10, 1000, std::nullopt},
        {"nothing selected", keyframesAt({0, 600}), {}, 10, 1000, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KeyframeTiming::allowedShift(c.keyframes, c.indices, c.requested, c.durationMs),
                  c.expected);
    }
}

} // namespace

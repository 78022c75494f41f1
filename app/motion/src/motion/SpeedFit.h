#pragma once

#include "motion/MotionSequence.h"
#include "robot/RobotModel.h"

#include <QString>

#include <memory>

// Fit to Servo Speed: retimes a motion so that no joint is asked for more than its URDF
// velocity limit times a margin. Only the segments that are too fast are stretched, each to
// the shortest whole number of milliseconds at which its peak speed (angle change over span
// times the easing's steepest slope) stays within the margin; later keyframes shift by the
// accumulated stretch. A loop whose last pose differs from its first gets a copy of the first
// keyframe after the last one, eased cubic in-out over the held tail or the shortest feasible
// span if that is longer, so the loop returns to its start instead of jumping there.
class SpeedFit
{
public:
    static constexpr double kDefaultMarginPercent = 90.0;
    // Segments at most this long count as dense sampling (a generated walk's are 40 ms).
    static constexpr int kShortSegmentMs = 100;

    struct Options
    {
        // Share of each joint's velocity limit the fitted motion may use, in (0, 100].
        double marginPercent = kDefaultMarginPercent;
        // Runs of two or more short segments that hold a too-fast one are eased linearly
        // first, so dense keyframes move at their average speed instead of three times it.
        bool linearRuns = false;
    };

    struct Result
    {
        MotionSequence motion;
        bool changed = false;
        int stretchedSegments = 0;
        int linearisedSegments = 0;
        // Span of the return to the first pose added to a loop, 0 when none was needed.
        int wrapMs = 0;
        int durationBeforeMs = 0;
        int durationAfterMs = 0;
        // What changed, or why nothing did, for the status bar.
        QString summary;
    };

    explicit SpeedFit(std::shared_ptr<const RobotModel> model);

    Result fit(const MotionSequence& motion, const Options& options) const;
    // Shortest span, ms, at which every joint moves from one pose to the other with the
    // easing within its velocity limit times margin (a fraction); 0 when nothing moves.
    long long shortestSpanMs(const JointAngleArray& from, const JointAngleArray& to,
                             const std::string& easing, double margin) const;

private:
    std::shared_ptr<const RobotModel> m_model;
};

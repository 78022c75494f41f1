#pragma once

#include "motion/MotionSequence.h"
#include "robot/RobotModel.h"

#include <memory>
#include <string>
#include <vector>

// One thing a motion asks of a joint that its servo cannot do.
struct FeasibilityIssue
{
    enum class Kind
    {
        // The segment's peak speed exceeds the joint's velocity limit.
        TooFast,
        // The keyframe's angle lies past the joint's limits.
        OutOfRange,
    };

    Kind kind = Kind::TooFast;
    int channel = 0;
    std::string jointName;
    // The segment's keyframes (equal for OutOfRange): indices and times. A loop's wrap runs
    // from the last keyframe to the first, over the stretch from the last to the end.
    int fromKeyframe = 0;
    int toKeyframe = 0;
    int fromMs = 0;
    int toMs = 0;
    // TooFast: rad/s, needed is infinite for a jump (keyframes at one time, a loop's wrap).
    // OutOfRange: the angle asked for and the nearest limit, rad.
    double needed = 0.0;
    double available = 0.0;
};

// Checks each segment between consecutive keyframes against the URDF's joint limits and
// velocity limits. The peak speed of a segment is its angle change over its span times
// the steepest slope of its easing curve (3 for the cubic curves, 1 for linear). A loop
// holds its last pose until the wrap and then starts over from the first at once, so a
// loop that does not end where it starts asks for an instant jump there.
class MotionFeasibility
{
public:
    explicit MotionFeasibility(std::shared_ptr<const RobotModel> model);

    std::vector<FeasibilityIssue> check(const MotionSequence& motion) const;
    // Peak joint speed of a segment, rad/s; infinite for a zero span with any change.
    static double peakSpeed(double fromAngle, double toAngle, int spanMs,
                            const std::string& easing);

private:
    struct Segment
    {
        int from = 0;
        int to = 0;
        // The stretch of the timeline the segment covers, and the time the joints get to
        // move in it (zero at a loop's wrap).
        int fromMs = 0;
        int toMs = 0;
        int movingMs = 0;
    };

    void checkSegment(const MotionSequence& motion, const Segment& segment,
                      std::vector<FeasibilityIssue>& issues) const;
    void checkRange(const MotionSequence& motion, int index,
                    std::vector<FeasibilityIssue>& issues) const;

    std::shared_ptr<const RobotModel> m_model;
};

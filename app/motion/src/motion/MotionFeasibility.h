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
    // The segment's keyframes (equal for OutOfRange): indices and times.
    int fromKeyframe = 0;
    int toKeyframe = 0;
    int fromMs = 0;
    int toMs = 0;
    // TooFast: rad/s, needed is infinite for a jump between keyframes at one time.
    // OutOfRange: the angle asked for and the nearest limit, rad.
    double needed = 0.0;
    double available = 0.0;
};

// Checks each segment between consecutive keyframes against the URDF's joint limits and
// velocity limits. The peak speed of a segment is its angle change over its span times
// the steepest slope of its easing curve (3 for the cubic curves, 1 for linear).
class MotionFeasibility
{
public:
    explicit MotionFeasibility(std::shared_ptr<const RobotModel> model);

    std::vector<FeasibilityIssue> check(const MotionSequence& motion) const;
    // Peak joint speed of a segment, rad/s; infinite for a zero span with any change.
    static double peakSpeed(double fromAngle, double toAngle, int spanMs,
                            const std::string& easing);

private:
    void checkSegment(const MotionSequence& motion, int to,
                      std::vector<FeasibilityIssue>& issues) const;
    void checkRange(const MotionSequence& motion, int index,
                    std::vector<FeasibilityIssue>& issues) const;

    std::shared_ptr<const RobotModel> m_model;
};

#pragma once

#include "motion/MotionSequence.h"

#include <array>
#include <string>

// Closed-form limb inverse kinematics and the synthesis of walking gaits and
// gestures as motion sequences. Stateless: every operation is static.
//
// Frame: metres and radians, x forward, y to the robot's left, z up. Leg
// targets are the sole relative to the hip joint centre, arm targets the hand
// relative to the shoulder.
class ParametricGait
{
public:
    // Ankle roll, ankle pitch, knee pitch, hip pitch, hip roll.
    using LegAngles = std::array<double, 5>;
    // Shoulder pitch, shoulder roll, elbow.
    using ArmAngles = std::array<double, 3>;

    struct GaitParameters
    {
        GaitParameters();

        std::string mode;
        double strideLengthMm;
        double stepHeightMm;
        double swayAmplitudeMm;
        double turnAngleDeg;
        int stepDurationMs;
        double doubleSupportRatio;
        double torsoPitchDeg;
        double armSwingDeg;
        double elbowBendDeg;
        std::string armStance;
        int cycleCount;
    };

    ParametricGait() = delete;

    // Always true; unreachable targets are pulled into reach and every angle
    // is clamped to its joint range.
    static bool solveLegIk(bool isLeft, double x, double y, double z, double footRoll,
                           double footPitch, LegAngles& result);
    static bool solveArmIk(bool isLeft, double x, double y, double z, ArmAngles& result);

    // A looping walk, one keyframe every 40 ms.
    static MotionSequence generateGait(const GaitParameters& params);
    // "wave", "clap", "bow", "squat"; any other id gives the guard stance.
    static MotionSequence generateGesture(const std::string& gestureId);
};

#pragma once

#include "physics/GaitDesign.h"
#include "physics/ModelVariant.h"
#include "physics/PhysicsTraceSample.h"

#include <optional>
#include <string>
#include <vector>

// What the physics preview found for one motion. Plain data; lengths in metres, times in
// seconds after "play", angles in degrees.
struct PhysicsReport
{
    enum class Verdict
    {
        StaysUp,
        Falls,
        // The model variants disagree: small differences of the real robot decide.
        Marginal,
        // Cancelled or refused (see error).
        NotRun,
    };

    enum class Direction
    {
        None,
        Forward,
        Backward,
        Left,
        Right,
    };

    struct Cycle
    {
        // Torso travel in the heading the cycle started with.
        double forwardM = 0.0;
        double lateralM = 0.0;
        double headingDeg = 0.0;
        // The lower of both feet's highest sole clearance.
        double swingLiftM = 0.0;
        // Sliding of soles that carry at least half the weight, and of soles that touch the
        // floor carrying less.
        double stanceSlipM = 0.0;
        double swingDragM = 0.0;
    };

    struct Joint
    {
        int channel = 0;
        std::string name;
        // The shift that best lays the reached angle over the commanded one.
        double lagS = 0.0;
        double commandedRangeDeg = 0.0;
        double reachedRangeDeg = 0.0;
        // The motor's peak torque (drive minus back-EMF) over its stall torque; above 1 when
        // the load drives the motor backwards against full drive.
        double peakTorqueShare = 0.0;
        // How long the position loop drove full torque.
        double timeAtTorqueLimitS = 0.0;

        static constexpr double kOverloadShare = 0.8;
        bool overloaded() const { return peakTorqueShare > kOverloadShare; }
    };

    struct Run
    {
        ModelVariant variant;
        bool falls = false;
        double fallTimeS = 0.0;
        Direction fallDirection = Direction::None;
        std::vector<Cycle> cycles;
        std::vector<Joint> joints;
        double footOnFootS = 0.0;
        double simulatedS = 0.0;
        // Only when asked for, and only for the nominal model.
        std::vector<PhysicsTraceSample> trace;
    };

    Verdict verdict = Verdict::NotRun;
    // Why nothing was simulated; empty otherwise.
    std::string error;
    bool cancelled = false;
    // What was simulated differently from what was asked (fewer cycles), for the user.
    std::string note;
    int cyclesSimulated = 0;
    std::optional<GaitDesign> design;
    // The nominal model first, then the variants.
    std::vector<Run> runs;

    const Run* nominal() const { return runs.empty() ? nullptr : &runs.front(); }
};

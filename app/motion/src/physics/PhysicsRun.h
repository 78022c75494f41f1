#pragma once

#include "physics/PhysicsReport.h"
#include "physics/PlayerStream.h"

#include <atomic>
#include <functional>
#include <vector>

class PhysicsModel;

// One simulation of the robot in one model variant: it settles in standby, then its servos
// receive the player's frames through the shared servo model (lag, speed cap), and each
// servo's position loop drives its joint with at most the stall torque, against back-EMF.
class PhysicsRun
{
public:
    struct Input
    {
        const std::vector<PlayerStream::Frame>* frames = nullptr;
        // One pass through the motion, and the end of playback (before the blend).
        double cycleS = 0.0;
        double playedS = 0.0;
        bool keepTrace = false;
        const std::atomic<bool>* cancel = nullptr;
        // Share of this run done, 0..1.
        std::function<void(double)> progress;
    };

    // Standby is held this long before "play".
    static constexpr double kSettleS = 0.5;
    // The simulation goes on this long after the last frame.
    static constexpr double kRestS = 1.0;
    // Tilted this far from upright, or sunk below half its standing height, the torso has
    // fallen.
    static constexpr double kFallTiltDeg = 45.0;
    // A trace keeps a sample this often.
    static constexpr double kTraceIntervalS = 0.01;

    // False when cancelled or when the engine's integration broke down (error says so).
    static bool simulate(const PhysicsModel& model, const ModelVariant& variant, const Input& input,
                         PhysicsReport::Run& run, std::string* error);
};

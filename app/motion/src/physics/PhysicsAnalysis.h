#pragma once

#include "motion/MotionSequence.h"
#include "physics/PhysicsReport.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class PhysicsModel;

// The physics preview of a motion: the robot plays it as the player streams it, in the
// nominal model and (optionally) in the robustness variants, which run in parallel. May be
// called on any thread; the model is shared read-only.
class PhysicsAnalysis
{
public:
    struct Options
    {
        // Passes through a looping motion.
        int cycles = 10;
        int txRateHz = 20;
        bool robustness = true;
        // Keep the nominal run's trace, for replaying it.
        bool keepTrace = false;
        // Playback longer than this is not simulated: looping motions get fewer cycles,
        // longer single passes are refused.
        double maxPlaybackS = 120.0;
    };
    // Share of the whole analysis done, 0..1; called on the simulating threads, one call
    // at a time.
    using Progress = std::function<void(double)>;

    explicit PhysicsAnalysis(std::shared_ptr<const PhysicsModel> model);

    PhysicsReport run(const MotionSequence& motion, const Options& options,
                      const std::atomic<bool>* cancel = nullptr,
                      const Progress& progress = nullptr) const;

    // Why a motion cannot be simulated (no keyframes, a value that is not a number, no
    // duration), or nothing.
    static std::optional<std::string> refusal(const MotionSequence& motion);

private:
    std::shared_ptr<const PhysicsModel> m_model;
};

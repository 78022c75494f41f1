#pragma once

#include <string>
#include <vector>

// One version of the robot's model: its servos' stall torque scaled, the friction between
// soles and floor set. The nominal model and the small changes a robustness check tries.
struct ModelVariant
{
    std::string name;
    double stallTorqueScale = 1.0;
    double friction = 0.7;

    static ModelVariant nominal() { return {"nominal", 1.0, 0.7}; }
    // Nominal first, then stall torque -20 % and +20 %, then a slippery and a grippy floor.
    static std::vector<ModelVariant> robustnessSet()
    {
        return {nominal(),
                {"stall torque -20 %", 0.8, 0.7},
                {"stall torque +20 %", 1.2, 0.7},
                {"friction 0.4", 1.0, 0.4},
                {"friction 1.0", 1.0, 1.0}};
    }
};

/*
 * Reads the gait parameters that a generated walk keeps in its motion and turns them into the
 * travel, heading change and step height that one pass through the motion was designed to produce.
 * Millimetres become metres, and the per-cycle turn angle is multiplied by the cycle count.
 */
#include "physics/GaitDesign.h"

#include <QJsonValue>

#include <algorithm>

namespace {

// The balanced walks carry the body one stride per cycle (forward, backward or sideways);
// a turn turns on the spot.
void designBalanced(const QString& mode, double stride, int cycles, double turn, GaitDesign& design)
{
    // A mode that matches none of these leaves travel at zero and the heading unset, so only the
    // step height is designed.
    if (mode == "balanced_forward")
        design.forwardM = cycles * stride;
    else if (mode == "balanced_backward")
        design.forwardM = -cycles * stride;
    else if (mode == "balanced_sidestep_left")
        design.lateralM = cycles * stride;
    else if (mode == "balanced_sidestep_right")
        design.lateralM = -cycles * stride;
    else if (mode == "balanced_turn_left")
        design.headingDeg = turn;
    else if (mode == "balanced_turn_right")
        design.headingDeg = -turn;
}

} // namespace

std::optional<GaitDesign> GaitDesign::of(const MotionSequence& motion)
{
    const bool balanced = motion.generatorType == "balanced_biped";
    if (motion.generatorType != "parametric_biped" && !balanced)
        return std::nullopt;
    const QJsonObject& p = motion.generatorParameters;
    const QString mode = p.value("mode").toString();
    // A missing cycle_count reads as 1, and zero or negative counts are raised to 1.
    const int cycles = std::max(1, p.value("cycle_count").toInt(1));
    const double stride = p.value("stride_length_mm").toDouble() / 1000.0;
    const double turn = p.value("turn_angle_deg").toDouble() * cycles;
    GaitDesign design;
    design.stepHeightM = p.value("step_height_mm").toDouble() / 1000.0;
    if (balanced) {
        designBalanced(mode, stride, cycles, turn, design);
        return design;
    }
    // Two steps per cycle of one stride each: 3 cycles at 40 mm give 0.24 m, or -0.24 m backward.
    // Turning modes get this travel too.
    design.forwardM = 2.0 * cycles * (mode == "backward" ? -stride : stride);
    if (mode == "turn_left")
        design.headingDeg = turn;
    else if (mode == "turn_right")
        design.headingDeg = -turn;
    return design;
}

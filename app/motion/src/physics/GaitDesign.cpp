#include "physics/GaitDesign.h"

#include <QJsonValue>

#include <algorithm>

std::optional<GaitDesign> GaitDesign::of(const MotionSequence& motion)
{
    if (motion.generatorType != "parametric_biped")
        return std::nullopt;
    const QJsonObject& p = motion.generatorParameters;
    const QString mode = p.value("mode").toString();
    const int cycles = std::max(1, p.value("cycle_count").toInt(1));
    const double stride = p.value("stride_length_mm").toDouble() / 1000.0;
    GaitDesign design;
    design.forwardM = 2.0 * cycles * (mode == "backward" ? -stride : stride);
    design.stepHeightM = p.value("step_height_mm").toDouble() / 1000.0;
    const double turn = p.value("turn_angle_deg").toDouble() * cycles;
    if (mode == "turn_left")
        design.headingDeg = turn;
    else if (mode == "turn_right")
        design.headingDeg = -turn;
    return design;
}

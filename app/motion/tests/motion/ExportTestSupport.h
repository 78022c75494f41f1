#pragma once

#include "ToolProcess.h"

#include "motion/MotionSequence.h"
#include "robot/RobotTypes.h"

#include <QByteArray>
#include <QString>

#include <vector>

// Helpers shared by the exporter and export-tool tests.

struct BuiltInPreset
{
    QString fileName; // e.g. "walk_forward.kmo.json"
    QByteArray bytes;
    MotionSequence motion;
};

// Every motion compiled in under ":/motions", loaded with the shipped model.
std::vector<BuiltInPreset> builtInPresets();

// The pose the player holds after seeking to timeMs, as the robot would receive it.
ServoPwmArray playerPwmAt(const MotionSequence& motion, int timeMs);

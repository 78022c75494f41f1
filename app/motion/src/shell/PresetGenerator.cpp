/*
 * Builds four built-in motion presets in memory and writes each to a JSON file. Two are walking
 * gaits made from parameter sets by ParametricGait::generateGait and then given a display name and
 * description. The other two are gestures from generateGesture, which keep the name and
 * description they were generated with. run picks the folder once, writes every preset into it and
 * turns the results into a process exit code.
 */
#include "shell/PresetGenerator.h"

#include "gait/ParametricGait.h"

#include <QFileInfo>
#include <QtGlobal>

#include <utility>
#include <vector>

namespace {

ParametricGait::GaitParameters forwardWalkParameters()
{
    // Any field not set here keeps the GaitParameters default; turnAngleDeg is one example.
    ParametricGait::GaitParameters params;
    params.mode = "forward";
    params.strideLengthMm = 30;
    params.stepHeightMm = 15;
    params.swayAmplitudeMm = 14;
    params.stepDurationMs = 500;
    params.torsoPitchDeg = 2;
    params.armSwingDeg = 15;
    params.cycleCount = 1;
    return params;
}

ParametricGait::GaitParameters turnLeftParameters()
{
    // Starts from the forward walk, so the turn shares step height 15, sway 14, duration 500,
    // pitch 2 and one cycle, and overrides only mode, stride, turn angle and arm swing.
    ParametricGait::GaitParameters params = forwardWalkParameters();
    params.mode = "turn_left";
    params.strideLengthMm = 20;
    params.turnAngleDeg = 15;
    params.armSwingDeg = 12;
    return params;
}

// Takes the sequence by value and returns the changed copy, so it can wrap a generator call
// directly.
MotionSequence renamed(MotionSequence motion, const char* name, const char* description)
{
    motion.name = name;
    motion.description = description;
    return motion;
}

std::vector<std::pair<const char*, MotionSequence>> presets()
{
    std::vector<std::pair<const char*, MotionSequence>> list;
    // Each file name starts with '/' so that folder + file makes a path, for example "motions" +
    // "/walk_forward.kmo.json".
    list.emplace_back("/walk_forward.kmo.json",
                      renamed(ParametricGait::generateGait(forwardWalkParameters()), "Forward Walk",
                              "Smooth continuous bipedal forward walking gait with lateral "
                              "balance sway and arm swing"));
    list.emplace_back("/walk_turn_left.kmo.json",
                      renamed(ParametricGait::generateGait(turnLeftParameters()), "Turn Left Gait",
                              "Smooth turning gait with differential foot unweighting and "
                              "anticipatory head pan"));
    list.emplace_back("/bow.kmo.json", ParametricGait::generateGesture("bow"));
    list.emplace_back("/wave.kmo.json", ParametricGait::generateGesture("wave"));
    return list;
}

} // namespace

std::string PresetGenerator::outputFolder()
{
    // Both paths are relative to the working directory and are tried in this order; the first
    // folder that exists wins.
    if (QFileInfo("motions").isDir()) {
        return "motions";
    }
    if (QFileInfo("app/motion/motions").isDir()) {
        return "app/motion/motions";
    }
    return "../motions";
}

int PresetGenerator::run()
{
    const std::string folder = outputFolder();
    bool allSaved = true;
    // A failed save does not stop the loop, so every preset is still attempted and each failure
    // gets its own warning.
    for (const auto& [file, motion] : presets()) {
        const std::string path = folder + file;
        if (!motion.saveToFile(path)) {
            qWarning("Failed to save motion preset: %s", path.c_str());
            allSaved = false;
        }
    }
    if (!allSaved) {
        return 1;
    }
    qInfo("Successfully generated all built-in motion presets in %s", folder.c_str());
    return 0;
}

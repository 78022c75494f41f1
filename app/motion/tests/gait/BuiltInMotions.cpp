/*
 * Gathers every built-in motion under a readable name: each *.kmo.json preset in the :/motions
 * resource directory, one default-parameter gait per listed mode, and each listed gesture.
 */
#include "BuiltInMotions.h"

#include "gait/ParametricGait.h"

#include <QDir>

#include <gtest/gtest.h>

std::vector<NamedMotion> builtInMotions()
{
    std::vector<NamedMotion> all;
    const QDir presets(QStringLiteral(":/motions"));
    for (const QString& file : presets.entryList({QStringLiteral("*.kmo.json")})) {
        MotionSequence motion;
        // A preset that fails to load records a test failure but is still added, so counts taken
        // by callers stay the same.
        EXPECT_TRUE(motion.loadFromFile(presets.filePath(file).toStdString()));
        all.push_back({"file " + file.toStdString(), motion});
    }
    for (const char* mode :
         {"forward", "backward", "sidestep_left", "sidestep_right", "turn_left", "turn_right"}) {
        ParametricGait::GaitParameters params;
        params.mode = mode;
        all.push_back({std::string("gait ") + mode, ParametricGait::generateGait(params)});
    }
    for (const char* gesture : {"wave", "clap", "bow", "squat", "guard"})
        all.push_back(
            {std::string("gesture ") + gesture, ParametricGait::generateGesture(gesture)});
    return all;
}

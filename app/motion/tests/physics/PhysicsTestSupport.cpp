/*
 * Shared fixtures for the physics tests. The shipped robot is loaded from its URDF with the joint
 * calibration, and one physics model is built from it and reused by every test. Short motions come
 * from a three-keyframe hold-pose sequence or from a built-in motion file in the source tree.
 * `nominalOnly` gives run options without the robustness variants.
 */
#include "PhysicsTestSupport.h"

#include "ModelFiles.h"

#include "robot/JointCalibration.h"

#include <gtest/gtest.h>

std::shared_ptr<const RobotModel> shippedRobot()
{
    return RobotModel::loadShared(QString::fromStdString(shippedModelPath("kolvanto.urdf")),
                                  *JointCalibration::instance());
}

std::shared_ptr<const PhysicsModel> shippedPhysics()
{
    // The static is built on the first call only. A failed build is recorded as a test failure,
    // and that same null pointer is then returned on every later call.
    static const std::shared_ptr<const PhysicsModel> model = [] {
        std::string error;
        auto built = PhysicsModel::build(shippedRobot(), *JointCalibration::instance(), {}, &error);
        EXPECT_TRUE(built) << error;
        return built;
    }();
    return model;
}

MotionSequence holdPose(const JointAngleArray& pose, int moveMs, int durationMs)
{
    MotionSequence motion;
    motion.loop = false;
    motion.durationMs = durationMs;
    // The first keyframe is standby at time 0, so each held pose starts from the default angles.
    // The pose is then reached linearly at moveMs and kept until durationMs.
    motion.addKeyframe(0, JointCalibration::instance()->defaultAngles(), "linear");
    motion.addKeyframe(moveMs, pose, "linear");
    motion.addKeyframe(durationMs, pose, "linear");
    return motion;
}

MotionSequence builtInMotion(const char* fileName)
{
    MotionSequence motion;
    const std::string path = std::string(KOLVANTO_SOURCE_DIR) + "/app/motion/motions/" + fileName;
    // A file that fails to load is only recorded as a test failure. The motion is still returned,
    // so callers go on with an empty sequence.
    EXPECT_TRUE(motion.loadFromFile(path)) << path;
    return motion;
}

PhysicsAnalysis::Options nominalOnly(int cycles)
{
    PhysicsAnalysis::Options options;
    options.robustness = false;
    options.cycles = cycles;
    return options;
}

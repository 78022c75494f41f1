#pragma once

#include "motion/MotionSequence.h"
#include "physics/PhysicsAnalysis.h"
#include "physics/PhysicsModel.h"
#include "robot/RobotModel.h"

#include <memory>
#include <string>

// The shipped robot in the physics engine, and small motions to play on it.
std::shared_ptr<const RobotModel> shippedRobot();
std::shared_ptr<const PhysicsModel> shippedPhysics();

// A motion that does not loop: from standby it moves to pose in moveMs, then holds it until
// durationMs.
MotionSequence holdPose(const JointAngleArray& pose, int moveMs, int durationMs);

// A built-in motion of the source tree by file name.
MotionSequence builtInMotion(const char* fileName);

// The nominal model only, no trace, unless changed.
PhysicsAnalysis::Options nominalOnly(int cycles = 2);

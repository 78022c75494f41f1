#pragma once

#include "robot/RobotTypes.h"

#include <array>

// The simulated robot at one moment, for replaying it: where its torso is (world frame,
// z up, the floor at z = 0) and what each joint was told and did.
struct PhysicsTraceSample
{
    // Seconds after "play" (negative while the robot settles in standby).
    double timeS = 0.0;
    std::array<double, 3> torsoPosition{};
    // w, x, y, z.
    std::array<double, 4> torsoOrientation{1, 0, 0, 0};
    // What the servo's own position loop aims at (after its lag and speed cap).
    JointAngleArray setpoint{};
    JointAngleArray angles{};
    // Radians per second.
    JointAngleArray velocity{};
    // The motor's torque (N m), drive minus back-EMF.
    JointAngleArray torqueNm{};
};

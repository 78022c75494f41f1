#pragma once

#include "robot/Angles.h"

// What one kind of hobby servo can do: the torque it holds against a blocked horn and the
// speed it turns without load. Its position loop drives full torque once the horn is
// fullDriveErrorRad away from the setpoint, less in proportion closer in.
struct ServoClass
{
    double stallTorqueNm = 0.0;
    double noLoadRadPerSecond = 0.0;
    double fullDriveErrorRad = degToRad(5.0);
    // Motor and gear train inertia as the joint feels it (kg m^2).
    double rotorInertia = 5e-5;

    // The back-EMF of the motor: torque falls from stall to zero at the no-load speed.
    double backEmfDamping() const { return stallTorqueNm / noLoadRadPerSecond; }

    // A 9 g micro servo: 2.5 kg cm, 0.10 s per 60 degrees.
    static ServoClass microServo()
    {
        constexpr double kKgCmToNm = 9.80665 / 100.0;
        return {2.5 * kKgCmToNm, degToRad(60.0) / 0.10};
    }
};

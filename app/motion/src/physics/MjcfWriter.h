#pragma once

#include "physics/ServoClass.h"

#include <QByteArray>

#include <string>

class RobotModel;

// The robot as a MuJoCo model (MJCF), written from the URDF's links and joints: the root
// link free on a floor with its own mass and inertia, one hinge per revolute joint with the
// servo's rotor inertia and back-EMF damping and a torque motor, collision boxes where the
// URDF has them. Legs collide with the floor and with the other leg; the rest of the body
// only with the floor. Bodies are named "link<i>", hinges "joint<i>", actuators "servo<i>"
// by their index in the RobotModel, so no URDF text reaches the XML.
class MjcfWriter
{
public:
    struct Settings
    {
        ServoClass servo = ServoClass::microServo();
        double friction = 0.7;
        // Explicit Euler (joint damping implicit) at 1 ms. Forward walk, 10 cycles, mean per
        // cycle of travel / swing-foot lift: 0.25 ms 33.1 / 6.5 mm, 0.5 ms 33.0 / 5.9 mm,
        // 1 ms 34.1 / 6.2 mm (converged), 2 ms 33.1 / 5.4 mm, 4 ms 31.1 / 5.2 mm, 6 ms
        // 31.2 / 3.4 mm, 8 ms 25.9 / 1.9 mm: coarser steps lose the foot's lift.
        double timestepSeconds = 0.001;
    };

    // Contact bits: what a geom is (its contype) and what it touches (its conaffinity).
    enum ContactBit
    {
        kFloorBit = 1,
        kLeftLegBit = 2,
        kRightLegBit = 4,
        kBodyBit = 8,
    };

    // Names the MJCF uses for a link, a joint and its actuator.
    static std::string bodyName(int link);
    static std::string jointName(int joint);
    static std::string actuatorName(int joint);
    static const char* floorName() { return "floor"; }

    static QByteArray write(const RobotModel& model, const Settings& settings);
};

#pragma once

#include "link/RobotProtocol.h"
#include "link/ServoSimulation.h"
#include "physics/ModelVariant.h"
#include "physics/PhysicsModel.h"
#include "robot/RobotTypes.h"
#include "robot/JointCalibration.h"

#include <array>
#include <memory>

struct mjData_;

// The robot's body in the engine with its servos: control messages go to the shared servo
// model (lag, speed cap, relax), whose positions are the setpoints of each servo's
// torque-limited position loop against back-EMF. It starts standing still in standby, its
// servos there. One thread at a time.
class PhysicsRobot
{
public:
    PhysicsRobot(const PhysicsModel& model, const ModelVariant& variant);
    ~PhysicsRobot();
    PhysicsRobot(const PhysicsRobot&) = delete;
    PhysicsRobot& operator=(const PhysicsRobot&) = delete;

    // As the robot's firmware takes it; false for a type it does not know.
    bool apply(const RobotProtocol::Message& message);
    // A SET_PWM for every channel.
    void command(const ServoPwmArray& pwm);
    // One engine step; false once the integration has broken down.
    bool step();
    // As many whole steps as fit, the rest carried to the next call.
    bool advance(double seconds);

    double timestepSeconds() const;
    double stallTorqueNm() const { return m_stallTorqueNm; }
    const mjModel_* engine() const { return m_engine.get(); }
    const mjData_* data() const { return m_data.get(); }

    JointAngleArray angles() const;
    JointAngleArray velocities() const;
    // The joints as the servos' own sensors report them: whole PWM units.
    ServoPwmArray positions() const;
    // Where the position loops aim, the motor torque (drive minus back-EMF) and which loops
    // drive full torque, as of the last step.
    const JointAngleArray& setpoints() const { return m_setpoint; }
    const JointAngleArray& torqueNm() const { return m_torque; }
    const std::array<bool, kServoCount>& atTorqueLimit() const { return m_atLimit; }

    // Torso in the world (z up, floor at z = 0): position, and orientation as w, x, y, z.
    std::array<double, 3> torsoPosition() const;
    std::array<double, 4> torsoOrientation() const;

private:
    struct DataDeleter
    {
        void operator()(mjData_* data) const;
    };

    void drive();

    const PhysicsModel& m_model;
    PhysicsModel::EngineModel m_engine;
    std::unique_ptr<mjData_, DataDeleter> m_data;
    ServoSimulation m_servos;
    std::array<JointCalibration::ChannelCalibration, kServoCount> m_calibration;
    double m_stallTorqueNm;
    double m_carrySeconds = 0.0;
    bool m_stable = true;
    JointAngleArray m_setpoint{};
    JointAngleArray m_torque{};
    std::array<bool, kServoCount> m_atLimit{};
};

#pragma once

#include "physics/MjcfWriter.h"
#include "physics/ModelVariant.h"
#include "robot/RobotTypes.h"

#include <QByteArray>

#include <array>
#include <memory>
#include <string>

struct mjModel_;
struct mjData_;
class RobotModel;
class JointCalibration;

// The robot loaded into the physics engine, with the tables that tie the engine's joints,
// actuators and geoms to servo channels and limbs. Immutable once built; every simulation
// takes its own copy of the engine model for its variant, so several may run at once.
class PhysicsModel
{
public:
    enum class GeomRole
    {
        Floor,
        LeftLeg,
        RightLeg,
        Body,
    };

    struct ModelDeleter
    {
        void operator()(mjModel_* model) const;
    };
    using EngineModel = std::unique_ptr<mjModel_, ModelDeleter>;

    // Null, with the engine's or the model's reason in error, when the robot cannot be
    // simulated (no feet, no servo channels, a body without mass the engine refuses).
    static std::shared_ptr<const PhysicsModel> build(std::shared_ptr<const RobotModel> robot,
                                                     const JointCalibration& limits,
                                                     const MjcfWriter::Settings& settings,
                                                     std::string* error = nullptr);

    // The engine model with a variant's stall torque (and so back-EMF) and friction.
    EngineModel modelFor(const ModelVariant& variant) const;
    // The robot standing in a pose: torso placed so the lower sole rests flat on the floor,
    // joints at the pose, at rest.
    void placeStanding(const mjModel_* model, mjData_* data, const JointAngleArray& angles) const;

    const RobotModel& robot() const { return *m_robot; }
    const JointCalibration& limits() const { return m_limits; }
    const MjcfWriter::Settings& settings() const { return m_settings; }
    const QByteArray& mjcf() const { return m_mjcf; }
    double totalMass() const;
    double timestepSeconds() const;

    // -1 for a channel without a joint in the model.
    int qposAddress(int channel) const { return m_qpos[channel]; }
    int dofAddress(int channel) const { return m_dof[channel]; }
    int actuator(int channel) const { return m_actuator[channel]; }
    int torsoBody() const { return m_torsoBody; }
    // Left, then right: the geom of each sole.
    const std::array<int, 2>& soleGeoms() const { return m_soleGeoms; }
    GeomRole geomRole(int geom) const;

private:
    PhysicsModel(std::shared_ptr<const RobotModel> robot, const JointCalibration& limits);
    bool index(std::string* error);

    std::shared_ptr<const RobotModel> m_robot;
    const JointCalibration& m_limits;
    MjcfWriter::Settings m_settings;
    QByteArray m_mjcf;
    EngineModel m_model;
    std::array<int, kServoCount> m_qpos{};
    std::array<int, kServoCount> m_dof{};
    std::array<int, kServoCount> m_actuator{};
    int m_torsoBody = -1;
    std::array<int, 2> m_soleGeoms{-1, -1};
};

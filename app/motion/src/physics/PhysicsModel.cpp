/*
 * Builds the MuJoCo model once from the RobotModel, through the MJCF text, and indexes what the
 * simulation needs. For each servo channel it keeps the qpos address, degree of freedom and
 * actuator id, with -1 where the channel has no hinge. It also keeps the torso body and one sole
 * geom per foot. build hands the object out only after both loading and indexing succeed, and it
 * is shared const afterwards. Each run takes its own copy from modelFor, adjusted for its variant.
 * placeStanding puts a run's data into a standing pose, and geomRole reads back the contact bits
 * MjcfWriter assigned.
 */
#include "physics/PhysicsModel.h"

#include "robot/RobotChannels.h"
#include "robot/RobotModel.h"
#include "robot/StaticBalance.h"
#include "robot/JointCalibration.h"

#include <mujoco/mujoco.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr char kFileName[] = "robot.xml";

// The engine's default handlers write a log file into the working directory. Warnings are
// read from each simulation's own counters instead; an engine error cannot be recovered.
void ignoreWarning(const char*) {}

// The engine's error handler must not return, so the process stops after logging.
[[noreturn]] void reportError(const char* message)
{
    std::fprintf(stderr, "physics engine error: %s\n", message);
    std::abort();
}

std::mutex& loaderMutex()
{
    // The engine's XML loader keeps global state.
    static std::mutex mutex;
    return mutex;
}

PhysicsModel::EngineModel load(const QByteArray& mjcf, std::string* error)
{
    static std::once_flag handlers;
    // The handlers are process-wide, so they are installed once, on the first load.
    std::call_once(handlers, [] {
        mju_user_warning = ignoreWarning;
        mju_user_error = reportError;
    });
    auto vfs = std::make_unique<mjVFS>();
    mj_defaultVFS(vfs.get());
    // The XML is handed over as an in-memory file of this name: an empty file of the right size is
    // made and then filled with the bytes.
    if (mj_makeEmptyFileVFS(vfs.get(), kFileName, int(mjcf.size())) != 0) {
        *error = "the engine cannot hold the model in memory";
        return nullptr;
    }
    const int file = mj_findFileVFS(vfs.get(), kFileName);
    std::memcpy(vfs->filedata[file], mjcf.constData(), std::size_t(mjcf.size()));
    char message[1000] = "";
    // The lock is held until the function returns, covering the load and the deletion of the
    // virtual file system.
    const std::lock_guard<std::mutex> lock(loaderMutex());
    PhysicsModel::EngineModel model(mj_loadXML(kFileName, vfs.get(), message, sizeof message));
    mj_deleteVFS(vfs.get());
    if (!model)
        *error = std::string("the physics engine refuses the robot model: ") + message;
    return model;
}

int idOf(const mjModel* model, mjtObj type, const std::string& name)
{
    return mj_name2id(model, type, name.c_str());
}

} // namespace

void PhysicsModel::ModelDeleter::operator()(mjModel_* model) const
{
    mj_deleteModel(model);
}

PhysicsModel::PhysicsModel(std::shared_ptr<const RobotModel> robot, const JointCalibration& limits)
    : m_robot(std::move(robot)), m_limits(limits)
{
    m_qpos.fill(-1);
    m_dof.fill(-1);
    m_actuator.fill(-1);
}

std::shared_ptr<const PhysicsModel> PhysicsModel::build(std::shared_ptr<const RobotModel> robot,
                                                        const JointCalibration& limits,
                                                        const MjcfWriter::Settings& settings,
                                                        std::string* error)
{
    std::string ignored;
    // A null error pointer is allowed; the reason is then written to a local and discarded.
    std::string& reason = error ? *error : ignored;
    if (!robot) {
        reason = "no robot model";
        return nullptr;
    }
    std::shared_ptr<PhysicsModel> out(new PhysicsModel(std::move(robot), limits));
    out->m_settings = settings;
    out->m_mjcf = MjcfWriter::write(*out->m_robot, settings);
    out->m_model = load(out->m_mjcf, &reason);
    // The model stays unusable if the loader refuses the XML or indexing finds no feet, so either
    // failure returns nothing.
    if (!out->m_model || !out->index(&reason))
        return nullptr;
    return out;
}

bool PhysicsModel::index(std::string* error)
{
    const mjModel* m = m_model.get();
    const auto& joints = m_robot->joints();
    for (int ch = 0; ch < kServoCount; ++ch) {
        const RobotModel::Joint* joint = m_robot->jointForChannel(ch);
        if (!joint)
            continue;
        // The joint's offset in the joints vector is the index MjcfWriter used in its names.
        const int index = int(joint - joints.data());
        const int id = idOf(m, mjOBJ_JOINT, MjcfWriter::jointName(index));
        if (id < 0)
            continue;
        m_qpos[ch] = m->jnt_qposadr[id];
        m_dof[ch] = m->jnt_dofadr[id];
        m_actuator[ch] = idOf(m, mjOBJ_ACTUATOR, MjcfWriter::actuatorName(index));
    }
    m_torsoBody = idOf(m, mjOBJ_BODY, MjcfWriter::bodyName(m_robot->rootLink()));
    const int ankles[2] = {channel::kLeftAnkleRoll, channel::kRightAnkleRoll};
    // MjcfWriter gives each body at most one geom, so the geom on the ankle roll joint's child
    // body is that foot's box.
    for (int side = 0; side < 2; ++side) {
        const RobotModel::Joint* ankle = m_robot->jointForChannel(ankles[side]);
        const int body = ankle ? idOf(m, mjOBJ_BODY, MjcfWriter::bodyName(ankle->childLink)) : -1;
        for (int g = 0; g < m->ngeom; ++g)
            if (body >= 0 && m->geom_bodyid[g] == body)
                m_soleGeoms[side] = g;
    }
    if (m_soleGeoms[0] < 0 || m_soleGeoms[1] < 0) {
        *error = "the robot model has no feet with collision boxes to stand on";
        return false;
    }
    return true;
}

PhysicsModel::EngineModel PhysicsModel::modelFor(const ModelVariant& variant) const
{
    EngineModel model(mj_copyModel(nullptr, m_model.get()));
    // Damping is scaled together with the variant's stall torque, e.g. a 0.8 scale damps each
    // driven hinge by 0.8 of the back-EMF value.
    const double damping = m_settings.servo.backEmfDamping() * variant.stallTorqueScale;
    for (int ch = 0; ch < kServoCount; ++ch)
        if (m_dof[ch] >= 0)
            model->dof_damping[m_dof[ch]] = damping;
    // Index g × 3 is the sliding coefficient of each geom's three friction values. It is set on
    // every geom, the floor included.
    for (int g = 0; g < model->ngeom; ++g)
        model->geom_friction[g * 3] = variant.friction;
    return model;
}

void PhysicsModel::placeStanding(const mjModel_* model, mjData_* data,
                                 const JointAngleArray& angles) const
{
    // The reset clears velocities and earlier state before the pose is written.
    mj_resetData(model, data);
    const StaticBalance balance(m_robot);
    // Static balance gives the torso pose in which the feet rest on the ground for these joint
    // angles.
    const RigidTransform torso = balance.analyze(angles).torsoOnGround;
    // The root's free joint comes first: three position values, then a quaternion at qpos + 3,
    // converted from the row-major rotation.
    data->qpos[0] = torso.t.x;
    data->qpos[1] = torso.t.y;
    data->qpos[2] = torso.t.z;
    mju_mat2Quat(data->qpos + 3, torso.r.data());
    for (int ch = 0; ch < kServoCount; ++ch)
        if (m_qpos[ch] >= 0)
            data->qpos[m_qpos[ch]] = angles[ch];
    // Computes positions and contacts for the new pose without advancing time.
    mj_forward(model, data);
}

double PhysicsModel::totalMass() const
{
    return mj_getTotalmass(m_model.get());
}

double PhysicsModel::timestepSeconds() const
{
    return m_model->opt.timestep;
}

PhysicsModel::GeomRole PhysicsModel::geomRole(int geom) const
{
    // The contype values are the bits the writer gave: the floor 1, the legs 2 and 4, everything
    // else the body bit.
    switch (m_model->geom_contype[geom]) {
    case MjcfWriter::kFloorBit:
        return GeomRole::Floor;
    case MjcfWriter::kLeftLegBit:
        return GeomRole::LeftLeg;
    case MjcfWriter::kRightLegBit:
        return GeomRole::RightLeg;
    default:
        return GeomRole::Body;
    }
}

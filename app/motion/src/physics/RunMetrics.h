#pragma once

#include "physics/PhysicsReport.h"
#include "robot/RobotTypes.h"

#include <array>
#include <vector>

struct mjModel_;
struct mjData_;
class PhysicsModel;

// Gathers, step by step, what a PhysicsReport says about one run: travel and heading per
// cycle, foot lift, slip and drag, joint lag, range and torque, foot-on-foot contact.
class RunMetrics
{
public:
    // What the servos did in the step just taken.
    struct Drive
    {
        JointAngleArray commanded{};
        JointAngleArray torqueNm{};
        std::array<bool, kServoCount> atLimit{};
        double stallTorqueNm = 0.0;
    };

    // cycleS: length of one pass through the motion; playedS: when playback ends.
    RunMetrics(const PhysicsModel& model, const mjModel_* engine, double cycleS, double playedS);

    // After each step, with the time since "play".
    void observe(const mjData_* data, double timeS, const Drive& drive);
    void finish(const mjData_* data, PhysicsReport::Run& run) const;

private:
    struct Pose2d
    {
        double x = 0, y = 0, yaw = 0;
    };
    struct CycleSums
    {
        std::array<double, 2> lift{};
        double slip = 0.0;
        double drag = 0.0;
    };

    Pose2d torsoPose(const mjData_* data) const;
    double soleClearance(const mjData_* data, int geom) const;
    void observeContacts(const mjData_* data, CycleSums* cycle);
    void observeJoints(const mjData_* data, double timeS, const Drive& drive);
    static double lagOf(const std::vector<double>& commanded, const std::vector<double>& reached,
                        double sampleS);

    const PhysicsModel& m_model;
    const mjModel_* m_engine;
    double m_dt;
    double m_cycleS;
    double m_playedS;
    double m_weightN;
    std::vector<Pose2d> m_boundaries;
    std::vector<CycleSums> m_cycles;
    std::array<std::array<double, 2>, 2> m_lastSole{};
    double m_footOnFootS = 0.0;
    double m_nextSampleS = 0.0;
    std::array<std::vector<double>, kServoCount> m_commanded;
    std::array<std::vector<double>, kServoCount> m_reached;
    std::array<double, kServoCount> m_peakShare{};
    std::array<double, kServoCount> m_atLimitS{};
};

// Prints simulated seconds per CPU second for the forward walk beside the real-time goal,
// and the wall time of the full preview (ten cycles, all variants) beside its budget.
#include "motion/MotionSequence.h"
#include "physics/PhysicsAnalysis.h"
#include "physics/PhysicsModel.h"
#include "robot/RobotModel.h"
#include "robot/JointCalibration.h"

#include <QFile>
#include <QJsonDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

// Outside any namespace: the resource initialiser is a global symbol.
static bool loadRobotModel()
{
    Q_INIT_RESOURCE(motion_resources);
    return JointCalibration::instance()->init(":/model/kolvanto.urdf", ":/model/calibration.json");
}

namespace {

constexpr double kRealTimeGoal = 30.0;
constexpr double kWallBudgetS = 2.0;

double cpuSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

MotionSequence forwardWalk()
{
    QFile file(":/motions/walk_forward.kmo.json");
    MotionSequence motion;
    if (!file.open(QIODevice::ReadOnly) ||
        !motion.fromJson(QJsonDocument::fromJson(file.readAll()).object()))
        std::fprintf(stderr, "forward walk not found in the resources\n");
    return motion;
}

double simulatedSeconds(const PhysicsReport& report)
{
    double sum = 0.0;
    for (const auto& run : report.runs)
        sum += run.simulatedS;
    return sum;
}

} // namespace

int main()
{
    if (!loadRobotModel()) {
        std::fprintf(stderr, "robot model not loaded\n");
        return 1;
    }
    const auto robot = RobotModel::loadShared(":/model/kolvanto.urdf", *JointCalibration::instance());
    std::string error;
    const auto model = PhysicsModel::build(robot, *JointCalibration::instance(), {}, &error);
    if (!model) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const MotionSequence walk = forwardWalk();
    const PhysicsAnalysis analysis(model);

    PhysicsAnalysis::Options single;
    single.robustness = false;
    const double cpuStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const PhysicsReport one = analysis.run(walk, single);
    const double cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
    const double factor = simulatedSeconds(one) / cpu;
    std::printf("forward walk, 10 cycles, nominal model, one core:\n");
    std::printf("  %.1f simulated s in %.3f CPU s = %.1fx real time (goal %.0fx: %s)\n",
                simulatedSeconds(one), cpu, factor, kRealTimeGoal,
                factor >= kRealTimeGoal ? "met" : "MISSED");

    const auto wallStart = std::chrono::steady_clock::now();
    const double processStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const PhysicsReport all = analysis.run(walk, PhysicsAnalysis::Options{});
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double allCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("forward walk, 10 cycles, %zu model variants, %u cores:\n", all.runs.size(), cores);
    std::printf("  %.1f simulated s in %.3f s wall (budget %.1f s: %s)\n", simulatedSeconds(all),
                wall, kWallBudgetS, wall <= kWallBudgetS ? "met" : "MISSED");
    // On a machine busy with other work the wall time says little; the CPU time shared over
    // the cores is what an idle machine would take.
    std::printf("  %.3f CPU s over all threads = %.3f s on %u idle cores\n", allCpu, allCpu / cores,
                cores);
    return 0;
}

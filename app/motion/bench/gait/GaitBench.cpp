/*
 * Measures the default parametric gait with Google Benchmark: evaluating it at stepped times,
 * generating it from default parameters, and a whole run of the motion executable with
 * --generate-presets. The first two benchmarks load the robot model through initRobotModel before
 * timing. They also report allocations per iteration by reading the shared allocation counter
 * before and after the loop. The process benchmark spawns the executable inside a fresh scratch
 * folder with its own runtime directory, then removes the folder once the runs are done.
 */
#include "gait/ParametricGait.h"
#include "robot/JointCalibration.h"

#include "AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// Outside any namespace: the resource initialiser is a global symbol.
static bool loadRobotModel()
{
    Q_INIT_RESOURCE(motion_resources);
    return JointCalibration::instance()->init(":/model/kolvanto.urdf", ":/model/calibration.json");
}

namespace {

void initRobotModel()
{
    // The function-local static runs loadRobotModel once per process, so later benchmarks reuse
    // the loaded model; a failed load exits rather than timing against a model that was never set
    // up.
    static const bool loaded = loadRobotModel();
    if (!loaded) {
        std::fprintf(stderr, "robot model not loaded\n");
        std::exit(1);
    }
}

void BM_EvaluateDefaultGait(benchmark::State& state)
{
    initRobotModel();
    const MotionSequence gait = ParametricGait::generateGait(ParametricGait::GaitParameters());
    JointAngleArray angles{};
    ServoPwmArray pwm{};
    int timeMs = 0;
    const long before = allocationCount();
    for (auto _ : state) {
        gait.evaluate(timeMs, angles, pwm);
        benchmark::DoNotOptimize(angles);
        benchmark::DoNotOptimize(pwm);
        // 37 does not divide 4800, so each pass hits different offsets: 4773 + 37 = 4810 wraps to
        // 10, not back to 0.
        timeMs = (timeMs + 37) % 4800; // every segment, and the looped second pass
    }
    const long allocations = allocationCount() - before;
    state.counters["keyframes"] = static_cast<double>(gait.keyframes.size());
    state.counters["allocs_per_call"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EvaluateDefaultGait);

void BM_GenerateDefaultGait(benchmark::State& state)
{
    initRobotModel();
    const ParametricGait::GaitParameters params;
    const long before = allocationCount();
    for (auto _ : state) {
        MotionSequence gait = ParametricGait::generateGait(params);
        benchmark::DoNotOptimize(gait);
    }
    state.counters["allocs_per_call"] =
        static_cast<double>(allocationCount() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GenerateDefaultGait);

// A whole headless preset run, process start to exit, in a scratch folder.
void BM_GeneratePresetsProcess(benchmark::State& state)
{
    char scratch[] = "/tmp/gait_bench_XXXXXX";
    if (!mkdtemp(scratch)) {
        state.SkipWithError("cannot create a scratch folder");
        return;
    }
    const std::string motions = std::string(scratch) + "/motions";
    const std::string runtime = std::string(scratch) + "/runtime";
    mkdir(motions.c_str(), 0700);
    mkdir(runtime.c_str(), 0700);
    // setenv changes this process's environment, and environ hands that environment to every
    // spawned child.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, scratch);
    char* argv[] = {const_cast<char*>(KOLVANTO_MOTION_EXE), const_cast<char*>("--generate-presets"),
                    nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        int status = 0;
        // A spawn failure, a wait that returns another pid, death by signal or a non-zero exit
        // stops the loop and marks the benchmark as errored instead of timing a broken run.
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("preset run failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    std::filesystem::remove_all(scratch);
}
// Real time in milliseconds over ten fixed iterations, because the work happens in the child
// process, whose CPU time this process's own CPU clock would not include.
BENCHMARK(BM_GeneratePresetsProcess)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

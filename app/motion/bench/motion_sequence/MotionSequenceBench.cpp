/*
 * Benchmarks MotionSequence with Google Benchmark in two ways. The first evaluates a looping cycle
 * of 2, 26, 61 or 1000 keyframes at times stepped by 7 ms and averages allocations per iteration.
 * The second round-trips a 61-keyframe cycle through toJson and fromJson. Before any benchmark
 * runs, main initialises the joint calibration from the model folder under KOLVANTO_SOURCE_DIR, or
 * under the current folder when that variable is unset.
 */
#include "motion/MotionSequence.h"
#include "robot/JointCalibration.h"

#include "AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace {

// A cycle of 61 keyframes every 40 ms, like a two-step generated gait.
MotionSequence makeCycle(int keyframeCount)
{
    MotionSequence seq;
    seq.loop = true;
    for (int i = 0; i < keyframeCount; ++i) {
        JointAngleArray pose{};
        for (int ch = 0; ch < kServoCount; ++ch)
            pose[ch] = 0.4 * std::sin(0.3 * i + ch);
        seq.addKeyframe(i * 40, pose, i % 2 ? "cubic_in_out" : "linear");
    }
    // The duration ends at the last keyframe: 61 keyframes give 60 × 40 = 2400 ms.
    seq.durationMs = (keyframeCount - 1) * 40;
    return seq;
}

void BM_Evaluate(benchmark::State& state)
{
    const MotionSequence seq = makeCycle(static_cast<int>(state.range(0)));
    JointAngleArray angles{};
    ServoPwmArray pwm{};
    int time = 0;
    const long before = allocationCount();
    for (auto _ : state) {
        benchmark::DoNotOptimize(seq.evaluate(time, angles, pwm));
        benchmark::DoNotOptimize(pwm.data());
        // time grows without bound; with 61 keyframes it passes 2400 ms after about 343
        // iterations, so most calls evaluate times beyond durationMs.
        time += 7;
    }
    state.counters["allocations_per_call"] = benchmark::Counter(
        static_cast<double>(allocationCount() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Evaluate)->Arg(2)->Arg(26)->Arg(61)->Arg(1000);

void BM_ToJsonAndBack(benchmark::State& state)
{
    const MotionSequence seq = makeCycle(61);
    for (auto _ : state) {
        MotionSequence copy;
        benchmark::DoNotOptimize(copy.fromJson(seq.toJson()));
    }
}
BENCHMARK(BM_ToJsonAndBack);

} // namespace

int main(int argc, char** argv)
{
    const char* sourceDir = std::getenv("KOLVANTO_SOURCE_DIR");
    const std::string model =
        std::string(sourceDir ? sourceDir : ".") + "/app/motion/resources/model/";
    Q_INIT_RESOURCE(motion_resources);
    JointCalibration::instance()->init(model + "kolvanto.urdf", model + "calibration.json");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

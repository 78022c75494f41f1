/*
 * Simulates a motion as the player would stream it, once per model variant, and judges whether the
 * robot stays up. run checks the motion, caps the playback length, builds the streamed frames once
 * and hands them by pointer to a RunPool. The pool runs the variants on the calling thread plus
 * helper threads. Workers claim run indices from an atomic counter and each fills only its own
 * slot of the result vector. A mutex guards the per-run progress fractions and the first error.
 * Cancellation is checked only after every run has returned.
 */
#include "physics/PhysicsAnalysis.h"

#include "physics/PhysicsModel.h"
#include "physics/PhysicsRun.h"
#include "physics/PlayerStream.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

namespace {

// No falls gives StaysUp, every run falling gives Falls, and anything between gives Marginal; e.g.
// 2 of 5 falling is Marginal. An empty list counts as StaysUp.
PhysicsReport::Verdict verdictOf(const std::vector<PhysicsReport::Run>& runs)
{
    const auto falls = std::count_if(runs.begin(), runs.end(),
                                     [](const PhysicsReport::Run& r) { return r.falls; });
    if (falls == 0)
        return PhysicsReport::Verdict::StaysUp;
    return std::size_t(falls) == runs.size() ? PhysicsReport::Verdict::Falls
                                             : PhysicsReport::Verdict::Marginal;
}

// Splits the runs over the cores; each worker takes the next run not yet started.
class RunPool
{
public:
    RunPool(const PhysicsModel& model, const std::vector<ModelVariant>& variants,
            const PhysicsRun::Input& input, const PhysicsAnalysis::Progress& progress)
        : m_model(model), m_variants(variants), m_input(input), m_progress(progress),
          m_runs(variants.size()), m_done(variants.size(), 0.0)
    {}

    bool runAll(std::vector<PhysicsReport::Run>& runs, std::string* error)
    {
        // hardware_concurrency may return 0, hence the floor of 1. The caller is itself a worker,
        // so 5 variants on 8 cores start 4 helpers, and one variant starts none.
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const std::size_t helpers = std::min<std::size_t>(cores, m_variants.size()) - 1;
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < helpers; ++i)
            threads.emplace_back([this] { work(); });
        work();
        for (std::thread& t : threads)
            t.join();
        // The joins above make every worker's writes to m_runs, m_ok and m_error visible here.
        runs = std::move(m_runs);
        *error = m_error;
        return m_ok;
    }

private:
    void work()
    {
        // Fetch-and-increment hands each index to exactly one worker, and a worker stops once its
        // index passes the end.
        for (std::size_t i = m_next++; i < m_variants.size(); i = m_next++) {
            PhysicsRun::Input input = m_input;
            // Only run 0 keeps its trace; the nominal model is first in both variant lists run
            // builds.
            input.keepTrace = m_input.keepTrace && i == 0;
            input.progress = [this, i](double done) { reportProgress(i, done); };
            std::string error;
            const bool ok = PhysicsRun::simulate(m_model, m_variants[i], input, m_runs[i], &error);
            // The lock is taken only after simulate returns, so simulations run in parallel. Only
            // the first failure is kept, prefixed by its variant's name unless its message is
            // empty.
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (!ok && m_ok) {
                m_ok = false;
                m_error = error.empty() ? error : m_variants[i].name + ": " + error;
            }
        }
    }

    // Overall progress is the mean of the runs' fractions, e.g. 1, 1, 0.5, 0, 0 gives 0.5. The
    // mutex makes the callback calls come one at a time.
    void reportProgress(std::size_t run, double done)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_done[run] = done;
        if (!m_progress)
            return;
        double sum = 0.0;
        for (double d : m_done)
            sum += d;
        m_progress(sum / double(m_done.size()));
    }

    // These references point at run's locals and arguments, which outlive the pool because runAll
    // blocks until every thread is joined.
    const PhysicsModel& m_model;
    const std::vector<ModelVariant>& m_variants;
    const PhysicsRun::Input& m_input;
    const PhysicsAnalysis::Progress& m_progress;
    std::vector<PhysicsReport::Run> m_runs;
    std::vector<double> m_done;
    std::atomic<std::size_t> m_next{0};
    std::mutex m_mutex;
    bool m_ok = true;
    std::string m_error;
};

} // namespace

PhysicsAnalysis::PhysicsAnalysis(std::shared_ptr<const PhysicsModel> model)
    : m_model(std::move(model))
{}

// The keyframe is reported 1-based and the channel 0-based. Only the first non-finite angle is
// named.
std::optional<std::string> PhysicsAnalysis::refusal(const MotionSequence& motion)
{
    if (motion.keyframes.empty())
        return std::string("the motion has no keyframes");
    if (motion.durationMs <= 0)
        return std::string("the motion has no duration");
    for (std::size_t k = 0; k < motion.keyframes.size(); ++k)
        for (int ch = 0; ch < kServoCount; ++ch)
            if (!std::isfinite(motion.keyframes[k].angles[ch]))
                return QStringLiteral("keyframe %1 gives channel %2 an angle that is not a number")
                    .arg(k + 1)
                    .arg(ch)
                    .toStdString();
    return std::nullopt;
}

PhysicsReport PhysicsAnalysis::run(const MotionSequence& motion, const Options& options,
                                   const std::atomic<bool>* cancel, const Progress& progress) const
{
    PhysicsReport report;
    if (const auto reason = refusal(motion)) {
        report.error = *reason;
        return report;
    }
    const double cycleS = motion.durationMs / 1000.0;
    // A single pass longer than the cap is refused outright, even for a looping motion.
    if (cycleS > options.maxPlaybackS) {
        report.error = QStringLiteral("the motion lasts %1 s; the preview simulates at most %2 s")
                           .arg(cycleS, 0, 'f', 1)
                           .arg(options.maxPlaybackS, 0, 'f', 0)
                           .toStdString();
        return report;
    }
    PlayerStream::Settings stream{options.txRateHz, std::max(1, options.cycles)};
    // Looping motions keep as many whole passes as fit in the cap, at least one. A 15 s cycle
    // under 120 s fits 8, so a request for 10 is cut to 8 and the note says so.
    if (motion.loop) {
        const int fit = std::max(1, int(options.maxPlaybackS / cycleS));
        if (fit < stream.cycles)
            report.note = QStringLiteral("%1 of %2 cycles simulated (at most %3 s)")
                              .arg(fit)
                              .arg(stream.cycles)
                              .arg(options.maxPlaybackS, 0, 'f', 0)
                              .toStdString();
        stream.cycles = std::min(stream.cycles, fit);
    }
    report.cyclesSimulated = motion.loop ? stream.cycles : 1;
    report.design = GaitDesign::of(motion);
    // Built once and shared read-only by every run through input.frames.
    const std::vector<PlayerStream::Frame> frames =
        PlayerStream::frames(motion, m_model->limits(), stream);
    PhysicsRun::Input input;
    input.frames = &frames;
    input.cycleS = cycleS;
    input.playedS = PlayerStream::playedMs(motion, stream) / 1000.0;
    input.keepTrace = options.keepTrace;
    input.cancel = cancel;
    const std::vector<ModelVariant> variants =
        options.robustness ? ModelVariant::robustnessSet()
                           : std::vector<ModelVariant>{ModelVariant::nominal()};
    RunPool pool(*m_model, variants, input, progress);
    std::string error;
    const bool ok = pool.runAll(report.runs, &error);
    // Cancellation wins over any error, and partial runs are dropped so no verdict is drawn from
    // them.
    if (cancel && cancel->load()) {
        report.cancelled = true;
        report.error = "cancelled";
        report.runs.clear();
        return report;
    }
    if (!ok) {
        report.error = error;
        report.runs.clear();
        return report;
    }
    report.verdict = verdictOf(report.runs);
    return report;
}

/*
 * Records, for each servo channel, the PWM sent to the robot and the PWM it reports. Samples go
 * into fixed-size rings with times in milliseconds since the current run began, and starting a run
 * clears all rings. analyse measures each channel's RMS and peak error against the commands. Where
 * the commands moved enough, it also estimates the reporting lag by a three-stage least-squares
 * search. medianLagMs condenses those lags and csv exports the raw traces. A clock can be injected
 * for tests through setClock.
 */
#include "motion/TrackingRecorder.h"

#include "robot/ThreadHandOff.h"

#include "link/RobotLink.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <tuple>
#include <utility>

namespace {

using Sample = TrackingRecorder::Sample;

TrackingRecorder::Clock steadyClock()
{
    // The timer is shared, so every copy of the returned Clock reads the same start.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return timer->elapsed(); };
}

// Walks a commanded trace forward for ever later times; linear between samples, held
// before the first and after the last.
class CommandedCursor
{
public:
    explicit CommandedCursor(const std::vector<Sample>& commanded) : m_commanded(commanded) {}

    // The index only moves forward, so calls must come with non-decreasing times. The trace must
    // not be empty. Example: samples (100 ms, 1500) and (120 ms, 1600) give 1550 at 110 ms.
    double at(double timeMs)
    {
        while (m_index + 1 < m_commanded.size() && m_commanded[m_index + 1].timeMs <= timeMs)
            ++m_index;
        const Sample& a = m_commanded[m_index];
        if (m_index + 1 == m_commanded.size() || timeMs <= a.timeMs)
            return a.pwm;
        const Sample& b = m_commanded[m_index + 1];
        // The loop stops only at a sample later than timeMs, and timeMs is past a.timeMs here, so
        // b.timeMs > a.timeMs and the division never sees zero.
        const double t = (timeMs - a.timeMs) / double(b.timeMs - a.timeMs);
        return a.pwm + (b.pwm - a.pwm) * t;
    }

private:
    const std::vector<Sample>& m_commanded;
    std::size_t m_index = 0;
};

// Example of the spread: errors of 3, 3 and 3 give squares 27 and sum 9, so 27 − 81 / 3 = 0. A
// constant offset costs nothing.
struct ErrorSum
{
    int count = 0;
    double sum = 0.0;
    double squares = 0.0;
    double peak = 0.0;

    // Squared deviations from the mean error: a servo that sits a few units off its
    // target throughout (calibration, load) must not bias the lag.
    double spread() const { return count > 0 ? squares - sum * sum / count : 0.0; }
};

// Reported minus commanded lagMs earlier, over every stride-th report timed within
// [fromMs, toMs].
ErrorSum errorsAtLag(const std::vector<Sample>& commanded, const std::vector<Sample>& reported,
                     int lagMs, std::int32_t fromMs, std::int32_t toMs, std::size_t stride = 1)
{
    ErrorSum sum;
    CommandedCursor cursor(commanded);
    // A stride skips reports by index. The count only includes those that fall inside the window.
    for (std::size_t i = 0; i < reported.size(); i += stride) {
        const Sample& report = reported[i];
        if (report.timeMs < fromMs)
            continue;
        // Stopping here expects the reports to be in time order.
        if (report.timeMs > toMs)
            break;
        const double error = report.pwm - cursor.at(double(report.timeMs) - lagMs);
        ++sum.count;
        sum.sum += error;
        sum.squares += error * error;
        sum.peak = std::max(sum.peak, std::abs(error));
    }
    return sum;
}

struct LagSearch
{
    int first;
    int last;
    int step;
    std::size_t stride;
};

// The lag in the search range whose shifted commanded trace matches the reports best in
// the least-squares sense, a constant offset aside; the earliest of equal candidates.
int bestLag(const std::vector<Sample>& commanded, const std::vector<Sample>& reported,
            std::int32_t fromMs, std::int32_t toMs, const LagSearch& search)
{
    int best = search.first;
    double bestSpread = std::numeric_limits<double>::infinity();
    for (int lag = search.first; lag <= search.last; lag += search.step) {
        const double spread =
            errorsAtLag(commanded, reported, lag, fromMs, toMs, search.stride).spread();
        // The strict comparison keeps the earliest lag when spreads are equal.
        if (spread < bestSpread) {
            bestSpread = spread;
            best = lag;
        }
    }
    return best;
}

bool movedEnough(const std::vector<Sample>& commanded)
{
    const auto [low, high] =
        std::minmax_element(commanded.begin(), commanded.end(),
                            [](const Sample& a, const Sample& b) { return a.pwm < b.pwm; });
    // The range of commanded PWM must reach kMinMotionPwm, because a trace that barely moves gives
    // no usable lag. commanded must not be empty.
    return high->pwm - low->pwm >= TrackingRecorder::kMinMotionPwm;
}

} // namespace

void TrackingRecorder::Ring::push(Sample sample)
{
    // Until the ring is full, samples are appended after the oldest. After that each new sample
    // overwrites the oldest and moves the start on, so the ring holds the latest kCapacity samples
    // in arrival order.
    if (m_count < kCapacity) {
        m_data[(m_start + m_count) % kCapacity] = sample;
        ++m_count;
        return;
    }
    m_data[m_start] = sample;
    m_start = (m_start + 1) % kCapacity;
}

std::vector<Sample> TrackingRecorder::Ring::toVector() const
{
    std::vector<Sample> samples;
    samples.reserve(m_count);
    for (int i = 0; i < m_count; ++i)
        samples.push_back(at(i));
    return samples;
}

TrackingRecorder::TrackingRecorder(QObject* parent) : QObject(parent), m_clock(steadyClock())
{
    // A run begins at construction, so samples recorded before any startRun are kept.
    m_runStartMs = m_clock();
}

void TrackingRecorder::setClock(Clock clock)
{
    // A null clock falls back to the steady clock. The run start is read again so that later
    // stamps use the same clock.
    m_clock = clock ? std::move(clock) : steadyClock();
    m_runStartMs = m_clock();
}

void TrackingRecorder::listenTo(RobotLink* link)
{
    connect(link, &RobotLink::pwmSent, this, &TrackingRecorder::recordCommand);
    // Stamped where it arrives, so a busy GUI thread does not count as robot lag.
    connect(
        link, &RobotLink::telemetryReceived, this,
        [this](const ServoPwmArray& pwm, const ServoValidArray& mask) {
            const qint64 stamp = m_clock();
            // The lambda runs in the link's thread through the direct connection. Only the stamp
            // is taken there, and the sample is handed to this object's thread through
            // ThreadHandOff::post.
            ThreadHandOff::post(this, [this, stamp, pwm, mask] { addReport(stamp, pwm, mask); });
        },
        Qt::DirectConnection);
}

void TrackingRecorder::startRun()
{
    startRunAt(m_clock());
}

void TrackingRecorder::onStreamingToggled(bool on)
{
    // Turning streaming off keeps the recording so that it can still be analysed.
    if (on)
        startRun();
}

void TrackingRecorder::startRunAt(qint64 clockMs)
{
    m_runStartMs = clockMs;
    for (int channel = 0; channel < kServoCount; ++channel) {
        m_commanded[channel].clear();
        m_reported[channel].clear();
    }
    m_latestMs = 0;
    // The revision changes so readers can tell that the traces were replaced.
    ++m_revision;
    emit runStarted();
}

void TrackingRecorder::recordCommand(const ServoPwmArray& pwm, const ServoValidArray& mask)
{
    addCommand(m_clock(), pwm, mask);
}

void TrackingRecorder::recordReport(const ServoPwmArray& pwm, const ServoValidArray& mask)
{
    addReport(m_clock(), pwm, mask);
}

void TrackingRecorder::addCommand(qint64 clockMs, const ServoPwmArray& pwm,
                                  const ServoValidArray& mask)
{
    add(Trace::Commanded, clockMs, pwm, mask);
}

void TrackingRecorder::addReport(qint64 clockMs, const ServoPwmArray& pwm,
                                 const ServoValidArray& mask)
{
    add(Trace::Reported, clockMs, pwm, mask);
}

void TrackingRecorder::add(Trace trace, qint64 clockMs, const ServoPwmArray& pwm,
                           const ServoValidArray& mask)
{
    // Telemetry stamped before the run began belongs to the previous one.
    if (clockMs < m_runStartMs)
        return;
    // Times past the int32 range are clamped to its maximum rather than wrapped.
    const auto timeMs = static_cast<std::int32_t>(
        std::min<qint64>(clockMs - m_runStartMs, std::numeric_limits<std::int32_t>::max()));
    auto& rings = trace == Trace::Commanded ? m_commanded : m_reported;
    for (int channel = 0; channel < kServoCount; ++channel) {
        // Only channels set in the mask get a sample.
        if (mask[channel])
            rings[channel].push({timeMs, pwm[channel]});
    }
    m_latestMs = std::max(m_latestMs, timeMs);
    // The revision grows on every add, even when the mask selects no channel.
    ++m_revision;
}

const TrackingRecorder::Ring& TrackingRecorder::ring(int channel, Trace trace) const
{
    return trace == Trace::Commanded ? m_commanded[channel] : m_reported[channel];
}

int TrackingRecorder::sampleCount(int channel, Trace trace) const
{
    return ring(channel, trace).size();
}

void TrackingRecorder::samplesSince(int channel, Trace trace, std::int32_t fromMs,
                                    std::vector<Sample>& out) const
{
    out.clear();
    const Ring& samples = ring(channel, trace);
    int low = 0;
    int high = samples.size();
    // A lower-bound binary search for the first sample at or after fromMs. It expects a ring's
    // samples in non-decreasing time order.
    while (low < high) {
        const int mid = (low + high) / 2;
        if (samples.at(mid).timeMs < fromMs)
            low = mid + 1;
        else
            high = mid;
    }
    for (int i = low; i < samples.size(); ++i)
        out.push_back(samples.at(i));
}

TrackingRecorder::JointTracking
TrackingRecorder::analyseChannel(int channel, const std::vector<Sample>& commanded,
                                 const std::vector<Sample>& reported)
{
    JointTracking result;
    result.channel = channel;
    // With fewer than two commands the result stays empty: samples is 0 and lagKnown is false.
    if (commanded.size() < 2)
        return result;
    const std::int32_t fromMs = commanded.front().timeMs;
    const std::int32_t toMs = commanded.back().timeMs;
    // The error is measured only between the first and last command, at lag 0.
    const ErrorSum plain = errorsAtLag(commanded, reported, 0, fromMs, toMs);
    if (plain.count == 0)
        return result;
    result.samples = plain.count;
    result.rmsError = std::sqrt(plain.squares / plain.count);
    result.peakError = static_cast<int>(std::lround(plain.peak));
    // Every candidate lag is judged on the same reports: those with a commanded pose
    // kMaxLagMs before them.
    const std::int32_t lagFromMs = fromMs + kMaxLagMs;
    // Skipping the first kMaxLagMs means the cursor never has to hold the first command for any
    // candidate lag. That would otherwise favour short lags.
    if (!movedEnough(commanded) || errorsAtLag(commanded, reported, 0, lagFromMs, toMs).count == 0)
        return result;
    // Narrowed on a thinned-out set of reports, settled on all of them: full buffers are
    // analysed in a few milliseconds.
    const std::size_t stride = std::max<std::size_t>(1, reported.size() / kThinnedReports);
    // The range is clamped to [0, kMaxLagMs], stepping by 1 ms.
    const auto around = [](int lag, int reach, std::size_t everyNth) {
        return LagSearch{std::max(0, lag - reach), std::min(kMaxLagMs, lag + reach), 1, everyNth};
    };
    // Example, if kCoarseLagStepMs were 10: the first pass tries 0, 10, 20 and so on. If 40 wins,
    // the second pass tries 31 to 49 on thinned reports. The third pass uses every report within
    // kSettleReachMs of the second pass's best.
    int lag =
        bestLag(commanded, reported, lagFromMs, toMs, {0, kMaxLagMs, kCoarseLagStepMs, stride});
    lag = bestLag(commanded, reported, lagFromMs, toMs, around(lag, kCoarseLagStepMs - 1, stride));
    result.lagMs = bestLag(commanded, reported, lagFromMs, toMs, around(lag, kSettleReachMs, 1));
    result.lagKnown = true;
    return result;
}

std::vector<TrackingRecorder::JointTracking> TrackingRecorder::analyse() const
{
    std::vector<JointTracking> joints;
    joints.reserve(kServoCount);
    for (int channel = 0; channel < kServoCount; ++channel) {
        joints.push_back(analyseChannel(channel, m_commanded[channel].toVector(),
                                        m_reported[channel].toVector()));
    }
    std::stable_sort(
        joints.begin(), joints.end(), [](const JointTracking& a, const JointTracking& b) {
            // Channels with samples come first, then the worst RMS and then the worst peak error.
            // The stable sort keeps channel order among equals.
            if ((a.samples > 0) != (b.samples > 0))
                return a.samples > 0;
            return std::tie(b.rmsError, b.peakError) < std::tie(a.rmsError, a.peakError);
        });
    return joints;
}

std::optional<int> TrackingRecorder::medianLagMs(const std::vector<JointTracking>& joints)
{
    std::vector<int> lags;
    for (const JointTracking& joint : joints) {
        if (joint.lagKnown)
            lags.push_back(joint.lagMs);
    }
    if (lags.empty())
        return std::nullopt;
    std::sort(lags.begin(), lags.end());
    const std::size_t middle = lags.size() / 2;
    if (lags.size() % 2 == 1)
        return lags[middle];
    // With an even count the two middle lags are averaged and rounded half away from zero. For
    // example, 15 and 20 give 17.5, which becomes 18.
    return int(std::lround((lags[middle - 1] + lags[middle]) / 2.0));
}

std::string TrackingRecorder::csv() const
{
    struct Row
    {
        Sample sample;
        int channel;
        Trace trace;
    };
    std::vector<Row> rows;
    for (int channel = 0; channel < kServoCount; ++channel) {
        for (const Trace trace : {Trace::Commanded, Trace::Reported}) {
            const Ring& samples = ring(channel, trace);
            for (int i = 0; i < samples.size(); ++i)
                rows.push_back({samples.at(i), channel, trace});
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return std::tie(a.sample.timeMs, a.channel, a.trace) <
               std::tie(b.sample.timeMs, b.channel, b.trace);
    });
    std::string text = "time_ms,channel,commanded,reported\n";
    for (const Row& row : rows) {
        const std::string value = std::to_string(row.sample.pwm);
        // Each row fills only its own trace's column and leaves the other empty, as in
        // "120,3,1500," or "120,3,,1502".
        text += std::to_string(row.sample.timeMs) + ',' + std::to_string(row.channel) + ',' +
                (row.trace == Trace::Commanded ? value + ',' : ',' + value) + '\n';
    }
    return text;
}

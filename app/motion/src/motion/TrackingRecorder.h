#pragma once

#include "robot/RobotTypes.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class RobotLink;

// Records, per servo, what the studio commanded and what the robot reported back while
// streaming, and measures how closely the robot followed during the current run.
// Memory is fixed at construction: each channel keeps its last kCapacity commanded and
// kCapacity reported samples (over 80 s at 50 Hz), about 1.1 MB in all; older samples
// are overwritten. Times are milliseconds since the run started.
// GUI thread, except that telemetry is time-stamped on the thread it arrives on.
class TrackingRecorder : public QObject
{
    Q_OBJECT

public:
    // Monotonic milliseconds; must be callable from any thread.
    using Clock = std::function<qint64()>;

    static constexpr int kCapacity = 4096;
    static constexpr int kMaxLagMs = 500;
    // The lag is searched every kCoarseLagStepMs, then to the millisecond around the best,
    // both on about kThinnedReports reports, and settled within kSettleReachMs on all.
    static constexpr int kCoarseLagStepMs = 10;
    static constexpr int kSettleReachMs = 2;
    static constexpr std::size_t kThinnedReports = 512;
    // A commanded trace that moved less than this (PWM units) has no measurable lag.
    static constexpr int kMinMotionPwm = 2;

    enum class Trace
    {
        Commanded,
        Reported,
    };

    struct Sample
    {
        std::int32_t timeMs = 0;
        std::int32_t pwm = 0;
    };

    // Errors are reported minus commanded PWM at the same time, the commanded trace
    // interpolated linearly, over the reports that fall within the commanded trace. The lag
    // is the delay of the commanded trace that matches the reports best (least squares
    // around their mean difference, so a servo that sits off its target does not bias it).
    struct JointTracking
    {
        int channel = 0;
        int samples = 0;
        bool lagKnown = false;
        int lagMs = 0;
        double rmsError = 0.0;
        int peakError = 0;
    };

    explicit TrackingRecorder(QObject* parent = nullptr);

    void setClock(Clock clock);
    qint64 now() const { return m_clock(); }
    // Commands as they are sent, telemetry stamped on arrival (on the network thread).
    void listenTo(RobotLink* link);

    void startRunAt(qint64 clockMs);
    void addCommand(qint64 clockMs, const ServoPwmArray& pwm, const ServoValidArray& mask);
    void addReport(qint64 clockMs, const ServoPwmArray& pwm, const ServoValidArray& mask);

    // Samples of one trace at or after fromMs (run time), oldest first, into out.
    void samplesSince(int channel, Trace trace, std::int32_t fromMs,
                      std::vector<Sample>& out) const;
    int sampleCount(int channel, Trace trace) const;
    // Run time of the newest sample of any trace; 0 before the first.
    std::int32_t latestMs() const { return m_latestMs; }
    // Grows with every sample and every new run, so a view redraws only on change.
    std::uint64_t revision() const { return m_revision; }

    // Every channel, worst tracking (largest RMS error) first; channels without
    // comparable samples last, in channel order.
    std::vector<JointTracking> analyse() const;
    static JointTracking analyseChannel(int channel, const std::vector<Sample>& commanded,
                                        const std::vector<Sample>& reported);
    // How late the robot follows as a whole: the median lag of the joints whose lag is
    // known (the middle two averaged), so one sluggish servo does not decide; nothing when
    // no joint's lag is known.
    static std::optional<int> medianLagMs(const std::vector<JointTracking>& joints);

    // "time_ms,channel,commanded,reported", one row per sample in time order; a row
    // carries either its commanded or its reported value and leaves the other empty.
    std::string csv() const;

public slots:
    void startRun();
    // A run starts when streaming is switched on.
    void onStreamingToggled(bool on);
    void recordCommand(const ServoPwmArray& pwm, const ServoValidArray& mask);
    void recordReport(const ServoPwmArray& pwm, const ServoValidArray& mask);

signals:
    void runStarted();

private:
    // Fixed storage, allocated once; push overwrites the oldest sample when full.
    class Ring
    {
    public:
        Ring() : m_data(kCapacity) {}
        void clear() { m_start = m_count = 0; }
        void push(Sample sample);
        int size() const { return m_count; }
        const Sample& at(int index) const { return m_data[(m_start + index) % kCapacity]; }
        std::vector<Sample> toVector() const;

    private:
        std::vector<Sample> m_data;
        int m_start = 0;
        int m_count = 0;
    };

    const Ring& ring(int channel, Trace trace) const;
    void add(Trace trace, qint64 clockMs, const ServoPwmArray& pwm, const ServoValidArray& mask);

    Clock m_clock;
    qint64 m_runStartMs = 0;
    std::array<Ring, kServoCount> m_commanded;
    std::array<Ring, kServoCount> m_reported;
    std::int32_t m_latestMs = 0;
    std::uint64_t m_revision = 0;
};

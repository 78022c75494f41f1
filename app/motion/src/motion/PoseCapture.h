#pragma once

#include "robot/RobotTypes.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

class JointCalibration;

// The robot's reported pose for teaching by hand: remembers each channel's latest
// telemetry and when it arrived, and turns it into a pose. A channel without fresh, usable
// telemetry keeps the angle it has, so a robot that stopped reporting one joint cannot
// throw that joint to an arbitrary value.
class PoseCapture
{
public:
    // Telemetry older than this no longer says where the joint is.
    static constexpr std::int64_t kMaxAgeMs = 1000;

    struct Result
    {
        JointAngleArray angles{};
        // Channels that kept their angle, in channel order.
        std::vector<int> keptChannels;
        // Channels reported beyond their joint's limits, held at the limit: by how much.
        struct Held
        {
            int channel;
            double beyondRad;
        };
        std::vector<Held> heldAtLimits;
        bool capturedAny() const;
    };

    // Notes telemetry that arrived at nowMs (a monotonic clock).
    void record(const ServoPwmArray& pwm, const ServoValidArray& valid, std::int64_t nowMs);
    // The latest fresh reported angles; the others from current.
    Result capture(const JointAngleArray& current, std::int64_t nowMs,
                   const JointCalibration& limits) const;

    // What a capture did, for the status line.
    static QString describe(const Result& result, const JointCalibration& limits);

private:
    bool isFresh(int channel, std::int64_t nowMs) const;

    ServoPwmArray m_pwm{};
    std::array<bool, kServoCount> m_reported{};
    std::array<std::int64_t, kServoCount> m_receivedMs{};
};

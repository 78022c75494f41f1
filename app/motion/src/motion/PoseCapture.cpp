#include "PoseCapture.h"

#include "link/RobotProtocol.h"
#include "robot/UrdfLimits.h"

#include <QStringList>

bool PoseCapture::Result::capturedAny() const
{
    return keptChannels.size() < static_cast<std::size_t>(kServoCount);
}

void PoseCapture::record(const ServoPwmArray& pwm, const ServoValidArray& valid, std::int64_t nowMs)
{
    for (int ch = 0; ch < kServoCount; ++ch) {
        // A value outside the wire range is a decoding placeholder, not a position.
        if (!valid[ch] || RobotProtocol::clampPwm(pwm[ch]) != pwm[ch])
            continue;
        m_pwm[ch] = pwm[ch];
        m_reported[ch] = true;
        m_receivedMs[ch] = nowMs;
    }
}

bool PoseCapture::isFresh(int channel, std::int64_t nowMs) const
{
    return m_reported[channel] && nowMs - m_receivedMs[channel] <= kMaxAgeMs;
}

PoseCapture::Result PoseCapture::capture(const JointAngleArray& current, std::int64_t nowMs,
                                         const UrdfLimits& limits) const
{
    Result result;
    result.angles = current;
    for (int ch = 0; ch < kServoCount; ++ch) {
        if (!isFresh(ch, nowMs)) {
            result.keptChannels.push_back(ch);
            continue;
        }
        result.angles[ch] = limits.pwmToAngle(ch, m_pwm[ch]);
    }
    return result;
}

QString PoseCapture::describe(const Result& result, const UrdfLimits& limits)
{
    if (!result.capturedAny())
        return QStringLiteral("No fresh robot telemetry: the pose was not captured.");
    if (result.keptChannels.empty())
        return QStringLiteral("Captured the robot's pose.");
    QStringList names;
    for (int ch : result.keptChannels)
        names << QString::fromStdString(limits.getCalibration(ch).name);
    const QString kept = names.size() == 1 ? QStringLiteral("1 joint")
                                           : QStringLiteral("%1 joints").arg(names.size());
    return QStringLiteral("Captured the robot's pose; kept %1 without fresh telemetry: %2")
        .arg(kept, names.join(QStringLiteral(", ")));
}

/*
 * Keeps the latest usable servo reading per channel and turns it into a pose for teaching by hand.
 * record stores each valid, in-range PWM with its arrival time. capture later converts the
 * channels still fresh to angles through the calibration, keeps the caller's angle for the rest,
 * and lists the channels whose reading fell beyond the joint limits. describe turns that Result
 * into one status sentence. capture reads only what earlier record calls left, so nothing is
 * captured until telemetry has been recorded.
 */
#include "PoseCapture.h"

#include "link/RobotProtocol.h"
#include "robot/Angles.h"
#include "robot/JointNames.h"
#include "robot/JointCalibration.h"

#include <QStringList>

#include <cmath>

namespace {

QString jointCount(qsizetype count)
{
    // Singular only for exactly one; any other count, zero included, takes the plural form.
    return count == 1 ? QStringLiteral("1 joint") : QStringLiteral("%1 joints").arg(count);
}

} // namespace

bool PoseCapture::Result::capturedAny() const
{
    // keptChannels gets one entry per stale channel, so it holds fewer than kServoCount entries
    // exactly when at least one channel was fresh and converted.
    return keptChannels.size() < static_cast<std::size_t>(kServoCount);
}

void PoseCapture::record(const ServoPwmArray& pwm, const ServoValidArray& valid, std::int64_t nowMs)
{
    for (int ch = 0; ch < kServoCount; ++ch) {
        // A value outside the wire range is a decoding placeholder, not a position.
        if (!valid[ch] || RobotProtocol::clampPwm(pwm[ch]) != pwm[ch])
            continue;
        // A skipped channel keeps its earlier value and time, so it stops counting as fresh once
        // that reading is more than kMaxAgeMs old.
        m_pwm[ch] = pwm[ch];
        m_reported[ch] = true;
        m_receivedMs[ch] = nowMs;
    }
}

bool PoseCapture::isFresh(int channel, std::int64_t nowMs) const
{
    // A channel never recorded is never fresh. The age limit is inclusive: a reading received at
    // 5000 is fresh at 6000 and stale at 6001.
    return m_reported[channel] && nowMs - m_receivedMs[channel] <= kMaxAgeMs;
}

PoseCapture::Result PoseCapture::capture(const JointAngleArray& current, std::int64_t nowMs,
                                         const JointCalibration& limits) const
{
    Result result;
    // Starting from the caller's pose is what lets stale channels keep their angle.
    result.angles = current;
    for (int ch = 0; ch < kServoCount; ++ch) {
        if (!isFresh(ch, nowMs)) {
            result.keptChannels.push_back(ch);
            continue;
        }
        // The stored PWM is only read here, so repeated captures without new telemetry give the
        // same result.
        result.angles[ch] = limits.pwmToAngle(ch, m_pwm[ch]);
        const JointCalibration::ChannelCalibration cal = limits.getCalibration(ch);
        // Recomputes the reading's angle straight from the calibration's center, scale and sign,
        // with no limits applied, to compare against what pwmToAngle returned.
        const double reported = (m_pwm[ch] - cal.center) * cal.radPerPwm * cal.sign;
        // Any gap above 1e-9 rad counts as held at the limits, and the gap itself is reported.
        // Smaller gaps are treated as rounding noise.
        if (std::abs(reported - result.angles[ch]) > 1e-9)
            result.heldAtLimits.push_back({ch, std::abs(reported - result.angles[ch])});
    }
    return result;
}

QString PoseCapture::describe(const Result& result, const JointCalibration& limits)
{
    // Every channel was stale, so the caller's pose came back unchanged.
    if (!result.capturedAny())
        return QStringLiteral("No fresh robot telemetry: the pose was not captured.");
    QString text = QStringLiteral("Captured the robot's pose");
    if (!result.keptChannels.empty()) {
        QStringList names;
        for (int ch : result.keptChannels)
            names << jointDisplayName(limits.getCalibration(ch).name);
        text += QStringLiteral("; kept %1 without fresh telemetry: %2")
                    .arg(jointCount(names.size()), names.join(QStringLiteral(", ")));
    }
    if (!result.heldAtLimits.empty()) {
        QStringList held;
        for (const Result::Held& h : result.heldAtLimits) {
            held << QStringLiteral("%1 by %2°")
                        .arg(jointDisplayName(limits.getCalibration(h.channel).name),
                             QString::number(radToDeg(h.beyondRad), 'f', 1));
        }
        text += QStringLiteral("; held %1 at the limits: %2")
                    .arg(jointCount(held.size()), held.join(QStringLiteral(", ")));
    }
    // The full stop goes only on the bare sentence. Each appended clause adds no period, so the
    // text ends with its last joint list.
    return result.keptChannels.empty() && result.heldAtLimits.empty() ? text + QLatin1Char('.')
                                                                      : text;
}

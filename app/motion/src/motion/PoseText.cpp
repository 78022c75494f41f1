#include "motion/PoseText.h"

#include "robot/UrdfLimits.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

const QString kFormatKey = QStringLiteral("kolvantoPose");
const QString kAnglesKey = QStringLiteral("anglesRad");
constexpr int kFormatVersion = 1;

QString jointName(int channel)
{
    const std::string name = UrdfLimits::instance()->getCalibration(channel).name;
    return name.empty() ? QString::number(channel) : QString::fromStdString(name);
}

} // namespace

namespace PoseText {

QString toText(const JointAngleArray& angles)
{
    QJsonObject byJoint;
    for (int channel = 0; channel < kServoCount; ++channel)
        byJoint.insert(jointName(channel), angles[channel]);
    const QJsonObject pose{{kFormatKey, kFormatVersion}, {kAnglesKey, byJoint}};
    return QString::fromUtf8(QJsonDocument(pose).toJson(QJsonDocument::Indented));
}

std::optional<JointAngleArray> fromText(const QString& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.trimmed().toUtf8());
    const QJsonObject pose = document.object();
    if (pose.value(kFormatKey).toInt() != kFormatVersion)
        return std::nullopt;
    const QJsonObject byJoint = pose.value(kAnglesKey).toObject();
    JointAngleArray angles{};
    for (int channel = 0; channel < kServoCount; ++channel) {
        const QJsonValue value = byJoint.value(jointName(channel));
        if (!value.isDouble() || !std::isfinite(value.toDouble()))
            return std::nullopt;
        angles[channel] = value.toDouble();
    }
    return angles;
}

} // namespace PoseText

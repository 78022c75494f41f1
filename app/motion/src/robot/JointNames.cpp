/*
 * Turns snake_case joint ids into the title-case labels shown to the user, with or without the
 * side prefix.
 */
#include "robot/JointNames.h"

#include "robot/JointCalibration.h"

#include <QStringList>

namespace {

QString titleCase(const QString& words)
{
    QStringList parts = words.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    for (QString& part : parts)
        part[0] = part[0].toUpper();
    return parts.join(QLatin1Char(' '));
}

QString withoutSuffix(const std::string& jointName)
{
    QString name = QString::fromStdString(jointName);
    // Six is the length of "_joint".
    if (name.endsWith(QStringLiteral("_joint")))
        name.chop(6);
    return name;
}

} // namespace

QString jointShortName(const std::string& jointName)
{
    QString name = withoutSuffix(jointName);
    // Example: "left_shoulder_pitch_joint" becomes "Shoulder Pitch" here and "Left Shoulder Pitch"
    // in jointDisplayName.
    for (const QString& side : {QStringLiteral("left_"), QStringLiteral("right_")}) {
        if (name.startsWith(side))
            name.remove(0, side.size());
    }
    return titleCase(name);
}

QString jointDisplayName(const std::string& jointName)
{
    return titleCase(withoutSuffix(jointName));
}

QString channelDisplayName(int channel)
{
    return jointDisplayName(JointCalibration::instance()->getCalibration(channel).name);
}

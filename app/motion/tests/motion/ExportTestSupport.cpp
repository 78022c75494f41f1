/*
 * Gathers what the exporter tests compare against: each motion compiled into the ":/motions"
 * resource folder, with its raw bytes and parsed form, and the clamped servo pose the player holds
 * at a chosen time.
 */
#include "ExportTestSupport.h"

#include "link/RobotProtocol.h"
#include "motion/MotionPlayer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

std::vector<BuiltInPreset> builtInPresets()
{
    std::vector<BuiltInPreset> presets;
    const QDir folder(QStringLiteral(":/motions"));
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        // A resource that cannot be opened is skipped, so the list holds only readable files, in
        // name order.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        BuiltInPreset preset{name, file.readAll(), MotionSequence()};
        preset.motion.fromJson(QJsonDocument::fromJson(preset.bytes).object());
        presets.push_back(preset);
    }
    return presets;
}

ServoPwmArray playerPwmAt(const MotionSequence& motion, int timeMs)
{
    MotionPlayer player;
    player.setMotion(motion, true);
    player.seek(timeMs, false);
    ServoPwmArray pwm = player.currentPwm();
    // Clamped with the protocol's own rule, so the result matches what a SetPwm message would
    // carry.
    for (int& value : pwm)
        value = RobotProtocol::clampPwm(value);
    return pwm;
}

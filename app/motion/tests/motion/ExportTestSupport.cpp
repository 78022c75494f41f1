#include "ExportTestSupport.h"

#include "link/RobotProtocol.h"
#include "motion/MotionPlayer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>

std::vector<BuiltInPreset> builtInPresets()
{
    std::vector<BuiltInPreset> presets;
    const QDir folder(QStringLiteral(":/motions"));
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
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
    for (int& value : pwm)
        value = RobotProtocol::clampPwm(value);
    return pwm;
}

ToolRun runProgram(const QString& program, const QStringList& arguments, const QString& workingDir)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    process.start();
    ToolRun run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(5000);
        run.err = "did not finish: " + process.errorString().toUtf8();
        return run;
    }
    run.finished = process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

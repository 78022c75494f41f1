/*
 * Starts a child with a given environment and working folder, waits for it and collects its exit
 * code, crash flag and both output streams; headlessEnvironment builds an environment with no
 * display variables for such runs.
 */
#include "ProcessRunner.h"

#include <QProcess>

QProcessEnvironment headlessEnvironment(const QString& runtimeDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.insert("XDG_RUNTIME_DIR", runtimeDir);
    return env;
}

ProcessResult runProcess(const QString& program, const QStringList& arguments,
                         const QString& workingDir, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDir);
    process.setProcessEnvironment(environment);
    process.start();
    ProcessResult result;
    // If the child has not finished after 30 s, or never started, it is killed and the default
    // result returned: exit code -1, not crashed, no output.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        return result;
    }
    result.crashed = process.exitStatus() != QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

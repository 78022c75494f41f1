/*
 * Runs a program with QProcess until it ends or the timeout passes, and returns its exit status
 * with its captured output.
 */
#include "ToolProcess.h"

#include <QProcess>

ToolRun runProgram(const QString& program, const QStringList& arguments, const QString& workingDir,
                   int timeoutMs)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    process.start();
    ToolRun run;
    // waitForFinished also returns false when the program never started; either way finished stays
    // false, exitCode stays -1 and err holds the reason.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        run.err = "did not finish: " + process.errorString().toUtf8();
        return run;
    }
    // A crash leaves finished false while exitCode is still read; the output is read only after
    // the exit.
    run.finished = process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

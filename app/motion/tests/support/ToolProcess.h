#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A command-line program of the project run to its end, as a script would run it: its
// standard output and error are pipes.
struct ToolRun
{
    int exitCode = -1;
    bool finished = false;
    QByteArray out;
    QByteArray err;
};

ToolRun runProgram(const QString& program, const QStringList& arguments,
                   const QString& workingDir = QString(), int timeoutMs = 120000);

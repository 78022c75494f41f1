#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct ProcessResult
{
    int exitCode = -1;
    bool crashed = false;
    QByteArray out;
    QByteArray err;
};

// Environment of a machine without any display: no X11 or Wayland, no forced
// platform plugin, and a private runtime folder so Qt has nothing to complain about.
QProcessEnvironment headlessEnvironment(const QString& runtimeDir);

ProcessResult runProcess(const QString& program, const QStringList& arguments,
                         const QString& workingDir, const QProcessEnvironment& environment);

#pragma once

#include <QStringList>

// kolvanto_motion_tool export (and its alias kolvanto_motion_export): samples a motion at a
// fixed rate as File > Export does. arguments are those after the subcommand's name.
int runExportSubcommand(const QStringList& arguments);

#pragma once

#include <QStringList>

// kolvanto_motion_tool fit: Fit to Servo Speed or Fix Balance on a motion file, written to
// another. arguments are those after the subcommand's name.
int runFitSubcommand(const QStringList& arguments);

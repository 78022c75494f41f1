#pragma once

#include <QStringList>

// kolvanto_motion_tool gait: generates a walking gait with the gait panel's parameters and
// writes it as a motion file. arguments are those after the subcommand's name.
int runGaitSubcommand(const QStringList& arguments);

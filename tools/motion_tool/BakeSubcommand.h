#pragma once

#include <QStringList>

// kolvanto_motion_tool bake: turns a show (.kshow.json) into one ordinary motion file.
// arguments are those after the subcommand's name.
int runBakeSubcommand(const QStringList& arguments);

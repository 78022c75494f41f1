#pragma once

#include <QStringList>

// kolvanto_motion_tool beats: a song's tempo and beat times, as the studio's beat grid
// finds them. arguments are those after the subcommand's name.
int runBeatsSubcommand(const QStringList& arguments);

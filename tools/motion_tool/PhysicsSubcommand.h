#pragma once

#include <QStringList>

// "kolvanto_motion_tool physics FILE... [--cycles N] [--rate HZ] [--json]": the physics
// preview of each motion. arguments are those after the subcommand's name. Prints to
// stdout (the report) and stderr (problems); returns 0 when every motion stays up, 3 when
// one falls or is marginal, 1 when a file or the robot model cannot be used, 2 on bad
// arguments.
int runPhysicsSubcommand(const QStringList& arguments);

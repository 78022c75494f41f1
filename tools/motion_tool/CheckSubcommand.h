#pragma once

#include <QStringList>

// kolvanto_motion_tool check: the feasibility and balance findings the studio shows for
// each motion file, as a table or JSON. arguments are those after the subcommand's name.
int runCheckSubcommand(const QStringList& arguments);

// kolvanto_motion_tool: the studio's work without a window, one subcommand per task.

#include "BakeSubcommand.h"
#include "BeatsSubcommand.h"
#include "CheckSubcommand.h"
#include "ExportSubcommand.h"
#include "FitSubcommand.h"
#include "GaitSubcommand.h"
#include "PhysicsSubcommand.h"
#include "ToolSupport.h"

#include <QCoreApplication>

#include <iostream>

using namespace MotionTool;

namespace {

// One dispatch row: the name as typed on the command line, the summary shown in the usage listing,
// and the entry point, which gets the arguments after the name and returns the exit code.
struct Subcommand
{
    const char* name;
    const char* summary;
    int (*run)(const QStringList& arguments);
};

// One row per subcommand; each lives in its own <Name>Subcommand.cpp.
const Subcommand kSubcommands[] = {
    {"bake", "turn a show (.kshow.json) into one motion file", runBakeSubcommand},
    {"beats", "the tempo and beat times of a song", runBeatsSubcommand},
    {"check", "speed, range and balance findings of motion files", runCheckSubcommand},
    {"export", "sample a motion for playback without the studio (csv, c, kvb)",
     runExportSubcommand},
    {"fit", "fit a motion to the servos' speed (--speed) or fix its balance (--balance)",
     runFitSubcommand},
    {"gait", "generate a walking gait as a motion file", runGaitSubcommand},
    {"physics", "simulate motions on the robot's physics model: does it stay up?",
     runPhysicsSubcommand},
};

const char* kToolName = "kolvanto_motion_tool";

void printUsage(std::ostream& out)
{
    out << "Usage: " << kToolName << " SUBCOMMAND [OPTIONS] [ARGUMENTS]\n"
        << "       " << kToolName << " help SUBCOMMAND\n\n"
        << "Works on Kolvanto motions (.kmo.json), their songs and shows (.kshow.json)\n"
        << "without the studio's window.\n\n"
        << "Subcommands:\n";
    // Names are padded to 8 characters so the summaries line up; a longer name pushes its summary
    // to the right.
    for (const Subcommand& subcommand : kSubcommands) {
        out << "  " << QString::fromUtf8(subcommand.name).leftJustified(8).toStdString() << "  "
            << subcommand.summary << '\n';
    }
    out << "\n'" << kToolName << " SUBCOMMAND --help' describes a subcommand's options.\n\n"
        << "Exit codes: 0 all good, 3 a finding (a segment too fast, a keyframe that tips, a\n"
        << "motion that falls, a balance margin out of reach, a song without a steady beat),\n"
        << "1 an input that cannot be read (a show naming a missing motion, a baked show too\n"
        << "long for a motion) or an output that cannot be written, 2 bad arguments." << std::endl;
}

const Subcommand* findSubcommand(const QString& name)
{
    // An exact, case-sensitive match; the pointer returned points into the static table, so it
    // stays valid.
    for (const Subcommand& subcommand : kSubcommands)
        if (name == QLatin1String(subcommand.name))
            return &subcommand;
    return nullptr;
}

int run(const QString& name, const QStringList& arguments)
{
    const Subcommand* subcommand = findSubcommand(name);
    if (!subcommand)
        return usageError(QStringLiteral("'%1' is not a subcommand").arg(name));
    // From here on, messages and help read "kolvanto_motion_tool check: ..." instead of the bare
    // tool name.
    setCommandName(QStringLiteral("%1 %2").arg(kToolName, name));
    return subcommand->run(arguments);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Must come before any subcommand reads a ":/model" resource.
    Q_INIT_RESOURCE(motion_resources);
    setCommandName(kToolName);

    const QStringList arguments = app.arguments().mid(1);
    const QString first = arguments.value(0);
    // "help" alone behaves like --help. "help SUBCOMMAND" passes --help to that subcommand and
    // ignores anything after it, and an unknown name there is a usage error with exit code 2.
    if (first == QLatin1String("--help") || first == QLatin1String("-h") ||
        (first == QLatin1String("help") && arguments.size() == 1)) {
        printUsage(std::cout);
        return kExitOk;
    }
    if (first == QLatin1String("help"))
        return run(arguments.at(1), {QStringLiteral("--help")});
    // No arguments is a usage error: the listing goes to standard error with exit code 2, not to
    // standard output with 0.
    if (arguments.isEmpty()) {
        printUsage(std::cerr);
        return kExitUsage;
    }
    return run(first, arguments.mid(1));
}

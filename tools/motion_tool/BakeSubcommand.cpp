/*
 * Bakes a show into one motion file. Arguments are parsed into a Request, then the robot limits
 * and model are loaded and the show file is read. The show is baked with a loader that finds clip
 * motions relative to the show file and a JointMirror built from the model. The song path is
 * rebased to where the result goes, and the motion is then written to a file or to standard
 * output. Any failure after parsing exits with kExitFailed, while argument errors go through
 * usageError.
 */
#include "BakeSubcommand.h"

#include "ToolSupport.h"

#include "motion/ShowBaker.h"
#include "motion/ShowFile.h"
#include "robot/JointMirror.h"

#include <QCommandLineParser>
#include <QJsonDocument>

#include <iostream>

using namespace MotionTool;

namespace {

const char* kDescription =
    "Bakes a show (.kshow.json) into one motion file that plays as the show does: its\n"
    "clips' keyframes in place, repeated, mirrored, and the blends between them, as the\n"
    "studio's \"Bake to Motion\" does. Motions are found relative to the show file;\n"
    "built-in presets by their \":/motions/...\" name.\n"
    "-o - writes to standard output; an existing output that is not a regular file is\n"
    "refused.\n"
    "Exit codes: 0 written, 1 the show or one of its motions cannot be read, the result\n"
    "is too long for a motion, or the output cannot be written, 2 bad arguments.";

struct Request
{
    QString show;
    QString output;
    bool showHelp = false;
};

// parseArguments handles --help and generic parse errors. On either, this returns at once, so help
// never triggers the SHOW or -o checks.
QString parse(const QStringList& arguments, Request& request)
{
    QCommandLineParser parser;
    describe(parser, kDescription);
    const QCommandLineOption output{
        {"o", "output"}, "File to write, - for standard output.", "file"};
    parser.addOption(output);
    parser.addPositionalArgument("SHOW", "The show file to bake.");
    const QString parseError = parseArguments(parser, arguments, request.showHelp);
    if (!parseError.isEmpty() || request.showHelp)
        return parseError;
    const QStringList positional = parser.positionalArguments();
    // With several positionals, the message names the second one, the first that was not expected.
    if (positional.size() != 1)
        return positional.isEmpty() ? QStringLiteral("missing SHOW")
                                    : QStringLiteral("unexpected argument '%1'").arg(positional[1]);
    // An empty value covers both a missing -o and an explicitly empty one.
    if (parser.value(output).isEmpty())
        return QStringLiteral("missing -o FILE");
    request.show = positional.front();
    request.output = parser.value(output);
    return {};
}

} // namespace

int runBakeSubcommand(const QStringList& arguments)
{
    Request request;
    const QString argumentError = parse(arguments, request);
    if (!argumentError.isEmpty())
        return usageError(argumentError);
    if (request.showHelp)
        return kExitOk;
    // A null model means the robot description could not be read, and nothing can be baked without
    // it.
    const std::shared_ptr<const RobotModel> model = loadRobotLimitsAndModel();
    if (!model)
        return fail(kExitFailed, QString::fromLatin1(kRobotModelUnreadable));

    Show show;
    const ShowFile::Result read = ShowFile::read(request.show, show);
    if (!read.ok)
        return fail(kExitFailed,
                    QStringLiteral("%1: %2").arg(request.show, QString::fromStdString(read.error)));
    // A note does not stop the bake: it is printed to stderr with the show path and baking
    // continues.
    if (!read.note.empty())
        std::cerr << request.show.toStdString() << ": " << read.note << std::endl;
    ShowBaker::Result baked =
        ShowBaker::bake(show, ShowMotions::fileLoader(request.show), JointMirror(*model));
    if (!baked.ok)
        return fail(kExitFailed, QStringLiteral("%1: %2").arg(request.show,
                                                              QString::fromStdString(baked.error)));
    // The song as seen from where the motion goes; from a pipe, by its absolute path.
    const bool toFile = request.output != QLatin1String("-");
    baked.motion.music = show.music.rebased(request.show.toStdString(),
                                            toFile ? request.output.toStdString() : std::string());
    // The first callback renders the motion as indented JSON bytes. The second saves it to a path
    // and returns an empty string on success or an error message.
    const QString writeError = writeOutput(
        request.output,
        [&] { return QJsonDocument(baked.motion.toJson()).toJson(QJsonDocument::Indented); },
        [&](const QString& path) {
            return baked.motion.saveToFile(path.toStdString())
                       ? QString()
                       : QStringLiteral("cannot write %1").arg(path);
        });
    return writeError.isEmpty() ? kExitOk : fail(kExitFailed, writeError);
}

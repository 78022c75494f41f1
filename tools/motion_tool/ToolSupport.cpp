/*
 * Shared plumbing for the motion tool's subcommands. The name kept in g_commandName starts every
 * error line and replaces the executable in the help, so setCommandName must run before a
 * subcommand parses or fails. Parsing goes describe, then the subcommand's own options, then
 * parseArguments or parseOrFinish, which print the help themselves. Robot loading reads the
 * compiled-in resources through the JointCalibration singleton, which must be initialised before a
 * model is built from it. Motions are read through MotionFileReader, and writeOutput chooses
 * between standard output, the caller's file writer and a refusal.
 */
#include "ToolSupport.h"

#include "motion/MotionFileReader.h"
#include "robot/JointCalibration.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

namespace MotionTool {

namespace {

QString g_commandName = QStringLiteral("kolvanto_motion_tool");

// The same device and inode mean the path and descriptor 1 name one file, for example /dev/stdout
// or a link to the terminal; if fstat fails, the path counts as not being standard output.
bool isStandardOutput(const struct stat& file)
{
    struct stat out = {};
    return fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == file.st_dev &&
           out.st_ino == file.st_ino;
}

QString writeStandardOutput(const QByteArray& bytes)
{
    // Wraps descriptor 1 without taking it over, so it stays open after out is destroyed;
    // unbuffered, so the bytes are written by the time write returns, and a short write counts as
    // a failure.
    QFile out;
    if (!out.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered,
                  QFileDevice::DontCloseHandle) ||
        out.write(bytes) != bytes.size())
        return QStringLiteral("cannot write to standard output: %1").arg(out.errorString());
    return {};
}

void printHelp(const QCommandLineParser& parser)
{
    // The parser names the executable; a subcommand's usage names the subcommand too.
    QString text = parser.helpText();
    const QString program = QCoreApplication::arguments().value(0);
    const QString usage = QStringLiteral("Usage: ");
    // For example "Usage: /usr/bin/kolvanto_motion_tool [options]" becomes "Usage:
    // kolvanto_motion_tool export [options]"; text that does not start that way is printed
    // unchanged.
    if (text.startsWith(usage + program))
        text.replace(usage.size(), program.size(), g_commandName);
    std::cout << text.toStdString() << std::endl;
}

} // namespace

void setCommandName(const QString& name)
{
    g_commandName = name;
}

int fail(int code, const QString& message)
{
    std::cerr << g_commandName.toStdString() << ": " << message.toStdString() << std::endl;
    return code;
}

int usageError(const QString& message)
{
    return fail(kExitUsage, message + QStringLiteral(" (see --help)"));
}

void describe(QCommandLineParser& parser, const char* description)
{
    parser.setApplicationDescription(QString::fromUtf8(description));
    // Declared by hand rather than with addHelpOption, so parseArguments, not the parser, decides
    // what happens when it is set.
    parser.addOption({{"h", "help"}, "Show this help."});
}

QString parseArguments(QCommandLineParser& parser, const QStringList& arguments, bool& helpShown)
{
    // The parser skips the first entry as the program's name.
    if (!parser.parse(QStringList{g_commandName} + arguments))
        return parser.errorText();
    helpShown = parser.isSet(QStringLiteral("help"));
    if (helpShown)
        printHelp(parser);
    return {};
}

std::optional<int> parseOrFinish(QCommandLineParser& parser, const QStringList& arguments)
{
    bool helpShown = false;
    // For example "--bogus" yields 2 with the parser's message, "-h" prints the help and yields 0,
    // and valid options yield nothing, so the caller goes on.
    const QString parseError = parseArguments(parser, arguments, helpShown);
    if (!parseError.isEmpty())
        return usageError(parseError);
    if (helpShown)
        return kExitOk;
    return std::nullopt;
}

QString initRobotLimits()
{
    if (!JointCalibration::instance()->init(":/model/kolvanto.urdf", ":/model/calibration.json"))
        return QString::fromLatin1(kRobotModelUnreadable);
    return {};
}

std::shared_ptr<const RobotModel> loadRobotModel()
{
    return RobotModel::loadShared(QStringLiteral(":/model/kolvanto.urdf"),
                                  *JointCalibration::instance());
}

std::shared_ptr<const RobotModel> loadRobotLimitsAndModel()
{
    // The model is built only after the limits load, since loadRobotModel reads the calibration
    // singleton that initRobotLimits fills.
    return initRobotLimits().isEmpty() ? loadRobotModel() : nullptr;
}

QString loadMotion(const QString& path, MotionSequence& motion)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("%1: no such file").arg(path);
    if (info.isDir())
        return QStringLiteral("%1: is a folder, not a motion file").arg(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("%1: cannot read: %2").arg(path, file.errorString());
    // Checking the error after readAll catches a read that fails partway, which would otherwise
    // hand a truncated text to the parser.
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("%1: cannot read: %2").arg(path, file.errorString());
    const MotionFileReader::Result read = MotionFileReader::parse(text, motion);
    if (!read.ok)
        return QStringLiteral("%1: not a motion file: %2")
            .arg(path, QString::fromStdString(read.error));
    return {};
}

QString writeOutput(const QString& path, const std::function<QByteArray()>& render,
                    const std::function<QString(const QString& path)>& writeFile)
{
    if (path == QLatin1String("-"))
        return writeStandardOutput(render());
    // A path that cannot be looked at is left to the writer, which says why it fails.
    struct stat file = {};
    // A path that does not exist yet also fails stat and so goes to writeFile. When standard
    // output is redirected to a regular file and that same file is named, it is regular and goes
    // to writeFile too, not through render.
    if (stat(QFile::encodeName(path).constData(), &file) != 0 || S_ISREG(file.st_mode))
        return writeFile(path);
    if (isStandardOutput(file))
        return writeStandardOutput(render());
    if (S_ISDIR(file.st_mode))
        return QStringLiteral("cannot write %1: it is a folder").arg(path);
    return QStringLiteral("cannot write %1: it is not a regular file (a device, FIFO or socket); "
                          "name a new or regular file, or - for standard output")
        .arg(path);
}

} // namespace MotionTool

#pragma once

#include "motion/MotionSequence.h"
#include "robot/RobotModel.h"

#include <QByteArray>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// What the subcommands of kolvanto_motion_tool share: the exit codes, their name in
// messages and help, reading motions and the robot model, and where output goes.
namespace MotionTool {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFinding = 3;

// "kolvanto_motion_tool export", or "kolvanto_motion_export" for the alias: it starts
// every message and the usage line of the help.
void setCommandName(const QString& name);

// Writes "<command>: message" to standard error and returns code.
int fail(int code, const QString& message);
int usageError(const QString& message);

// The description and the -h/--help option every subcommand has; options added later
// follow them in the help.
void describe(QCommandLineParser& parser, const char* description);
// Parses the arguments after the subcommand's name and prints the help when asked for it
// (helpShown). Empty when they parse, otherwise why not.
QString parseArguments(QCommandLineParser& parser, const QStringList& arguments, bool& helpShown);
// The same for a subcommand that stops at either: the exit code when the arguments do not
// parse (the message printed) or the help was shown; empty when the subcommand goes on.
std::optional<int> parseOrFinish(QCommandLineParser& parser, const QStringList& arguments);

constexpr const char* kRobotModelUnreadable = "the compiled-in robot model could not be read";

// Empty when the compiled-in calibration and limits are loaded, otherwise why not.
QString initRobotLimits();
// The compiled-in robot description; null (with a warning) when it cannot be read.
std::shared_ptr<const RobotModel> loadRobotModel();
// Both: the limits loaded, then the description; null when either cannot be read.
std::shared_ptr<const RobotModel> loadRobotLimitsAndModel();

// Reads a motion as the studio does (MotionFileReader); empty on success, otherwise a
// message that names the file.
QString loadMotion(const QString& path, MotionSequence& motion);

// Writes an output. "-", or a path that is this process's standard output, goes to
// standard output (render gives the bytes); any other existing file that is not a regular
// file is refused, so a device node or FIFO is never replaced; a regular file goes through
// writeFile. Empty on success, otherwise the message.
QString writeOutput(const QString& path, const std::function<QByteArray()>& render,
                    const std::function<QString(const QString& path)>& writeFile);

} // namespace MotionTool

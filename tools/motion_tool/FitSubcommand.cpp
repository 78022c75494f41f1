/*
 * Implements the fit subcommand. parse turns the arguments into a Request that selects exactly one
 * of the speed fit and the balance fix. runFitSubcommand then loads the robot model and the
 * motion, runs the selected fix and writes the resulting motion. Both fitSpeed and fixBalance
 * return an Outcome holding the new motion, a one-line summary and a JSON report, so writing and
 * reporting are shared. The report is printed only after the write succeeds. The exit code follows
 * Outcome::goalReached, which only the balance path can set to false.
 */
#include "FitSubcommand.h"

#include "ToolSupport.h"

#include "motion/BalanceFix.h"
#include "motion/SpeedFit.h"
#include "robot/Angles.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <iostream>

using namespace MotionTool;

namespace {

const char* kDescription =
    "Makes a motion (.kmo.json) work on the robot and writes the result to another file.\n"
    "--speed stretches only the segments that ask a joint for more than its velocity limit\n"
    "in the robot description times the margin, each to its shortest feasible span, and\n"
    "returns a loop to its first pose; --balance moves the hips over the feet of each\n"
    "keyframe whose centre of mass lies less than 10 mm inside the feet, feet kept flat and\n"
    "in place. -o - writes to standard output.\n"
    "Exit codes: 0 done or nothing to do, 3 the balance margin cannot be reached within the\n"
    "joint limits for some keyframe (those keyframes are left as they were unless\n"
    "--accept-best), 1 the input cannot be read or the output written, 2 bad arguments.";

// Filled by parse. Options that were not given keep these defaults. speed false means --balance
// was chosen, because parse refuses anything but exactly one of the two.
struct Request
{
    bool speed = false;
    QString input;
    QString output;
    // Stays at the SpeedFit default unless --margin is given; parse accepts only 1 to 100.
    double marginPercent = SpeedFit::kDefaultMarginPercent;
    bool linearRuns = false;
    bool acceptBest = false;
    bool json = false;
    // Set for --help. parse then returns empty text, so the caller must test this after the error
    // and stop before loading anything.
    bool showHelp = false;
};

// Empty when the arguments make sense, otherwise what is wrong with them.
QString parse(const QStringList& arguments, Request& request)
{
    QCommandLineParser parser;
    describe(parser, kDescription);
    const QCommandLineOption speed("speed", "Fit to Servo Speed.");
    const QCommandLineOption balance("balance", "Fix Balance on every keyframe.");
    const QCommandLineOption margin(
        "margin",
        "Share of each joint's velocity limit the fitted motion may use, 1 to 100 "
        "(default 90; --speed only).",
        "percent");
    const QCommandLineOption linear("linear-runs",
                                    "Ease runs of short segments (100 ms or less) that hold a "
                                    "too-fast one linearly first (--speed only).");
    const QCommandLineOption acceptBest(
        "accept-best", "Take the best pose also where the margin cannot be reached "
                       "(--balance only).");
    const QCommandLineOption json("json", "Print what changed as a JSON object.");
    const QCommandLineOption output({"o", "output"}, "File to write, - for standard output.",
                                    "file");
    parser.addOptions({speed, balance, margin, linear, acceptBest, json, output});
    parser.addPositionalArgument("FILE.kmo.json", "The motion to fit.", "FILE");
    // An empty result with showHelp set means help was asked for, and nothing else is checked.
    const QString parseError = parseArguments(parser, arguments, request.showHelp);
    if (!parseError.isEmpty() || request.showHelp)
        return parseError;
    // The two are equal both when both flags are set and when neither is, and both cases are
    // refused.
    if (parser.isSet(speed) == parser.isSet(balance))
        return QStringLiteral("expected exactly one of --speed and --balance");
    request.speed = parser.isSet(speed);
    // Mode-specific options are checked only once the mode is known; for example --balance
    // --margin 80 fails here.
    if (!request.speed && (parser.isSet(margin) || parser.isSet(linear)))
        return QStringLiteral("--margin and --linear-runs go with --speed");
    if (request.speed && parser.isSet(acceptBest))
        return QStringLiteral("--accept-best goes with --balance");
    // No file and two or more files are both refused.
    if (parser.positionalArguments().size() != 1)
        return QStringLiteral("expected one motion file");
    request.input = parser.positionalArguments().front();
    if (parser.isSet(margin)) {
        bool ok = false;
        request.marginPercent = parser.value(margin).toDouble(&ok);
        // Written so that NaN fails too; above 100 would ask more than the servo can do.
        if (!ok || !(request.marginPercent >= 1 && request.marginPercent <= 100))
            return QStringLiteral("--margin must be 1 to 100 percent, not %1")
                .arg(parser.value(margin));
    }
    request.linearRuns = parser.isSet(linear);
    request.acceptBest = parser.isSet(acceptBest);
    request.json = parser.isSet(json);
    // -o is required even though "-o -" is allowed; an empty value counts as missing.
    if (!parser.isSet(output) || parser.value(output).isEmpty())
        return QStringLiteral("missing -o FILE");
    request.output = parser.value(output);
    return {};
}

// The shared result of both modes. goalReached decides between exit code 0 and the finding code.
struct Outcome
{
    MotionSequence motion;
    bool changed = false;
    bool goalReached = true;
    QString summary;
    QJsonObject json;
};

Outcome fitSpeed(const std::shared_ptr<const RobotModel>& model, const MotionSequence& motion,
                 const Request& request)
{
    const SpeedFit::Result fit =
        SpeedFit(model).fit(motion, {request.marginPercent, request.linearRuns});
    // The speed path always counts as reached, so --speed exits 0 whenever the output is written.
    return {fit.motion,
            fit.changed,
            true,
            fit.summary,
            {{"changed", fit.changed},
             {"stretched_segments", fit.stretchedSegments},
             {"linear_segments", fit.linearisedSegments},
             {"loop_return_ms", fit.wrapMs},
             {"duration_before_ms", fit.durationBeforeMs},
             {"duration_after_ms", fit.durationAfterMs},
             {"summary", fit.summary}}};
}

// Rounds to a tenth of a millimetre: metres × 10000 gives tenths, which are rounded and then
// divided by 10. For example, 0.01234 m becomes 123.4, rounds to 123, and gives 12.3 mm.
double millimetres(double metres)
{
    return std::round(metres * 10000) / 10;
}

QJsonObject keyframeJson(int index, const BalanceFix::Result& result)
{
    QJsonArray joints;
    for (const BalanceFix::JointChange& change : result.changes)
        joints.append(QJsonObject{
            {"joint", QString::fromStdString(change.jointName)},
            {"channel", change.channel},
            {"change_deg", std::round(radToDeg(change.toRad - change.fromRad) * 10) / 10}});
    // Only Fixed counts as reached; an Unreachable keyframe is reported with reached false.
    const bool reached = result.outcome == BalanceFix::Result::Outcome::Fixed;
    return {{"keyframe", index},
            {"reached", reached},
            {"margin_before_mm", millimetres(result.marginBeforeM)},
            {"margin_after_mm", millimetres(result.marginAfterM)},
            {"joints", joints}};
}

Outcome fixBalance(const std::shared_ptr<const RobotModel>& model, const MotionSequence& motion,
                   const Request& request)
{
    const BalanceFix::MotionResult fix = BalanceFix(model).fixKeyframes(motion, request.acceptBest);
    QJsonArray keyframes;
    // Only keyframes that were fixed or found unreachable are listed. The "keyframe" field keeps
    // the index in the motion, not the position in this array.
    for (std::size_t i = 0; i < fix.keyframes.size(); ++i) {
        const auto outcome = fix.keyframes[i].outcome;
        if (outcome == BalanceFix::Result::Outcome::Fixed ||
            outcome == BalanceFix::Result::Outcome::Unreachable)
            keyframes.append(keyframeJson(int(i), fix.keyframes[i]));
    }
    return {fix.motion,
            fix.changed,
            fix.unreachable == 0,
            fix.summary,
            {{"changed", fix.changed},
             {"balanced_keyframes", fix.fixed},
             {"unreachable_keyframes", fix.unreachable},
             {"keyframes", keyframes},
             {"summary", fix.summary}}};
}

} // namespace

int runFitSubcommand(const QStringList& arguments)
{
    Request request;
    const QString argumentError = parse(arguments, request);
    // The error is tested before showHelp, because parse returns empty text for --help.
    if (!argumentError.isEmpty())
        return usageError(argumentError);
    if (request.showHelp)
        return kExitOk;
    // The model is loaded before the motion; either failure exits with kExitFailed before anything
    // is written.
    const std::shared_ptr<const RobotModel> model = loadRobotLimitsAndModel();
    if (!model)
        return fail(kExitFailed, QString::fromLatin1(kRobotModelUnreadable));
    MotionSequence motion;
    const QString loadError = loadMotion(request.input, motion);
    if (!loadError.isEmpty())
        return fail(kExitFailed, loadError);

    const Outcome outcome =
        request.speed ? fitSpeed(model, motion, request) : fixBalance(model, motion, request);
    // writeOutput gets two callbacks. One serialises the motion as indented JSON; the other saves
    // it to a path and turns a false return into an error message.
    const QString writeError = writeOutput(
        request.output,
        [&] { return QJsonDocument(outcome.motion.toJson()).toJson(QJsonDocument::Indented); },
        [&](const QString& path) {
            return outcome.motion.saveToFile(path.toStdString())
                       ? QString()
                       : QStringLiteral("cannot write %1").arg(path);
        });
    if (!writeError.isEmpty())
        return fail(kExitFailed, writeError);
    // The motion may have gone to standard output; the report then goes to standard error.
    std::ostream& report = request.output == QLatin1String("-") ? std::cerr : std::cout;
    // With --json the whole report object is printed; otherwise only the summary line is.
    if (request.json)
        report << QJsonDocument(outcome.json).toJson(QJsonDocument::Indented).toStdString();
    else
        report << outcome.summary.toStdString() << '\n';
    report << std::flush;
    // The finding code, 3 in the description, is returned only when some balance keyframe stayed
    // unreachable.
    return outcome.goalReached ? kExitOk : kExitFinding;
}

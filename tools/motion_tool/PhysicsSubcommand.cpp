/*
 * Implements the physics subcommand. parseOptions fills Options with the files, the cycle count
 * and transmit rate passed to PhysicsAnalysis, and the JSON flag. buildModel makes a PhysicsModel
 * from the robot model and the joint calibration. runPhysicsSubcommand analyses each file in turn
 * with one PhysicsAnalysis. In text mode each report is printed as soon as it is ready. In JSON
 * mode the reports are collected and printed after the last file as one object under "motions".
 * The exit code reports unusable files first, then falls or marginal verdicts.
 */
#include "PhysicsSubcommand.h"

#include "ToolSupport.h"

#include "motion/MotionFileReader.h"
#include "motion/MotionSequence.h"
#include "physics/PhysicsAnalysis.h"
#include "physics/PhysicsModel.h"
#include "robot/JointCalibration.h"
#include "robot/RobotModel.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <numeric>

namespace {

using namespace MotionTool;

// The upper bound accepted by --cycles.
constexpr int kMaxCycles = 1000;

const char* kDescription =
    "Plays each motion on a physics model of the robot (rigid bodies, micro servos of\n"
    "2.5 kg cm and 0.10 s/60 degrees, floor friction 0.7), exactly as the studio streams it,\n"
    "from standby; a looping motion for --cycles passes. The same motion then runs with\n"
    "stall torque -20 % and +20 % and friction 0.4 and 1.0: \"marginal\" when they disagree.\n"
    "Reports falls (when, which way), travel and heading per cycle (against the design of a\n"
    "generated walk), swing-foot lift, stance slip and swing drag, foot-on-foot contact, and\n"
    "servos above 80 % of stall torque.\n"
    "Exit codes: 0 every motion stays up, 3 a motion falls or is marginal, 1 a file or the\n"
    "robot model cannot be used, 2 bad arguments.";

// analysis carries --cycles and --rate into PhysicsAnalysis::run.
struct Options
{
    QStringList files;
    PhysicsAnalysis::Options analysis;
    bool json = false;
};

// NotRun, and any value the switch does not list, gives "not simulated".
const char* verdictText(PhysicsReport::Verdict verdict)
{
    switch (verdict) {
    case PhysicsReport::Verdict::StaysUp:
        return "stays up";
    case PhysicsReport::Verdict::Falls:
        return "falls";
    case PhysicsReport::Verdict::Marginal:
        return "marginal";
    case PhysicsReport::Verdict::NotRun:
        break;
    }
    return "not simulated";
}

// None yields an empty string. Callers print a direction only when the nominal run falls.
const char* directionText(PhysicsReport::Direction direction)
{
    switch (direction) {
    case PhysicsReport::Direction::Forward:
        return "forward";
    case PhysicsReport::Direction::Backward:
        return "backward";
    case PhysicsReport::Direction::Left:
        return "to the left";
    case PhysicsReport::Direction::Right:
        return "to the right";
    case PhysicsReport::Direction::None:
        break;
    }
    return "";
}

// The bounds are inclusive. out is written only on success; "0" for --cycles or "abc" both return
// false.
bool parseCount(const QString& text, int low, int high, int& out)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high)
        return false;
    out = value;
    return true;
}

// Empty when the arguments make sense, otherwise what is wrong with them; help is set for
// --help.
QString parseOptions(const QStringList& arguments, Options& options, bool& help)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    const QCommandLineOption helpOption({"h", "help"}, "Show this help.");
    const QCommandLineOption cycles("cycles", "Passes through a looping motion (default 10).", "N",
                                    "10");
    const QCommandLineOption rate("rate", "Transmit rate in Hz, as set in the studio (default 20).",
                                  "HZ", "20");
    const QCommandLineOption json("json", "Print the reports as JSON.");
    parser.addOptions({helpOption, cycles, rate, json});
    parser.addPositionalArgument("FILE", "Motion files (.kmo.json).", "FILE...");
    // QCommandLineParser treats the first element as the program name, so one is put in front of
    // the user's arguments.
    if (!parser.parse(QStringList{"kolvanto_motion_tool physics"} + arguments))
        return parser.errorText();
    if (parser.isSet(helpOption)) {
        help = true;
        // The parser names the running program; the user typed the tool and the subcommand.
        QString text = parser.helpText();
        // Everything before " [options]" is replaced, so the usage line names the tool and the
        // subcommand.
        text.replace(0, text.indexOf(" [options]"), "Usage: kolvanto_motion_tool physics");
        std::cout << text.toStdString() << std::endl;
        return {};
    }
    // The defaults "10" and "20" go through the same checks, so both fields are always set from
    // the parser.
    if (!parseCount(parser.value(cycles), 1, kMaxCycles, options.analysis.cycles))
        return QStringLiteral("--cycles must be a whole number from 1 to %1, not '%2'")
            .arg(kMaxCycles)
            .arg(parser.value(cycles));
    // The transmit rate is accepted only between 5 and 50 Hz.
    if (!parseCount(parser.value(rate), 5, 50, options.analysis.txRateHz))
        return QStringLiteral("--rate must be a whole number from 5 to 50, not '%1'")
            .arg(parser.value(rate));
    options.json = parser.isSet(json);
    options.files = parser.positionalArguments();
    // This is checked after the numbers, so a bad --cycles is reported even when no file is given.
    if (options.files.isEmpty())
        return QStringLiteral("no motion file given");
    return {};
}

// Averages one Cycle member chosen by a pointer to member, and returns 0 for no cycles. For
// example, forwardM values of 0.10 and 0.14 give 0.12.
template <typename Field> double mean(const std::vector<PhysicsReport::Cycle>& cycles, Field field)
{
    if (cycles.empty())
        return 0.0;
    double sum = 0.0;
    for (const auto& c : cycles)
        sum += c.*field;
    return sum / double(cycles.size());
}

QJsonObject cycleJson(const PhysicsReport::Cycle& c)
{
    return {{"forward_m", c.forwardM},        {"lateral_m", c.lateralM},
            {"heading_deg", c.headingDeg},    {"swing_lift_m", c.swingLiftM},
            {"stance_slip_m", c.stanceSlipM}, {"swing_drag_m", c.swingDragM}};
}

QJsonObject jointJson(const PhysicsReport::Joint& j)
{
    return {{"channel", j.channel},
            {"name", QString::fromStdString(j.name)},
            {"lag_s", j.lagS},
            {"commanded_range_deg", j.commandedRangeDeg},
            {"reached_range_deg", j.reachedRangeDeg},
            {"peak_torque_share", j.peakTorqueShare},
            {"time_at_torque_limit_s", j.timeAtTorqueLimitS},
            {"overloaded", j.overloaded()}};
}

// JSON null when the run does not fall, so fall_time_s is a number only for a fall.
QJsonValue fallTime(const PhysicsReport::Run& run)
{
    return run.falls ? QJsonValue(run.fallTimeS) : QJsonValue();
}

QJsonObject reportJson(const QString& file, const PhysicsReport& report)
{
    // falls and fall_time_s start as null, so a report without a nominal run still has both keys.
    QJsonObject out{{"file", file},
                    {"verdict", verdictText(report.verdict)},
                    {"falls", QJsonValue()},
                    {"fall_time_s", QJsonValue()}};
    // Without a nominal run only the error is added; the cycle, joint and variant data are absent.
    const PhysicsReport::Run* nominal = report.nominal();
    if (!nominal) {
        out["error"] = QString::fromStdString(report.error);
        return out;
    }
    out["falls"] = nominal->falls;
    out["fall_time_s"] = fallTime(*nominal);
    // Empty when the run stays up.
    out["fall_direction"] = nominal->falls ? directionText(nominal->fallDirection) : "";
    out["cycles_simulated"] = report.cyclesSimulated;
    if (!report.note.empty())
        out["note"] = QString::fromStdString(report.note);
    if (report.design) {
        QJsonObject design{{"forward_m", report.design->forwardM},
                           {"lateral_m", report.design->lateralM},
                           {"step_height_m", report.design->stepHeightM}};
        // heading_deg is present only when the design has a heading.
        if (report.design->headingDeg)
            design["heading_deg"] = *report.design->headingDeg;
        out["design_per_cycle"] = design;
    }
    QJsonArray cycles;
    for (const auto& c : nominal->cycles)
        cycles.append(cycleJson(c));
    out["cycles"] = cycles;
    QJsonArray joints;
    for (const auto& j : nominal->joints)
        joints.append(jointJson(j));
    out["joints"] = joints;
    out["foot_on_foot_s"] = nominal->footOnFootS;
    QJsonArray variants;
    // Every run is listed here, whereas printText skips runs[0].
    for (const auto& run : report.runs)
        variants.append(QJsonObject{{"variant", QString::fromStdString(run.variant.name)},
                                    {"falls", run.falls},
                                    {"fall_time_s", fallTime(run)}});
    out["variants"] = variants;
    return out;
}

// Percentages are printed only for design components that are not zero, which avoids dividing by
// zero. For example, a designed travel of 40 mm against a measured mean of 30 mm prints 75 %.
void printDesignComparison(const PhysicsReport& report, const PhysicsReport::Run& run)
{
    const double forward = mean(run.cycles, &PhysicsReport::Cycle::forwardM);
    const double heading = mean(run.cycles, &PhysicsReport::Cycle::headingDeg);
    const double lift = mean(run.cycles, &PhysicsReport::Cycle::swingLiftM);
    std::printf("  per cycle: travel %.0f mm, sideways %.0f mm, heading %+.1f deg\n",
                forward * 1000, mean(run.cycles, &PhysicsReport::Cycle::lateralM) * 1000, heading);
    if (!report.design)
        return;
    const GaitDesign& d = *report.design;
    if (d.forwardM != 0.0)
        std::printf("    designed travel %.0f mm: %.0f %% reached\n", d.forwardM * 1000,
                    100 * forward / d.forwardM);
    if (d.lateralM != 0.0)
        std::printf("    designed sideways travel %.0f mm: %.0f %% reached\n", d.lateralM * 1000,
                    100 * mean(run.cycles, &PhysicsReport::Cycle::lateralM) / d.lateralM);
    if (d.headingDeg)
        std::printf("    designed heading %+.1f deg: %.0f %% reached\n", *d.headingDeg,
                    100 * heading / *d.headingDeg);
    // The lift line is printed whenever a design exists, even when the design has no travel or
    // heading.
    std::printf("  swing-foot lift %.1f mm of a designed %.1f mm\n", lift * 1000,
                d.stepHeightM * 1000);
}

// Prints a header line with the verdict; details follow only when a nominal run exists.
void printText(const QString& file, const PhysicsReport& report)
{
    const PhysicsReport::Run* nominal = report.nominal();
    std::printf("%s: %s", qPrintable(file), verdictText(report.verdict));
    if (!nominal) {
        std::printf(" (%s)\n", report.error.c_str());
        return;
    }
    if (nominal->falls)
        std::printf(": the nominal model falls %s %.2f s after play",
                    directionText(nominal->fallDirection), nominal->fallTimeS);
    // Prints "cycle" for exactly one cycle and "cycles" otherwise.
    std::printf(" (%d cycle%s)\n", report.cyclesSimulated, report.cyclesSimulated == 1 ? "" : "s");
    if (!report.note.empty())
        std::printf("  note: %s\n", report.note.c_str());
    printDesignComparison(report, *nominal);
    std::printf("  per cycle: stance slip %.1f mm, swing drag %.1f mm; foot on foot %.2f s\n",
                mean(nominal->cycles, &PhysicsReport::Cycle::stanceSlipM) * 1000,
                mean(nominal->cycles, &PhysicsReport::Cycle::swingDragM) * 1000,
                nominal->footOnFootS);
    // Only joints whose overloaded() is true are listed.
    for (const auto& j : nominal->joints)
        if (j.overloaded())
            std::printf("  servo %s: peak %.0f %% of stall torque, %.2f s at the limit\n",
                        j.name.c_str(), 100 * j.peakTorqueShare, j.timeAtTorqueLimitS);
    // Starts at 1, so runs[0] is not repeated among the variant lines.
    for (std::size_t i = 1; i < report.runs.size(); ++i) {
        const auto& run = report.runs[i];
        std::printf("  %s: %s", run.variant.name.c_str(), run.falls ? "falls" : "stays up");
        if (run.falls)
            std::printf(" at %.2f s", run.fallTimeS);
        std::printf("\n");
    }
}

// error is filled either here, when the robot model cannot be loaded, or by PhysicsModel::build.
std::shared_ptr<const PhysicsModel> buildModel(std::string& error)
{
    const std::shared_ptr<const RobotModel> robot = loadRobotLimitsAndModel();
    if (!robot) {
        error = kRobotModelUnreadable;
        return nullptr;
    }
    return PhysicsModel::build(robot, *JointCalibration::instance(), {}, &error);
}

} // namespace

int runPhysicsSubcommand(const QStringList& arguments)
{
    Options options;
    bool help = false;
    const QString usage = parseOptions(arguments, options, help);
    // Help is tested first; parseOptions has already printed it and returned empty text.
    if (help)
        return kExitOk;
    if (!usage.isEmpty())
        return usageError(usage);
    std::string error;
    const auto model = buildModel(error);
    if (!model)
        return fail(kExitFailed, QString::fromStdString(error));
    // One analysis built on the same model is reused for every file.
    const PhysicsAnalysis analysis(model);
    bool unreadable = false;
    bool finding = false;
    QJsonArray reports;
    for (const QString& file : options.files) {
        MotionSequence motion;
        const MotionFileReader::Result read = MotionFileReader::read(file.toStdString(), motion);
        PhysicsReport report;
        if (read.ok)
            report = analysis.run(motion, options.analysis);
        else
            report.error = read.error;
        // A NotRun verdict marks the run as unusable and sends the error to standard error. The
        // loop continues with the remaining files.
        if (report.verdict == PhysicsReport::Verdict::NotRun) {
            unreadable = true;
            std::cerr << file.toStdString() << ": " << report.error << std::endl;
        }
        // Set once and kept for the rest of the run, so a later motion that stays up does not
        // clear it.
        finding = finding || report.verdict == PhysicsReport::Verdict::Falls ||
                  report.verdict == PhysicsReport::Verdict::Marginal;
        if (options.json)
            reports.append(reportJson(file, report));
        else
            printText(file, report);
    }
    // JSON is printed once, even when some files were unusable; their reports carry the error.
    if (options.json)
        std::cout << QJsonDocument(QJsonObject{{"motions", reports}}).toJson().toStdString();
    // Unusable files take precedence over falls: exit 1 before the finding code is considered.
    if (unreadable)
        return kExitFailed;
    return finding ? kExitFinding : kExitOk;
}

/*
 * Checks motion files for speed, range and tipping findings. One Checker holds a MotionFeasibility
 * and a StaticBalance built from the shared robot model and turns each path into a FileCheck:
 * either a load error, or the feasibility issues plus the tipping keyframes. All files are checked
 * first. The collected FileChecks are then printed either as a JSON array or as a table with
 * optional details. exitCode reduces them to 1 if any file was unreadable, otherwise 3 if any had
 * findings, otherwise 0.
 */
#include "CheckSubcommand.h"

#include "ToolSupport.h"

#include "motion/KeyframeBalance.h"
#include "motion/MotionFeasibility.h"
#include "robot/Angles.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <set>
#include <utility>

using namespace MotionTool;

namespace {

const char* kDescription =
    "Checks Kolvanto motions (.kmo.json) as the studio does: joint moves faster than the\n"
    "servo's velocity limit in the robot description (a looping motion also across its\n"
    "wrap), angles past a joint's limits, and keyframes whose pose would tip over (the\n"
    "centre of mass outside the support of the feet).\n"
    "Exit codes: 0 no findings, 3 a finding in some file, 1 a file could not be read,\n"
    "2 bad arguments.";

// One file's result. A non-empty error means the file could not be loaded, and then issues and
// tipping stay empty.
struct FileCheck
{
    QString path;
    QString error;
    std::vector<FeasibilityIssue> issues;
    std::vector<TippingKeyframe> tipping;

    // Counts distinct keyframe pairs, so several joints too fast over the same segment count once.
    // For example, TooFast issues on (2,3) for two joints plus one on (5,6) give 2.
    int tooFastSegments() const
    {
        std::set<std::pair<int, int>> segments;
        for (const FeasibilityIssue& issue : issues)
            if (issue.kind == FeasibilityIssue::Kind::TooFast)
                segments.insert({issue.fromKeyframe, issue.toKeyframe});
        return int(segments.size());
    }
    // Unlike the too-fast count, every out-of-range issue counts on its own, one per joint and
    // keyframe reported.
    int outOfRange() const
    {
        return int(std::count_if(issues.begin(), issues.end(), [](const FeasibilityIssue& i) {
            return i.kind == FeasibilityIssue::Kind::OutOfRange;
        }));
    }
    bool hasFindings() const { return !issues.empty() || !tipping.empty(); }
};

// Built once per run and reused for every file, since check is const and keeps no per-file state.
class Checker
{
public:
    explicit Checker(const std::shared_ptr<const RobotModel>& model)
        : m_feasibility(model), m_balance(model)
    {}

    FileCheck check(const QString& path) const
    {
        FileCheck result{path, {}, {}, {}};
        MotionSequence motion;
        result.error = loadMotion(path, motion);
        // An unreadable file returns with the error only, and no checks run on it.
        if (!result.error.isEmpty())
            return result;
        result.issues = m_feasibility.check(motion);
        result.tipping = tippingKeyframes(m_balance, motion.keyframes);
        return result;
    }

private:
    MotionFeasibility m_feasibility;
    StaticBalance m_balance;
};

QString number(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// Milliseconds as seconds with three decimals, e.g. 1500 gives "1.500 s".
QString seconds(int ms)
{
    return number(ms / 1000.0, 3) + QStringLiteral(" s");
}

// Speeds in degrees per second, angles in degrees, as the studio's sliders show them.
QJsonValue degrees(double radians)
{
    // Infinity becomes JSON null; other values are rounded to a tenth of a degree. For example, 1
    // rad is 57.2958°, times 10 is 572.958, rounded to 573, divided by 10 gives 57.3.
    return std::isinf(radians) ? QJsonValue() : QJsonValue(std::round(radToDeg(radians) * 10) / 10);
}

// needed and available carry speeds for too_fast findings, but an angle and its limit for
// out_of_range findings, so the keys differ by kind.
QJsonObject issueJson(const FeasibilityIssue& issue)
{
    const bool fast = issue.kind == FeasibilityIssue::Kind::TooFast;
    QJsonObject json{
        {"kind", fast ? "too_fast" : "out_of_range"},
        {"joint", QString::fromStdString(issue.jointName)},
        {"channel", issue.channel},
        {"from_keyframe", issue.fromKeyframe},
        {"to_keyframe", issue.toKeyframe},
        {"from_ms", issue.fromMs},
        {"to_ms", issue.toMs},
    };
    if (fast) {
        // null: an instant jump (keyframes at one time, a loop's wrap).
        json.insert("needed_deg_per_s", degrees(issue.needed));
        json.insert("available_deg_per_s", degrees(issue.available));
    } else {
        json.insert("angle_deg", degrees(issue.needed));
        json.insert("limit_deg", degrees(issue.available));
    }
    return json;
}

QJsonObject fileJson(const FileCheck& check)
{
    if (!check.error.isEmpty())
        return {{"file", check.path}, {"error", check.error}};
    QJsonArray findings;
    for (const FeasibilityIssue& issue : check.issues)
        findings.append(issueJson(issue));
    for (const TippingKeyframe& tip : check.tipping) {
        // marginM is in metres; times 10000, rounded, then divided by 10 gives millimetres to one
        // decimal. For example, -0.01234 m gives -123.4, which rounds to -123 and yields -12.3 mm.
        findings.append(QJsonObject{{"kind", "tips"},
                                    {"keyframe", tip.keyframe},
                                    {"time_ms", tip.timeMs},
                                    {"margin_mm", std::round(tip.marginM * 10000) / 10}});
    }
    // Only readable files get counts and findings; unreadable ones carry just the file and its
    // error.
    return {{"file", check.path},
            {"too_fast_segments", check.tooFastSegments()},
            {"tipping_keyframes", int(check.tipping.size())},
            {"out_of_range", check.outOfRange()},
            {"findings", findings}};
}

QString speed(double radians)
{
    return std::isinf(radians) ? QStringLiteral("an instant jump")
                               : number(radToDeg(radians), 1) + QStringLiteral("°/s");
}

QString findingLine(const FeasibilityIssue& issue)
{
    const QString joint = QString::fromStdString(issue.jointName);
    if (issue.kind == FeasibilityIssue::Kind::OutOfRange)
        return QStringLiteral("%1 at %2: %3° past its limit %4°")
            .arg(joint, seconds(issue.fromMs), number(radToDeg(issue.needed), 1),
                 number(radToDeg(issue.available), 1));
    return QStringLiteral("%1 from %2 to %3: needs %4, can do %5")
        .arg(joint, seconds(issue.fromMs), seconds(issue.toMs), speed(issue.needed),
             speed(issue.available));
}

void printTable(const std::vector<FileCheck>& checks)
{
    std::cout << "too fast  tipping  out of range  file\n";
    for (const FileCheck& check : checks) {
        // The widths 8, 7 and 12 right-align each count under its header word. "unreadable" is
        // padded to 31, which is 8+2+7+2+12, so paths stay aligned.
        const QString counts = check.error.isEmpty() ? QStringLiteral("%1  %2  %3")
                                                           .arg(check.tooFastSegments(), 8)
                                                           .arg(int(check.tipping.size()), 7)
                                                           .arg(check.outOfRange(), 12)
                                                     : QStringLiteral("%1").arg("unreadable", 31);
        std::cout << (counts + QStringLiteral("  ") + check.path).toStdString() << '\n';
    }
}

void printDetails(const std::vector<FileCheck>& checks)
{
    for (const FileCheck& check : checks) {
        if (!check.hasFindings())
            continue;
        // Files without findings are left out, and unreadable files never have any findings.
        std::cout << '\n' << check.path.toStdString() << ":\n";
        for (const FeasibilityIssue& issue : check.issues)
            std::cout << "  " << findingLine(issue).toStdString() << '\n';
        for (const TippingKeyframe& tip : check.tipping)
            std::cout << "  keyframe " << tip.keyframe << " at "
                      << seconds(tip.timeMs).toStdString() << " tips over: centre of mass "
                      << number(-tip.marginM * 1000, 1).toStdString() << " mm outside the feet\n";
    }
}

int exitCode(const std::vector<FileCheck>& checks)
{
    const auto unreadable = [](const FileCheck& c) { return !c.error.isEmpty(); };
    // An unreadable file decides the code even if other files have findings.
    if (std::any_of(checks.begin(), checks.end(), unreadable))
        return kExitFailed;
    const auto found = [](const FileCheck& c) { return c.hasFindings(); };
    return std::any_of(checks.begin(), checks.end(), found) ? kExitFinding : kExitOk;
}

} // namespace

int runCheckSubcommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    describe(parser, kDescription);
    const QCommandLineOption details("details", "After the table, list every finding.");
    const QCommandLineOption json(
        "json", "Print a JSON array with one object per file: too_fast_segments, "
                "tipping_keyframes and out_of_range as counts, then the findings.");
    parser.addOptions({details, json});
    parser.addPositionalArgument("FILE.kmo.json", "The motions to check.", "FILE...");
    if (const std::optional<int> finished = parseOrFinish(parser, arguments))
        return *finished;
    // At least one file is required; there is no default input.
    if (parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("expected at least one motion file"));
    // The model is loaded once and shared by both checkers through the Checker.
    const std::shared_ptr<const RobotModel> model = loadRobotLimitsAndModel();
    if (!model)
        return fail(kExitFailed, QString::fromLatin1(kRobotModelUnreadable));

    const Checker checker(model);
    std::vector<FileCheck> checks;
    for (const QString& path : parser.positionalArguments()) {
        // Load errors go to stderr as they happen. fail's return value is ignored, so the
        // remaining files are still checked and appear in the table as unreadable.
        checks.push_back(checker.check(path));
        if (!checks.back().error.isEmpty())
            fail(kExitFailed, checks.back().error);
    }
    if (parser.isSet(json)) {
        QJsonArray files;
        for (const FileCheck& check : checks)
            files.append(fileJson(check));
        std::cout << QJsonDocument(files).toJson(QJsonDocument::Indented).toStdString()
                  << std::flush;
    } else {
        printTable(checks);
        if (parser.isSet(details))
            printDetails(checks);
        std::cout << std::flush;
    }
    return exitCode(checks);
}

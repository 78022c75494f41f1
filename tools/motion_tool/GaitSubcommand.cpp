/*
 * Implements the gait subcommand. GaitCommandLine turns the arguments into a Request holding a row
 * of kModes and a GaitParameters. runGaitSubcommand loads the robot limits, calls that row's
 * generator and writes the motion. Three constant tables drive option registration, help text,
 * validation and lookup: kModes for modes, kNumbers for numeric settings and kStances for arm
 * stances. Numeric settings that are not given keep the values of a default-constructed
 * GaitParameters. Nothing is printed on success.
 */
#include "GaitSubcommand.h"

#include "ToolSupport.h"

#include "gait/BalancedGait.h"
#include "gait/ParametricGait.h"

#include <QCommandLineParser>
#include <QJsonDocument>

#include <cmath>
#include <vector>

using namespace MotionTool;

namespace {

using GaitParameters = ParametricGait::GaitParameters;

// Called once the robot limits are loaded.
MotionSequence generateBalanced(const GaitParameters& parameters)
{
    // A new model and generator are built on each call, because GaitMode's function pointer takes
    // only the parameters.
    return BalancedGait(loadRobotModel()).generate(parameters);
}

// One --mode choice. name is what the user types, generatorMode is stored into
// GaitParameters::mode, and generate is called with those parameters.
struct GaitMode
{
    const char* name;
    // The generator's own mode id.
    const char* generatorMode;
    MotionSequence (*generate)(const GaitParameters& parameters);
};

// One row per mode the command line offers; a new generator adds its rows here.
const GaitMode kModes[] = {
    {"forward", "forward", ParametricGait::generateGait},
    {"backward", "backward", ParametricGait::generateGait},
    {"turn-left", "turn_left", ParametricGait::generateGait},
    {"turn-right", "turn_right", ParametricGait::generateGait},
    {"sidestep-left", "sidestep_left", ParametricGait::generateGait},
    {"sidestep-right", "sidestep_right", ParametricGait::generateGait},
    {"balanced-forward", "balanced_forward", generateBalanced},
    {"balanced-backward", "balanced_backward", generateBalanced},
    {"balanced-sidestep-left", "balanced_sidestep_left", generateBalanced},
    {"balanced-sidestep-right", "balanced_sidestep_right", generateBalanced},
    {"balanced-turn-left", "balanced_turn_left", generateBalanced},
    {"balanced-turn-right", "balanced_turn_right", generateBalanced},
    // Short names: to the left.
    {"balanced-sidestep", "balanced_sidestep_left", generateBalanced},
    {"balanced-turn", "balanced_turn_left", generateBalanced},
};

// The gait panel's numeric controls: their ranges, and the field each sets (a whole or a
// real number). Defaults are those of GaitParameters.
struct NumberSetting
{
    // The option name without its leading dashes; it is also used in the error messages.
    const char* option;
    const char* unit;
    double min;
    double max;
    // Exactly one of real and whole is non-null in each row of kNumbers. get and set test whole
    // first.
    double GaitParameters::*real;
    int GaitParameters::*whole;

    // Whole fields are widened to double, so help text and range checks treat both kinds alike.
    double get(const GaitParameters& p) const { return whole ? p.*whole : p.*real; }
    void set(GaitParameters& p, double value) const
    {
        if (whole)
            p.*whole = int(value);
        else
            p.*real = value;
    }
};

// The order here is the order of m_numbers in GaitCommandLine; the two are matched by index.
const NumberSetting kNumbers[] = {
    {"stride-length", "mm", 10, 70, &GaitParameters::strideLengthMm, nullptr},
    {"step-height", "mm", 5, 45, &GaitParameters::stepHeightMm, nullptr},
    {"pelvis-sway", "mm", 5, 35, &GaitParameters::swayAmplitudeMm, nullptr},
    {"turn-angle", "deg", 2, 30, &GaitParameters::turnAngleDeg, nullptr},
    {"step-cadence", "ms", 300, 1500, nullptr, &GaitParameters::stepDurationMs},
    {"torso-pitch", "deg", 0, 15, &GaitParameters::torsoPitchDeg, nullptr},
    {"arm-swing", "deg", 0, 45, &GaitParameters::armSwingDeg, nullptr},
    {"cycle-count", "cycles", 1, 10, nullptr, &GaitParameters::cycleCount},
};

// Command-line names of the panel's arm stances, and the generator's ids.
const std::pair<const char*, const char*> kStances[] = {
    {"natural-swing", "natural_swing"},
    {"guard", "guard"},
    {"held", "held"},
};

const char* kDescription =
    "Generates a looping walk with the studio's gait generator and the Gait Engine panel's\n"
    "parameters (defaults and ranges as there) and writes it as a motion file. The\n"
    "balanced modes plan a slow static walk that keeps the centre of mass over the feet\n"
    "within servo speed; they use stride length, step height, turn angle, step cadence\n"
    "and cycle count.\n"
    "-o - writes to standard output; an existing output that is not a regular file is\n"
    "refused.\n"
    "Exit codes: 0 written, 1 the file could not be written, 2 bad arguments.";

// Works for any table whose rows have a name member; it is used for kModes. kStances holds pairs,
// so it has stanceNames instead.
template <typename Row, std::size_t N> QString names(const Row (&rows)[N])
{
    QStringList list;
    for (const Row& row : rows)
        list << QString::fromUtf8(row.name);
    return list.join(QStringLiteral(", "));
}

QString stanceNames()
{
    QStringList list;
    for (const auto& [name, id] : kStances)
        list << QString::fromUtf8(name);
    return list.join(QStringLiteral(", "));
}

QString parseNumber(const NumberSetting& setting, const QString& text, GaitParameters& parameters)
{
    bool ok = false;
    // Whole fields are parsed as integers, so "800.5" for --step-cadence is refused rather than
    // truncated.
    const double value = setting.whole != nullptr ? double(text.toInt(&ok)) : text.toDouble(&ok);
    if (!ok)
        return QStringLiteral("--%1: '%2' is not a %3number")
            .arg(QString::fromUtf8(setting.option), text,
                 setting.whole != nullptr ? QStringLiteral("whole ") : QString());
    // Written so that NaN fails too.
    if (!(value >= setting.min && value <= setting.max))
        return QStringLiteral("--%1 must be %2 to %3 %4, not %5")
            .arg(QString::fromUtf8(setting.option))
            .arg(setting.min)
            .arg(setting.max)
            .arg(QString::fromUtf8(setting.unit), text);
    setting.set(parameters, value);
    return {};
}

// Exact, case-sensitive match on the command-line name; returns null when nothing matches. The
// short balanced names resolve to the same generator ids as their -left rows.
const GaitMode* findMode(const QString& name)
{
    for (const GaitMode& mode : kModes)
        if (name == QLatin1String(mode.name))
            return &mode;
    return nullptr;
}

// Returns the generator's stance id for a command-line name, or null when it is unknown.
const char* findStance(const QString& name)
{
    for (const auto& [option, id] : kStances)
        if (name == QLatin1String(option))
            return id;
    return nullptr;
}

// mode stays null unless parse succeeds; runGaitSubcommand dereferences it only after an empty
// error with no help request.
struct Request
{
    const GaitMode* mode = nullptr;
    GaitParameters parameters;
    QString output;
    bool showHelp = false;
};

// Owns the parser together with the option objects it was given, so that isSet and value are
// queried with the same options that were registered.
class GaitCommandLine
{
public:
    GaitCommandLine()
    {
        describe(m_parser, kDescription);
        m_parser.addOption(m_mode);
        const GaitParameters defaults;
        for (const NumberSetting& setting : kNumbers) {
            // Builds one option per kNumbers row, with the unit as its value name and the range
            // and default in the help. For example, stride-length reads "10 to 70 mm (default …)".
            m_numbers.emplace_back(QString::fromUtf8(setting.option),
                                   QStringLiteral("%1 to %2 %3 (default %4).")
                                       .arg(setting.min)
                                       .arg(setting.max)
                                       .arg(QString::fromUtf8(setting.unit))
                                       .arg(setting.get(defaults)),
                                   QString::fromUtf8(setting.unit));
            m_parser.addOption(m_numbers.back());
        }
        m_parser.addOption(m_stance);
        m_parser.addOption(m_output);
    }

    // Empty when the arguments make sense, otherwise what is wrong with them.
    QString parse(const QStringList& arguments, Request& request)
    {
        const QString parseError = parseArguments(m_parser, arguments, request.showHelp);
        if (!parseError.isEmpty() || request.showHelp)
            return parseError;
        // The subcommand takes no positional arguments.
        if (!m_parser.positionalArguments().isEmpty())
            return QStringLiteral("unexpected argument '%1'")
                .arg(m_parser.positionalArguments().front());
        if (!m_parser.isSet(m_mode))
            return QStringLiteral("missing --mode (%1)").arg(names(kModes));
        request.mode = findMode(m_parser.value(m_mode));
        if (!request.mode)
            return QStringLiteral("unknown mode '%1' (%2)")
                .arg(m_parser.value(m_mode), names(kModes));
        // The mode id is stored first; numeric settings and the stance are then applied over the
        // defaults.
        request.parameters.mode = request.mode->generatorMode;
        // Settings are checked in table order, and the first bad one ends parsing with its error.
        for (std::size_t i = 0; i < std::size(kNumbers); ++i) {
            if (!m_parser.isSet(m_numbers[i]))
                continue;
            const QString error =
                parseNumber(kNumbers[i], m_parser.value(m_numbers[i]), request.parameters);
            if (!error.isEmpty())
                return error;
        }
        if (m_parser.isSet(m_stance)) {
            const char* stance = findStance(m_parser.value(m_stance));
            if (!stance)
                return QStringLiteral("unknown arm stance '%1' (%2)")
                    .arg(m_parser.value(m_stance), stanceNames());
            // The stance is left at the GaitParameters default unless --arm-stance is given.
            request.parameters.armStance = stance;
        }
        // -o is required even though "-o -" is allowed; an empty value counts as missing.
        if (!m_parser.isSet(m_output) || m_parser.value(m_output).isEmpty())
            return QStringLiteral("missing -o FILE");
        request.output = m_parser.value(m_output);
        return {};
    }

private:
    QCommandLineParser m_parser;
    const QCommandLineOption m_mode{"mode", "Gait mode: " + names(kModes) + ".", "mode"};
    std::vector<QCommandLineOption> m_numbers;
    const QCommandLineOption m_stance{
        "arm-stance", "Arm stance: " + stanceNames() + " (default natural-swing).", "stance"};
    const QCommandLineOption m_output{
        {"o", "output"}, "File to write, - for standard output.", "file"};
};

} // namespace

int runGaitSubcommand(const QStringList& arguments)
{
    Request request;
    // The parser is a temporary. request.mode points into the static kModes table, so it remains
    // valid afterwards.
    const QString argumentError = GaitCommandLine().parse(arguments, request);
    if (!argumentError.isEmpty())
        return usageError(argumentError);
    if (request.showHelp)
        return kExitOk;
    // Limits must be set before generate, because the balanced generators load the robot model.
    const QString limitsError = initRobotLimits();
    if (!limitsError.isEmpty())
        return fail(kExitFailed, limitsError);

    const MotionSequence gait = request.mode->generate(request.parameters);
    const QString writeError = writeOutput(
        request.output,
        [&] { return QJsonDocument(gait.toJson()).toJson(QJsonDocument::Indented); },
        [&](const QString& path) {
            return gait.saveToFile(path.toStdString())
                       ? QString()
                       : QStringLiteral("cannot write %1").arg(path);
        });
    if (!writeError.isEmpty())
        return fail(kExitFailed, writeError);
    // Unlike fit, this prints no report, and every successful write exits 0.
    return kExitOk;
}

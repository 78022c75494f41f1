/*
 * Samples a motion at a fixed rate and writes it as CSV, a C header or binary messages. The
 * arguments and help match the standalone exporter, but this version uses the shared ToolSupport
 * helpers and accepts -o - for standard output. The run goes: parse the options, initialise the
 * robot limits, load the motion, build a MotionExporter and check problem(), then write the
 * output. Every failure after parsing exits with kExitFailed, and argument errors go through
 * usageError.
 */
#include "ExportSubcommand.h"

#include "ToolSupport.h"

#include "motion/MotionExporter.h"
#include "motion/MotionSequence.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include <charconv>
#include <string>

using namespace MotionTool;

namespace {

const char* kDescription =
    "Samples a Kolvanto motion (.kmo.json) at a fixed rate for playback without the studio.\n"
    "Formats:\n"
    "  csv  time_ms then the PWM value of every channel, one row per frame\n"
    "  c    a C99/C++ header: static const uint16_t <name>_frames[N][<channels>] with\n"
    "       <NAME>_FRAME_COUNT, <NAME>_FRAME_RATE_HZ and <NAME>_FRAME_TIME_MS(k) (define\n"
    "       KOLVANTO_USE_PROGMEM on AVR to keep the table in flash)\n"
    "  kvb  the robot's binary SET_PWM messages (every channel each) back to back, frame k\n"
    "       to be sent at its time\n"
    "Frame k falls k * 1000 / rate whole milliseconds (truncated) after the start, as the\n"
    "studio streams, so every second holds exactly the rate. -o - writes to standard\n"
    "output; an existing output that is not a regular file is refused.\n"
    "Exit codes: 0 done, 1 the motion could not be read or exported or the output not\n"
    "written, 2 bad arguments.";

struct Options
{
    QString input;
    QString output;
    MotionExporter::Format format = MotionExporter::Format::Csv;
    int rateHz = MotionExporter::kDefaultRateHz;
    std::string symbol;
    bool showHelp = false;
};

// The whole text must be consumed. "20" passes, while "20hz", "", "+5" and overflowing digits
// fail. "-5" parses and is then rejected by the range check.
bool parseRate(const QString& text, int& rate)
{
    const std::string digits = text.toStdString();
    const char* end = digits.data() + digits.size();
    const auto [last, error] = std::from_chars(digits.data(), end, rate);
    return error == std::errc() && last == end;
}

// Empty when the arguments make sense, otherwise what is wrong with them.
QString parseOptions(const QStringList& arguments, Options& options)
{
    QCommandLineParser parser;
    describe(parser, kDescription);
    const QCommandLineOption format({"f", "format"}, "Output format: csv, c or kvb.", "format");
    const QCommandLineOption rate({"r", "rate"}, "Frames per second, 1..1000 (default 20).", "hz",
                                  QString::number(MotionExporter::kDefaultRateHz));
    const QCommandLineOption output({"o", "output"}, "File to write, - for standard output.",
                                    "file");
    const QCommandLineOption name({"n", "name"},
                                  "Name of the C arrays and macros (default: the motion file's "
                                  "name up to its first dot).",
                                  "name");
    parser.addOptions({format, rate, output, name});
    parser.addPositionalArgument("FILE.kmo.json", "The motion to export.");
    // parseArguments handles --help and generic parse errors. Returning here on either keeps help
    // from tripping the later checks.
    const QString parseError = parseArguments(parser, arguments, options.showHelp);
    if (!parseError.isEmpty() || options.showHelp)
        return parseError;
    const QStringList inputs = parser.positionalArguments();
    // Both no file and several files are rejected, and the message gives the count.
    if (inputs.size() != 1)
        return QStringLiteral("expected one motion file, got %1").arg(inputs.size());
    options.input = inputs.front();
    // The format has no default, so it must always be given.
    if (!parser.isSet(format))
        return QStringLiteral("missing --format (csv, c or kvb)");
    if (!MotionExporter::parseFormat(parser.value(format).toStdString(), options.format))
        return QStringLiteral("unknown format '%1' (csv, c or kvb)").arg(parser.value(format));
    if (!parseRate(parser.value(rate), options.rateHz))
        return QStringLiteral("the rate '%1' is not a whole number").arg(parser.value(rate));
    // The range is checked only after a successful parse, so a non-number and an out-of-range
    // number get different messages.
    if (options.rateHz < MotionExporter::kMinRateHz || options.rateHz > MotionExporter::kMaxRateHz)
        return QStringLiteral("the rate must be %1 to %2 Hz, not %3")
            .arg(MotionExporter::kMinRateHz)
            .arg(MotionExporter::kMaxRateHz)
            .arg(options.rateHz);
    // An explicit empty -o is treated the same as a missing one.
    if (!parser.isSet(output) || parser.value(output).isEmpty())
        return QStringLiteral("missing -o FILE");
    options.output = parser.value(output);
    // By default the symbol is the file name without folders, up to the first dot, e.g.
    // "moves/wave.kmo.json" gives "wave".
    options.symbol = parser.isSet(name)
                         ? parser.value(name).toStdString()
                         : QFileInfo(options.input).fileName().section('.', 0, 0).toStdString();
    return {};
}

// The first callback renders the export into bytes. The second writes it to a path through
// writeFile, returning an empty string on success or writeFile's error text.
QString writeExport(const MotionExporter& exporter, const Options& options)
{
    return writeOutput(
        options.output,
        [&] { return QByteArray::fromStdString(exporter.render(options.format, options.symbol)); },
        [&](const QString& path) {
            std::string error;
            if (exporter.writeFile(options.format, options.symbol, path.toStdString(), error))
                return QString();
            return QString::fromStdString(error);
        });
}

} // namespace

int runExportSubcommand(const QStringList& arguments)
{
    Options options;
    const QString argumentError = parseOptions(arguments, options);
    if (!argumentError.isEmpty())
        return usageError(argumentError);
    if (options.showHelp)
        return kExitOk;
    // A non-empty result explains why the robot limits could not be initialised, and it is
    // reported with exit code 1.
    const QString limitsError = initRobotLimits();
    if (!limitsError.isEmpty())
        return fail(kExitFailed, limitsError);

    MotionSequence motion;
    const QString loadError = loadMotion(options.input, motion);
    if (!loadError.isEmpty())
        return fail(kExitFailed, loadError);

    // problem() is checked before anything is written, so a motion that cannot be exported
    // produces no output at all.
    const MotionExporter exporter(motion, options.rateHz);
    const std::string problem = exporter.problem();
    if (!problem.empty())
        return fail(kExitFailed,
                    options.input + QStringLiteral(": ") + QString::fromStdString(problem));
    const QString writeError = writeExport(exporter, options);
    if (!writeError.isEmpty())
        return fail(kExitFailed, writeError);
    return kExitOk;
}

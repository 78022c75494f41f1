// kolvanto_motion_export: samples a motion file for playback without the studio.

#include "motion/MotionExporter.h"
#include "motion/MotionSequence.h"
#include "robot/UrdfLimits.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

#include <charconv>
#include <iostream>
#include <string>

namespace {

// Exit codes: 1 covers an unreadable robot model, an unreadable motion, an export problem and a
// failed write; 2 covers argument errors only. A successful run and --help both return 0 directly.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Becomes the --help text through setApplicationDescription. By the rule it states, at 30 Hz frame
// 1 falls at 1000/30 = 33 ms, frame 2 at 66 ms and frame 30 at exactly 1000 ms.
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
    "studio streams, so every second holds exactly the rate. Exit codes: 0 done,\n"
    "1 the motion could not be read or exported, 2 bad arguments.";

// Filled by parseOptions. The format and rate start at their defaults but are always overwritten
// when parsing succeeds. symbol stays empty until the output option has been checked.
struct Options
{
    QString input;
    QString output;
    MotionExporter::Format format = MotionExporter::Format::Csv;
    int rateHz = MotionExporter::kDefaultRateHz;
    std::string symbol;
    bool showHelp = false;
};

// Prefixes the tool name, writes the message to stderr and hands the code back, so callers can end
// with a single return fail(...).
int fail(int code, const QString& message)
{
    std::cerr << "kolvanto_motion_export: " << message.toStdString() << std::endl;
    return code;
}

// Accepts only text that std::from_chars consumes completely. "20" passes. "20hz" stops early, so
// last != end. "" and "+5" give invalid_argument. "-5" parses but is caught by the later range
// check. Digits beyond int range give result_out_of_range.
bool parseRate(const QString& text, int& rate)
{
    const std::string digits = text.toStdString();
    const char* end = digits.data() + digits.size();
    const auto [last, error] = std::from_chars(digits.data(), end, rate);
    return error == std::errc() && last == end;
}

// Empty when the arguments make sense, otherwise what is wrong with them.
QString parseOptions(const QCoreApplication& app, Options& options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    const QCommandLineOption help({"h", "help"}, "Show this help.");
    const QCommandLineOption format({"f", "format"}, "Output format: csv, c or kvb.", "format");
    // The default value means value(rate) returns the default's text when -r is absent, so
    // parseRate always receives something to parse.
    const QCommandLineOption rate({"r", "rate"}, "Frames per second, 1..1000 (default 20).", "hz",
                                  QString::number(MotionExporter::kDefaultRateHz));
    const QCommandLineOption output({"o", "output"}, "File to write.", "file");
    const QCommandLineOption name({"n", "name"},
                                  "Name of the C arrays and macros (default: the motion file's "
                                  "name up to its first dot).",
                                  "name");
    parser.addOptions({help, format, rate, output, name});
    parser.addPositionalArgument("FILE.kmo.json", "The motion to export.");
    // parse fails on unknown options or options missing their value, and errorText says which.
    if (!parser.parse(app.arguments()))
        return parser.errorText();
    // Help is printed here and the function returns success, so main sees showHelp and exits 0
    // before any other argument is checked.
    if (parser.isSet(help)) {
        options.showHelp = true;
        std::cout << parser.helpText().toStdString() << std::endl;
        return {};
    }
    const QStringList inputs = parser.positionalArguments();
    // Both no file and several files are rejected, and the message reports how many were given.
    if (inputs.size() != 1)
        return QStringLiteral("expected one motion file, got %1").arg(inputs.size());
    options.input = inputs.front();
    // The format has no default, unlike the rate, so it must be given explicitly.
    if (!parser.isSet(format))
        return QStringLiteral("missing --format (csv, c or kvb)");
    if (!MotionExporter::parseFormat(parser.value(format).toStdString(), options.format))
        return QStringLiteral("unknown format '%1' (csv, c or kvb)").arg(parser.value(format));
    if (!parseRate(parser.value(rate), options.rateHz))
        return QStringLiteral("the rate '%1' is not a whole number").arg(parser.value(rate));
    // The range check runs only after a successful parse, so "abc" and "5000" get different
    // messages.
    if (options.rateHz < MotionExporter::kMinRateHz || options.rateHz > MotionExporter::kMaxRateHz)
        return QStringLiteral("the rate must be %1 to %2 Hz, not %3")
            .arg(MotionExporter::kMinRateHz)
            .arg(MotionExporter::kMaxRateHz)
            .arg(options.rateHz);
    // An explicitly empty value, as in -o "", is rejected the same way as a missing option.
    if (!parser.isSet(output) || parser.value(output).isEmpty())
        return QStringLiteral("missing -o FILE");
    options.output = parser.value(output);
    // The default symbol strips the folders and keeps the text before the first dot, e.g.
    // "moves/wave.kmo.json" gives "wave".
    options.symbol = parser.isSet(name)
                         ? parser.value(name).toStdString()
                         : QFileInfo(options.input).fileName().section('.', 0, 0).toStdString();
    return {};
}

// Like MotionSequence::loadFromFile, but says what is wrong with the file.
QString loadMotion(const QString& path, MotionSequence& motion)
{
    // Each failure gets its own message, checked in this order: missing path, folder, open
    // failure, read failure, invalid JSON, non-object top level.
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("%1: no such file").arg(path);
    if (info.isDir())
        return QStringLiteral("%1: is a folder, not a motion file").arg(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("%1: cannot read: %2").arg(path, file.errorString());
    const QByteArray text = file.readAll();
    // readAll can return early on a device error, so error() is checked afterwards to catch a
    // partial read.
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("%1: cannot read: %2").arg(path, file.errorString());
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return QStringLiteral("%1: not a motion file: %2 at byte %3")
            .arg(path, error.errorString())
            .arg(error.offset);
    if (!document.isObject())
        return QStringLiteral("%1: not a motion file: the top level is not a JSON object")
            .arg(path);
    // The object is handed over only after it is known to be a JSON object; fromJson returns
    // nothing here to check.
    motion.fromJson(document.object());
    return {};
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Registers the compiled-in resources so that the ":/model/..." paths below resolve; it must
    // come before UrdfLimits is initialised.
    Q_INIT_RESOURCE(motion_resources);

    Options options;
    const QString usageError = parseOptions(app, options);
    // Usage errors get a pointer to --help appended and exit with 2.
    if (!usageError.isEmpty())
        return fail(kExitUsage, usageError + QStringLiteral(" (see --help)"));
    // The help text was already printed inside parseOptions.
    if (options.showHelp)
        return 0;
    // The robot limits singleton is initialised before any motion is loaded or exported. If it
    // cannot read the embedded files, the run exits with 1.
    if (!UrdfLimits::instance()->init(":/model/kolvanto.urdf", ":/model/calibration.json"))
        return fail(kExitFailed, QStringLiteral("the compiled-in robot model could not be read"));

    MotionSequence motion;
    const QString loadError = loadMotion(options.input, motion);
    if (!loadError.isEmpty())
        return fail(kExitFailed, loadError);

    // problem() is asked before any output is written, so a motion that cannot be exported leaves
    // no file behind. Its text is reported after the input path.
    const MotionExporter exporter(motion, options.rateHz);
    const std::string problem = exporter.problem();
    if (!problem.empty())
        return fail(kExitFailed,
                    options.input + QStringLiteral(": ") + QString::fromStdString(problem));
    std::string writeError;
    // writeFile reports its reason through writeError, which is shown without further wrapping.
    if (!exporter.writeFile(options.format, options.symbol, options.output.toStdString(),
                            writeError))
        return fail(kExitFailed, QString::fromStdString(writeError));
    return 0;
}

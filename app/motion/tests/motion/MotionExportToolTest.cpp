/*
 * Runs the command-line motion export program as a child process and checks it against
 * MotionExporter used directly. For every built-in preset, format and rate, its output file must
 * equal render with the array name the test expects. Without --rate it uses 20 Hz and names the
 * arrays after the input file, and --help lists the formats. Each bad input or argument must exit
 * with 1 or 2, print a message prefixed with the program name on standard error, and leave no
 * output file.
 */
#include "ExportTestSupport.h"
#include "LibraryTestSupport.h"
#include "ModelFiles.h"

#include "motion/MotionExporter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

#include <string>

namespace {

class MotionExportTool : public ::testing::Test
{
protected:
    // The shipped model is loaded once for the whole suite, before any test runs.
    static void SetUpTestSuite() { ASSERT_TRUE(initShippedModel()); }

    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        // The write is checked with EXPECT, so the path is returned even when writing failed and
        // the test goes on.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return path;
    }

    static ToolRun exportTool(const QStringList& arguments)
    {
        return runProgram(KOLVANTO_MOTION_EXPORT_EXE, arguments);
    }

    static QByteArray read(const QString& path)
    {
        QFile file(path);
        // A missing or unreadable output reads as empty, so it fails the comparison instead of
        // stopping the test.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
};

TEST_F(MotionExportTool, WritesEveryPresetInEveryFormatAsTheStudioDoes)
{
    const std::vector<BuiltInPreset> presets = builtInPresets();
    ASSERT_EQ(presets.size(), 4u);
    const std::pair<const char*, MotionExporter::Format> formats[] = {
        {"csv", MotionExporter::Format::Csv},
        {"c", MotionExporter::Format::CHeader},
        {"kvb", MotionExporter::Format::SetPwmFrames},
    };
    // Arrays are named after the file, worked out by hand for the four presets.
    const std::map<QString, std::string> symbols = {{"walk_forward.kmo.json", "walk_forward"},
                                                    {"walk_turn_left.kmo.json", "walk_turn_left"},
                                                    {"bow.kmo.json", "bow"},
                                                    {"wave.kmo.json", "wave"}};
    for (const BuiltInPreset& preset : presets) {
        ASSERT_EQ(symbols.count(preset.fileName), 1u) << preset.fileName.toStdString();
        const QString input = write(preset.fileName, preset.bytes);
        for (const auto& [name, format] : formats) {
            for (const char* rate : {"20", "50"}) {
                SCOPED_TRACE(preset.fileName.toStdString() + " " + name + " " + rate);
                // Every run for a format writes the same output path, so each check reads the file
                // that run just wrote.
                const QString output = dir.filePath(QStringLiteral("out.") + name);
                const ToolRun run =
                    exportTool({input, "--format", name, "--rate", rate, "-o", output});
                ASSERT_TRUE(run.finished);
                EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
                EXPECT_EQ(run.err, "");
                // The rate string is turned into the same whole number the program received.
                const std::string expected = MotionExporter(preset.motion, QByteArray(rate).toInt())
                                                 .render(format, symbols.at(preset.fileName));
                EXPECT_EQ(read(output).toStdString(), expected);
            }
        }
    }
}

TEST_F(MotionExportTool, DefaultsToTheStudiosTransmitRateAndNamesArraysAfterTheFile)
{
    const BuiltInPreset preset = builtInPresets().at(0);
    const QString input = write("My Bow.v2.kmo.json", preset.bytes);
    const QString output = dir.filePath("bow.h");
    // Without --rate the output must equal a render at 20 Hz. The expected name my_bow shows the
    // array name comes from the file name up to its first dot, lowercased, with the space as an
    // underscore.
    const ToolRun run = exportTool({input, "--format", "c", "-o", output});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(read(output).toStdString(),
              MotionExporter(preset.motion, 20).render(MotionExporter::Format::CHeader, "my_bow"));

    // -f and -n are the short forms, and -n replaces the name taken from the file.
    const ToolRun named = exportTool({input, "-f", "c", "-n", "pose_table", "-o", output});
    ASSERT_EQ(named.exitCode, 0) << named.err.toStdString();
    EXPECT_TRUE(read(output).contains("static const uint16_t pose_table_frames["));
}

TEST_F(MotionExportTool, HelpNamesTheFormatsAndExitsZero)
{
    const ToolRun run = exportTool({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    // The help must also document the frame-time macro the generated header provides.
    for (const char* text : {"--format", "--rate", "csv", "kvb", "_FRAME_TIME_MS(k)"})
        EXPECT_TRUE(run.out.contains(text)) << text << "\n" << run.out.toStdString();
}

TEST_F(MotionExportTool, BadInputsAndArgumentsFailWithAClearMessageAndWriteNothing)
{
    const QString valid = write("bow.kmo.json", builtInPresets().at(0).bytes);
    const QString notJson = write("broken.kmo.json", "{\"name\": \"x\", ");
    const QString array = write("array.kmo.json", "[1, 2, 3]");
    const QString empty = write("empty.kmo.json", "{}");
    const QString folder = dir.filePath("folder.kmo.json");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString unreadable = write("secret.kmo.json", "{}");
    // The skip reason is kept and checked only after the table, so the other cases still run when
    // the file stays readable.
    const QString whyReadable = LibraryFixture::makeUnreadable(unreadable);
    const QString missing = dir.filePath("missing.kmo.json");
    const QString out = dir.filePath("out.csv");

    struct Case
    {
        QStringList arguments;
        int exitCode;
        QString message;
    };
    // Exit code 1 is for a file that cannot be read or written, and 2 is for a bad command line.
    // Where a system or parser reason follows, the message stops at the colon and is compared as a
    // prefix.
    const QList<Case> cases = {
        {{missing, "-f", "csv", "-o", out}, 1, missing + ": no such file"},
        {{folder, "-f", "csv", "-o", out}, 1, folder + ": is a folder, not a motion file"},
        {{notJson, "-f", "csv", "-o", out}, 1, notJson + ": not a motion file: "},
        {{array, "-f", "csv", "-o", out},
         1,
         array + ": not a motion file: the top level is not a JSON object"},
        {{empty, "-f", "csv", "-o", out}, 1, empty + ": the motion has no keyframes"},
        {{valid, "-f", "csv", "-o", dir.filePath("no/such/folder.csv")},
         1,
         "cannot write " + dir.filePath("no/such/folder.csv") + ": "},
        {{valid, "-o", out}, 2, "missing --format (csv, c or kvb)"},
        {{valid, "-f", "xml", "-o", out}, 2, "unknown format 'xml' (csv, c or kvb)"},
        {{valid, "-f", "csv", "-r", "fast", "-o", out}, 2, "the rate 'fast' is not a whole number"},
        {{valid, "-f", "csv", "-r", "20.5", "-o", out}, 2, "the rate '20.5' is not a whole number"},
        {{valid, "-f", "csv", "-r", "0", "-o", out}, 2, "the rate must be 1 to 1000 Hz, not 0"},
        {{valid, "-f", "csv", "-r", "5000", "-o", out},
         2,
         "the rate must be 1 to 1000 Hz, not 5000"},
        {{valid, "-f", "csv"}, 2, "missing -o FILE"},
        {{"-f", "csv", "-o", out}, 2, "expected one motion file, got 0"},
        {{valid, valid, "-f", "csv", "-o", out}, 2, "expected one motion file, got 2"},
        {{valid, "-f", "csv", "-o", out, "--loud"}, 2, "Unknown option 'loud'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ToolRun run = exportTool(c.arguments);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.err.startsWith("kolvanto_motion_export: " + c.message.toUtf8()))
            << run.err.toStdString();
        // out is shared by every case, so any stray write shows up here.
        EXPECT_FALSE(QFile::exists(out));
    }

    // GTEST_SKIP returns from the test, so it stands after the table to keep the results of those
    // cases.
    if (!whyReadable.isEmpty())
        GTEST_SKIP() << "unreadable file case: " << whyReadable.toStdString();
    const ToolRun run = exportTool({unreadable, "-f", "csv", "-o", out});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(
        run.err.startsWith("kolvanto_motion_export: " + unreadable.toUtf8() + ": cannot read: "))
        << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(out));
}

} // namespace

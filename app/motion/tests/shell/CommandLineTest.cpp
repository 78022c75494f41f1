/*
 * Runs the studio executable and a message-handler probe as child processes in a headless
 * environment, then compares exit code, stdout and stderr byte for byte. The fixture gives each
 * test a fresh working directory with an empty motions folder. runStudio starts the studio there,
 * and writtenMotions counts the files a run left behind. The handler cases pin down which messages
 * reach stderr, when the display banner follows the fatal line, and which exit code results.
 */
#include "ProcessRunner.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

// Expected verbatim, including the closing blank line, at the very end of stderr whenever a
// display problem was seen. Any change to the program's text must be copied here.
const QByteArray kBanner =
    "=================================================================\n"
    "Kolvanto Motion Studio requires a functioning graphical display.\n"
    "Failed to connect to the display server.\n\n"
    "Suggestions:\n"
    "  1. If running over SSH, ensure an X11 server is running locally\n"
    "     (e.g., XQuartz on macOS, VcXsrv/MobaXterm on Windows) and\n"
    "     reconnect with trusted X11 forwarding: 'ssh -Y <host>'.\n"
    "  2. For headless CLI operations, use:\n"
    "     ./kolvanto_motion --help\n"
    "     ./kolvanto_motion --generate-presets\n"
    "  3. If on Windows, compile and run natively with MSVC:\n"
    "     cmake --preset windows-msvc && cmake --build --preset windows-msvc\n"
    "=================================================================\n"
    "\n";

// Expected framing of a fatal message. For "boom" it gives "\nkolvanto_motion: fatal error:
// boom\n\n".
QByteArray fatalLine(const QByteArray& message)
{
    return "\nkolvanto_motion: fatal error: " + message + "\n\n";
}

class CommandLine : public ::testing::Test
{
protected:
    // An ASSERT failure here skips the test body. The motions folder must exist before a run,
    // because writtenMotions counts its files.
    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(runtime.isValid());
        ASSERT_TRUE(QDir(work.path()).mkdir("motions"));
    }

    ProcessResult runStudio(const QStringList& arguments,
                            const QProcessEnvironment& extra = QProcessEnvironment())
    {
        // Keys in extra replace headless entries of the same name, as QT_QPA_PLATFORM does in the
        // missing-plugin test.
        QProcessEnvironment env = headlessEnvironment(runtime.path());
        for (const QString& key : extra.keys()) {
            env.insert(key, extra.value(key));
        }
        return runProcess(KOLVANTO_MOTION_EXE, arguments, work.path(), env);
    }

    QStringList writtenMotions() const
    {
        return QDir(work.filePath("motions")).entryList(QDir::Files);
    }

    // work is the child's working directory and runtime is handed to headlessEnvironment. Both are
    // removed when the fixture is destroyed.
    QTemporaryDir work;
    QTemporaryDir runtime;
};

TEST_F(CommandLine, HelpPrintsUsageWithoutDisplayAndWinsOverPresets)
{
    const QByteArray program = KOLVANTO_MOTION_EXE;
    const QByteArray usage = "Usage: " + program +
                             " [OPTIONS]\n\n"
                             "Kolvanto Motion & Gait Studio\n\n"
                             "Options:\n"
                             "  --generate-presets   Regenerate all built-in motion files "
                             "(.kmo.json);\n"
                             "                       exits 1 when one cannot be written\n"
                             "  --help, -h           Show this help message\n"
                             "\n";
    // A help option wins wherever it stands. "--unknown" and "--HELP" are ignored while "-h" still
    // matches.
    const std::vector<QStringList> cases{
        {"--help"},
        {"-h"},
        {"-h", "--generate-presets"},
        {"--generate-presets", "--help"},
        {"--unknown", "-h", "--HELP"},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const ProcessResult result = runStudio(arguments);
        EXPECT_FALSE(result.crashed);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, usage);
        EXPECT_EQ(result.err, QByteArray());
        // The help cases must write no motion files, even when --generate-presets is also given.
        EXPECT_TRUE(writtenMotions().isEmpty());
    }
}

TEST_F(CommandLine, OptionsAreMatchedWholeAndCaseSensitively)
{
    // In each case the help option is altered by case, a suffix or a trailing space, so it does
    // not match and the presets run, writing 4 files with nothing on stdout.
    const std::vector<QStringList> cases{
        {"--HELP", "--generate-presets"},
        {"--help=1", "--generate-presets"},
        {"-H", "--generate-presets"},
        {"--generate-presets", "--help "},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        // The folder is recreated for each case, so the count reflects only this run.
        ASSERT_TRUE(QDir(work.filePath("motions")).removeRecursively());
        ASSERT_TRUE(QDir(work.path()).mkdir("motions"));
        const ProcessResult result = runStudio(arguments);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, QByteArray());
        EXPECT_EQ(writtenMotions().size(), 4);
    }
    // With the option in other letter case, the test requires exit code 1 and a fatal-error line
    // on stderr.
    const ProcessResult oddCase = runStudio({"--Generate-Presets"});
    EXPECT_EQ(oddCase.exitCode, 1);
    EXPECT_TRUE(oddCase.err.contains("kolvanto_motion: fatal error: "));
}

TEST_F(CommandLine, MissingPlatformPluginEndsWithTheDisplayBanner)
{
    QProcessEnvironment platform;
    platform.insert("QT_QPA_PLATFORM", "nonexistent");
    const ProcessResult result = runStudio({}, platform);
    EXPECT_FALSE(result.crashed);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains("\nkolvanto_motion: fatal error: "));
    // The fatal line's trailing blank line is followed directly by the banner, which must end
    // stderr.
    EXPECT_TRUE(result.err.endsWith("\n\n" + kBanner)) << result.err.toStdString();
    EXPECT_EQ(result.out, QByteArray());
}

// Each message is passed to the probe as one argument, written as kind, a colon, then text. err is
// the exact stderr expected.
struct HandlerCase
{
    const char* what;
    QStringList messages;
    int exitCode;
    QByteArray err;
};

TEST(MessageHandler, ReportsFatalMessagesAndExplainsMissingDisplays)
{
    // As traced by these cases, warning, critical and thread messages are echoed as a line, while
    // debug and info are dropped. The banner follows the fatal line when the fatal text, or an
    // echoed message before it, mentions display, platform or xcb in any letter case. With no
    // fatal message the exit code is 0. For example, a display warning followed by "fatal:boom"
    // gives "cannot open display :1\n", then the fatal line, then the banner.
    const std::vector<HandlerCase> cases{
        {"unrelated fatal", {"fatal:disk on fire"}, 1, fatalLine("disk on fire")},
        {"fatal naming the platform plugin",
         {"fatal:no Platform Plugin could be initialized"},
         1,
         fatalLine("no Platform Plugin could be initialized") + kBanner},
        {"fatal that cannot reach the display",
         {"fatal:Could not connect to display :0"},
         1,
         fatalLine("Could not connect to display :0") + kBanner},
        {"earlier display warning",
         {"warning:cannot open display :1", "fatal:boom"},
         1,
         "cannot open display :1\n" + fatalLine("boom") + kBanner},
        {"platform in capitals, critical",
         {"critical:PLATFORM unavailable", "fatal:boom"},
         1,
         "PLATFORM unavailable\n" + fatalLine("boom") + kBanner},
        {"xcb warning from another thread",
         {"thread:qt.qpa.XCB: lost", "fatal:boom"},
         1,
         "qt.qpa.XCB: lost\n" + fatalLine("boom") + kBanner},
        {"unrelated warning",
         {"warning:low battery", "fatal:boom"},
         1,
         "low battery\n" + fatalLine("boom")},
        {"debug and info are dropped and never remembered",
         {"debug:display gone", "info:platform gone", "fatal:boom"},
         1,
         fatalLine("boom")},
        {"no fatal message", {"debug:a", "info:b", "warning:c", "critical:d"}, 0, "c\nd\n"},
        {"utf-8 text", {"warning:Gr\xc3\xbc\xc3\x9f"}, 0, "Gr\xc3\xbc\xc3\x9f\n"},
    };
    QTemporaryDir runtime;
    for (const HandlerCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessResult result =
            runProcess(MESSAGE_HANDLER_PROBE_EXE, c.messages, runtime.path(),
                       headlessEnvironment(runtime.path()));
        EXPECT_FALSE(result.crashed);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, QByteArray());
    }
}

} // namespace

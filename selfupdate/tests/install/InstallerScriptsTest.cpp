/*
 * Tests the helpers that build installer command lines and trampoline scripts. Windows-style
 * quoting and command formatting are checked against expected strings, and the cmd scripts are
 * compared byte for byte with CRLF text assembled from a shared wait prologue plus a tail for each
 * case. The sh scripts are not only compared but run through /bin/sh, with paths full of quotes,
 * command substitutions and backticks that must stay plain data. Other sh tests check that the
 * wait ends for a reaped, zombie or reused process id and that the copy keeps the target's mode.
 * Children are created with fork and reaped before each test ends.
 */
#include "InstallerScripts.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace selfupdate::detail;

namespace {

std::string crlfLines(const std::vector<std::string>& lines)
{
    std::string text;
    // Every line, the last included, ends in CRLF, so an expected script always ends with "\r\n".
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// The prologue shared by both cmd scripts: while tasklist still finds pid 4242, the script sleeps
// one second and checks again. 4242 matches the pid passed in both cmd tests.
const std::vector<std::string> kWaitLines = {
    "@echo off",
    "setlocal",
    ":wait_loop",
    "tasklist /fi \"pid eq 4242\" 2>nul | find \"4242\" >nul",
    "if \"%ERRORLEVEL%\"==\"0\" (",
    "    timeout /t 1 /nobreak >nul 2>&1",
    "    goto wait_loop",
    ")",
};

std::vector<std::string> withWaitLines(const std::vector<std::string>& tail)
{
    std::vector<std::string> lines = kWaitLines;
    lines.insert(lines.end(), tail.begin(), tail.end());
    return lines;
}

// Runs a command through the real sh and returns what it printed.
std::string runShell(const std::string& command)
{
    // popen runs the command through sh -c. The exit status is ignored; if popen fails, a
    // placeholder text is returned so the comparison fails and shows it.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "<popen failed>";
    std::string output;
    std::array<char, 256> buffer{};
    for (std::size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        output.append(buffer.data(), n);
    pclose(pipe);
    return output;
}

TEST(QuoteArg, QuotesOnlyWhatNeedsIt)
{
    // Quoting is added only for an empty value or one containing whitespace (space, tab, newline
    // or vertical tab) or a double quote. An embedded quote becomes \", and "C:\dir\" without
    // blanks is left untouched.
    const struct
    {
        std::string argument;
        std::string expected;
    } cases[] = {
        {"", "\"\""},
        {"abc", "abc"},
        {"a b", "\"a b\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"x\"y", "\"x\\\"y\""},
        {"C:\\dir\\", "C:\\dir\\"},
        {"tab\there", "\"tab\there\""},
        {"line\nfeed", "\"line\nfeed\""},
        {"v\vt", "\"v\vt\""},
        {"C:\\My Dir\\", "\"C:\\My Dir\\\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quoteArg(c.argument), c.expected) << c.argument;
}

TEST(FormatCommand, QuotesProgramAndEachArgument)
{
    // The program is quoted by the same rules as its arguments, and an empty argument still
    // appears as "".
    const struct
    {
        std::string program;
        std::vector<std::string> arguments;
        std::string expected;
    } cases[] = {
        {"C:\\Program Files\\App\\app.exe",
         {"--updated", "x y"},
         "\"C:\\Program Files\\App\\app.exe\" --updated \"x y\""},
        {"app.exe", {}, "app.exe"},
        {"app.exe", {""}, "app.exe \"\""},
        {"/opt/app/bin/app", {"a\"b"}, "/opt/app/bin/app \"a\\\"b\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatCommand(c.program, c.arguments), c.expected);
}

TEST(FormatTrampolineCommand, WrapsScriptInCmd)
{
    EXPECT_EQ(formatTrampolineCommand("C:\\T\\selfupdate_trampoline.cmd"),
              "cmd.exe /c \"C:\\T\\selfupdate_trampoline.cmd\"");
}

TEST(CmdScripts, CopyScriptMatchesByteForByte)
{
    // With an empty relaunch command the if block stays empty and no start line is written; the
    // copy and the self-delete lines are the same in both cases.
    const struct
    {
        std::string relaunch;
        std::vector<std::string> tail;
    } cases[] = {
        {"\"C:\\Program Files\\App\\app.exe\" --updated",
         {"copy /y \"C:\\T\\app.exe\" \"C:\\Program Files\\App\\app.exe\" >nul",
          "if %ERRORLEVEL% EQU 0 (", "    start \"\" \"C:\\Program Files\\App\\app.exe\" --updated",
          ")", "del \"%~f0\""}},
        {"",
         {"copy /y \"C:\\T\\app.exe\" \"C:\\Program Files\\App\\app.exe\" >nul",
          "if %ERRORLEVEL% EQU 0 (", ")", "del \"%~f0\""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(copyTrampolineCmd(4242, "C:\\T\\app.exe", "C:\\Program Files\\App\\app.exe",
                                    c.relaunch),
                  crlfLines(withWaitLines(c.tail)));
    }
}

TEST(CmdScripts, InstallerScriptMatchesByteForByte)
{
    // Installer arguments are appended unquoted after the quoted setup path, which runs with
    // /WAIT. The relaunch text is also inserted exactly as given.
    const struct
    {
        std::string args;
        std::string relaunch;
        std::vector<std::string> tail;
    } cases[] = {
        {"/S /D=C:\\App",
         "C:\\App\\app.exe",
         {"start \"\" /WAIT \"C:\\T\\setup.exe\" /S /D=C:\\App", "if %ERRORLEVEL% EQU 0 (",
          "    start \"\" C:\\App\\app.exe", ")", "del \"%~f0\""}},
        {"",
         "",
         {"start \"\" /WAIT \"C:\\T\\setup.exe\"", "if %ERRORLEVEL% EQU 0 (", ")", "del \"%~f0\""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(installerTrampolineCmd(4242, "C:\\T\\setup.exe", c.args, c.relaunch),
                  crlfLines(withWaitLines(c.tail)));
    }
}

TEST(ShellQuote, SurvivesTheRealShellUnchanged)
{
    // Each text is run through printf '%s' in a real shell and must come back unchanged. "-n" and
    // "*" are included because unquoted they would be taken as an option or expanded as a glob.
    const std::string hostile[] = {
        "",           "plain",
        "with space", "it's",
        "''",         "$(touch /tmp/selfupdate_injected)",
        "`id`",       "a;b&&c|d",
        "new\nline",  "\"double\" $HOME \\back\\",
        "-n",         "*",
    };
    for (const std::string& text : hostile)
        EXPECT_EQ(runShell("printf '%s' " + shellQuote(text)), text) << text;
}

TEST(SplitArguments, SplitsOnBlanksLikeTheCommandInterpreter)
{
    // Spaces and tabs separate words and runs of them collapse; an empty text gives no words, and
    // "$(reboot)" stays a single word with nothing expanded.
    const struct
    {
        std::string text;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"/S /D=C:\\App", {"/S", "/D=C:\\App"}},
        {"  --quiet\t--dir=/opt/app  ", {"--quiet", "--dir=/opt/app"}},
        {"$(reboot)", {"$(reboot)"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitArguments(c.text), c.words) << c.text;
}

TEST(ShellScripts, EndWithTheSelfDeletionOfTheQuotedScript)
{
    const std::string script = "/tmp/it's here/selfupdate_trampoline.sh";
    // The apostrophe in the script path is written as '\'' inside single quotes, and rm's "--"
    // keeps a path starting with '-' from being read as an option.
    const std::string tail = "fi\nrm -f -- '/tmp/it'\\''s here/selfupdate_trampoline.sh'\n";
    for (const std::string& text : {copyTrampolineSh(7, "/s", "/t", {}, script),
                                    installerTrampolineSh(7, "/s", {"a"}, {"/t", "x"}, script)}) {
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
        // The script must start with the shebang followed by the awaited pid in single quotes.
        EXPECT_EQ(text.rfind("#!/bin/sh\npid='7'\n", 0), 0u);
    }
}

} // namespace

namespace {

// A process id that no longer exists: a child that has ended and been reaped.
std::uint64_t finishedProcessId()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    // Once reaped, the id names no process, so a script that waits for it should go on at once.
    waitpid(child, nullptr, 0);
    return static_cast<std::uint64_t>(child);
}

TEST(ShellScripts, HostilePathsAreOnlyEverData)
{
    selfupdate::test::TempDir dir;
    const std::string injected = dir.file("injected");
    // If any part of this name were expanded by the shell, the "injected" file would be created.
    const std::string nasty = "a b'c\"$(touch " + injected + ")`touch " + injected + "`;x";
    const std::string staged = dir.file("staged " + nasty);
    const std::string target = dir.file("target " + nasty);
    const std::string script = dir.file("script " + nasty + ".sh");
    selfupdate::test::writeFile(staged, "new build");
    selfupdate::test::writeFile(target, "old build");
    selfupdate::test::writeFile(script,
                                copyTrampolineSh(finishedProcessId(), staged, target, {}, script));

    // std::system returns 0 only when sh ran and exited with status 0.
    ASSERT_EQ(std::system(("/bin/sh " + shellQuote(script)).c_str()), 0);

    EXPECT_EQ(selfupdate::test::readFile(target), "new build");
    EXPECT_FALSE(std::filesystem::exists(injected));
    // The script removes its own file even though that name is full of shell metacharacters.
    EXPECT_FALSE(std::filesystem::exists(script));
}

// Runs a copy script to its end, bounded so that a script that waits for ever fails the
// test instead of hanging it.
int runCopyScript(const AwaitedProcess& awaited, const std::string& staged,
                  const std::string& target, const std::string& script)
{
    selfupdate::test::writeFile(script, copyTrampolineSh(awaited, staged, target, {}, script));
    // timeout kills a script that is still waiting after 30 seconds, and the resulting non-zero
    // status fails the EXPECT.
    return std::system(("timeout 30 /bin/sh " + shellQuote(script)).c_str());
}

std::string startTimeOf(pid_t pid)
{
    const std::string stat = selfupdate::test::readFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name in parentheses may itself contain spaces, so parsing starts after the last
    // ')'. The +2 skips ") ", making the first field read here field 3; the loop stops on field
    // 22, the start time in clock ticks since boot.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        fields >> field;
    return field;
}

// A program that has ended but was not yet reaped by its parent, and a live process that
// merely inherited the program's id, are both no reason to wait.
TEST(ShellScripts, TheWaitEndsForAZombieAndForAReusedProcessId)
{
    selfupdate::test::TempDir dir;
    const std::string staged = dir.file("staged");
    const std::string target = dir.file("target");
    selfupdate::test::writeFile(staged, "new build");

    // The child exits but is not reaped until the end, so it stays a zombie for the test.
    const pid_t zombie = fork();
    if (zombie == 0)
        _exit(0);
    const pid_t sleeper = fork();
    if (sleeper == 0) {
        execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The zombie has exited once it is marked so; nothing to wait for but that mark.
    for (int i = 0;
         i < 1000 &&
         selfupdate::test::readFile("/proc/" + std::to_string(zombie) + "/stat").find(") Z ") ==
             std::string::npos;
         ++i)
        usleep(1000);

    // The zombie case passes its real start time. The sleeper case passes "1", a start time the
    // sleeper does not have, so the live id must be taken as another process and not waited for.
    const struct
    {
        const char* name;
        AwaitedProcess awaited;
    } cases[] = {
        {"zombie", AwaitedProcess(static_cast<std::uint64_t>(zombie), startTimeOf(zombie))},
        {"reused id", AwaitedProcess(static_cast<std::uint64_t>(sleeper), "1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        selfupdate::test::writeFile(target, "old build");
        EXPECT_EQ(runCopyScript(c.awaited, staged, target, dir.file("script.sh")), 0);
        EXPECT_EQ(selfupdate::test::readFile(target), "new build");
    }
    // Cleanup: the sleeper is killed and both children are reaped so that none outlives the test.
    kill(sleeper, SIGKILL);
    waitpid(sleeper, nullptr, 0);
    waitpid(zombie, nullptr, 0);
}

// The copy changes the program's content, not who may run or change it.
TEST(ShellScripts, TheCopyKeepsTheTargetsMode)
{
    selfupdate::test::TempDir dir;
    const std::string staged = dir.file("staged");
    const std::string target = dir.file("target");
    selfupdate::test::writeFile(staged, "new build");
    selfupdate::test::writeFile(target, "old build");
    // The staged file is 0600 and the target 0750. A result of 0750 shows the content was copied
    // into the existing file rather than the staged file being renamed over it.
    std::filesystem::permissions(staged, std::filesystem::perms(0600));
    std::filesystem::permissions(target, std::filesystem::perms(0750));
    EXPECT_EQ(runCopyScript(finishedProcessId(), staged, target, dir.file("script.sh")), 0);
    EXPECT_EQ(selfupdate::test::readFile(target), "new build");
    EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0750));
}

} // namespace

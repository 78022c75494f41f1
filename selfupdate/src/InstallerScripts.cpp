/*
 * Builds the text of the trampoline scripts that finish an update after the running program has
 * exited: a cmd.exe batch for Windows and a POSIX sh script. Each script is a wait loop that polls
 * until the given process is gone, then one install step, then a tail. The install step either
 * copies the staged file over the target or runs the staged installer. The tail relaunches only if
 * that step succeeded and then removes the script itself. quoteArg, formatCommand and shellQuote
 * turn paths and arguments into command text, and splitArguments breaks an argument string into
 * words for the sh variant.
 */
#include "InstallerScripts.h"

#include <sstream>

namespace selfupdate::detail {

namespace {

std::string cmdLine(const std::string& text)
{
    // Every cmd line ends in CRLF, as the header promises for the cmd.exe scripts.
    return text + "\r\n";
}

std::string cmdWaitLoop(std::uint64_t processId)
{
    const std::string pid = std::to_string(processId);
    // tasklist prints a row for the id while that process exists, and find sets ERRORLEVEL to 0
    // when the id appears. So the loop sleeps one second and polls again until the row is gone.
    return cmdLine("@echo off") + cmdLine("setlocal") + cmdLine(":wait_loop") +
           cmdLine("tasklist /fi \"pid eq " + pid + "\" 2>nul | find \"" + pid + "\" >nul") +
           cmdLine("if \"%ERRORLEVEL%\"==\"0\" (") +
           cmdLine("    timeout /t 1 /nobreak >nul 2>&1") + cmdLine("    goto wait_loop") +
           cmdLine(")");
}

std::string cmdTail(const std::string& relaunchCommand)
{
    // ERRORLEVEL here is the one left by the install step placed just before this tail, so the
    // relaunch runs only when that step returned 0. The script deletes itself either way, since
    // %~f0 is its own full path.
    std::string text = cmdLine("if %ERRORLEVEL% EQU 0 (");
    if (!relaunchCommand.empty())
        text += cmdLine("    start \"\" " + relaunchCommand);
    return text + cmdLine(")") + cmdLine("del \"%~f0\"");
}

std::string shellWords(const std::vector<std::string>& words)
{
    std::string text;
    // Words are joined by single spaces, each single-quoted, so {"a b", "c"} becomes 'a b' 'c'.
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + shellQuote(word);
    return text;
}

// Polls like the cmd loop, once a second while the process exists. A zombie has ended
// already, and a process with another start time only inherited the id.
std::string shellWaitLoop(const AwaitedProcess& process)
{
    return "#!/bin/sh\n"
           "pid=" +
           shellQuote(std::to_string(process.id)) +
           "\n"
           "started=" +
           shellQuote(process.startTime) +
           "\n"
           "while stat=$(cat \"/proc/$pid/stat\" 2>/dev/null); do\n"
           "    set -- ${stat##*) }\n"
           "    [ \"$1\" = Z ] && break\n"
           "    [ -n \"$started\" ] && [ \"${20}\" != \"$started\" ] && break\n"
           "    sleep 1\n"
           "done\n";
}

std::string shellTail(const std::vector<std::string>& relaunch, const std::string& scriptPath)
{
    std::string text;
    if (!relaunch.empty())
        text += "    " + shellWords(relaunch) + " </dev/null >/dev/null 2>&1 &\n";
    else
        text += "    :\n";
    return text + "fi\nrm -f -- " + shellQuote(scriptPath) + "\n";
}

} // namespace

std::string quoteArg(const std::string& argument)
{
    if (argument.empty())
        return "\"\"";
    // Arguments without blank, tab, newline, vertical tab or double quote go out unquoted. Others
    // are wrapped in quotes with each inner quote escaped by a backslash, so say hi becomes "say
    // hi".
    if (argument.find_first_of(" \t\n\v\"") == std::string::npos)
        return argument;
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string formatCommand(const std::string& program, const std::vector<std::string>& arguments)
{
    std::string command = quoteArg(program);
    for (const std::string& argument : arguments)
        command += " " + quoteArg(argument);
    return command;
}

std::string formatTrampolineCommand(const std::string& scriptPath)
{
    return "cmd.exe /c \"" + scriptPath + "\"";
}

std::string copyTrampolineCmd(std::uint64_t processId, const std::string& stagedPath,
                              const std::string& targetPath, const std::string& relaunchCommand)
{
    // The copy command's own ERRORLEVEL is what cmdTail tests before relaunching.
    return cmdWaitLoop(processId) +
           cmdLine("copy /y \"" + stagedPath + "\" \"" + targetPath + "\" >nul") +
           cmdTail(relaunchCommand);
}

std::string installerTrampolineCmd(std::uint64_t processId, const std::string& stagedPath,
                                   const std::string& installerArgs,
                                   const std::string& relaunchCommand)
{
    // start /WAIT blocks until the installer exits. The empty "" is the window title that start
    // expects before a quoted program path. installerArgs is appended exactly as given.
    std::string start = "start \"\" /WAIT \"" + stagedPath + "\"";
    if (!installerArgs.empty())
        start += " " + installerArgs;
    return cmdWaitLoop(processId) + cmdLine(start) + cmdTail(relaunchCommand);
}

std::string shellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        // A single quote cannot appear inside single quotes in sh, so the quote is closed, an
        // escaped quote is added and the quote is reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::vector<std::string> splitArguments(const std::string& text)
{
    std::istringstream stream(text);
    std::vector<std::string> words;
    // operator>> skips any run of whitespace, so "/S  /D=x" gives two words and no empty ones.
    // Quote characters in the text are kept as they are and do not group words.
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

std::string formatShellTrampolineCommand(const std::string& scriptPath)
{
    return "/bin/sh " + shellQuote(scriptPath);
}

std::string copyTrampolineSh(const AwaitedProcess& process, const std::string& stagedPath,
                             const std::string& targetPath,
                             const std::vector<std::string>& relaunch,
                             const std::string& scriptPath)
{
    const std::string target = shellQuote(targetPath);
    // The target's octal mode is read before cp, with 755 as the fallback when stat fails, for
    // example when there is no target yet. chmod restores that mode after the copy, and the
    // relaunch runs only if both cp and chmod succeed.
    return shellWaitLoop(process) + "mode=$(stat -c %a -- " + target +
           " 2>/dev/null) || mode=755\n" + "if cp -f -- " + shellQuote(stagedPath) + " " + target +
           " && chmod \"$mode\" -- " + target + "; then\n" + shellTail(relaunch, scriptPath);
}

std::string installerTrampolineSh(const AwaitedProcess& process, const std::string& stagedPath,
                                  const std::vector<std::string>& installerArgs,
                                  const std::vector<std::string>& relaunch,
                                  const std::string& scriptPath)
{
    // The staged program is the first word, so the if runs it directly and branches on its exit
    // status.
    std::vector<std::string> command{stagedPath};
    command.insert(command.end(), installerArgs.begin(), installerArgs.end());
    return shellWaitLoop(process) + "if " + shellWords(command) + "; then\n" +
           shellTail(relaunch, scriptPath);
}

} // namespace selfupdate::detail

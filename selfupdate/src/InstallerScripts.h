#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Command lines and trampoline script texts of the installer. Pure text functions, kept
// out of the installer class so that every byte of them can be checked on any system.
namespace selfupdate::detail {

// Windows command-line quoting of one argument.
std::string quoteArg(const std::string& argument);
std::string formatCommand(const std::string& program, const std::vector<std::string>& arguments);
// cmd.exe /c "<script>"
std::string formatTrampolineCommand(const std::string& scriptPath);

// cmd.exe scripts, CRLF line ends. An empty relaunchCommand leaves the relaunch line out.
std::string copyTrampolineCmd(std::uint64_t processId, const std::string& stagedPath,
                              const std::string& targetPath, const std::string& relaunchCommand);
std::string installerTrampolineCmd(std::uint64_t processId, const std::string& stagedPath,
                                   const std::string& installerArgs,
                                   const std::string& relaunchCommand);

// The process a trampoline waits for. The start time (field 22 of /proc/<pid>/stat, empty
// when unknown) tells it apart from a later process that was given the same id.
struct AwaitedProcess
{
    AwaitedProcess(std::uint64_t id_, std::string startTime_ = {})
        : id(id_), startTime(std::move(startTime_))
    {}
    std::uint64_t id;
    std::string startTime;
};

// POSIX sh counterparts. Every outside value is single-quoted, so no path or argument
// can change what the script does. An empty relaunch vector leaves the relaunch out.
std::string shellQuote(const std::string& text);
// Splits on blanks, as the command interpreter does for the setup program's arguments.
std::vector<std::string> splitArguments(const std::string& text);
std::string formatShellTrampolineCommand(const std::string& scriptPath);
// The copy keeps the mode the target had.
std::string copyTrampolineSh(const AwaitedProcess& process, const std::string& stagedPath,
                             const std::string& targetPath,
                             const std::vector<std::string>& relaunch,
                             const std::string& scriptPath);
std::string installerTrampolineSh(const AwaitedProcess& process, const std::string& stagedPath,
                                  const std::vector<std::string>& installerArgs,
                                  const std::vector<std::string>& relaunch,
                                  const std::string& scriptPath);

} // namespace selfupdate::detail

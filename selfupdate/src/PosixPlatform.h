#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The operating-system side of version detection and installation.
namespace selfupdate::platform {

// UTF-8 path of the running executable; empty when it cannot be determined.
std::string currentExecutablePath();
std::uint64_t currentProcessId();
// Field 22 of /proc/<pid>/stat (clock ticks after boot): with the id it names one process,
// even after the id has been handed to another. Empty when the process is unknown.
std::string processStartTime(std::uint64_t processId);
// Creates a folder that only this user can use, or checks that an existing one is such a
// real folder (not a link).
bool makePrivateDirectory(const std::string& path);

// Writes a script file afresh (an existing file or link of that name is replaced, never
// followed), readable and executable by the owner only.
bool writeScript(const std::string& path, const std::string& text);

// Starts program with arguments in a session of its own, with standard input and
// output on /dev/null and no other inherited descriptors. Never waits for it.
// True when the program was executed.
bool spawnDetached(const std::string& program, const std::vector<std::string>& arguments);

} // namespace selfupdate::platform

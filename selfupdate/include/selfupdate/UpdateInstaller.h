#pragma once

#include "selfupdate/UpdateManifest.h"

#include <cstdint>
#include <string>
#include <vector>

namespace selfupdate {

namespace detail {
struct AwaitedProcess;
}

struct InstallOptions
{
    // Second choice for the program's executable path.
    std::string currentExecutablePath;
    // First choice for the program's executable path.
    std::string targetExecutablePath;
    // Arguments for a setup program; empty means the manifest's installerArgs.
    std::string installerArgs;
    std::vector<std::string> relaunchArgs;
    bool relaunchAfterInstall = false;
    // Run a setup program through a trampoline script that waits for this process.
    bool useTrampoline = false;
    // Prepare scripts, command lines and the binary copy's file work, start nothing.
    bool dryRun = false;
};

struct InstallResult
{
    bool success = false;
    // The program must quit now so that a script, setup program or new instance can work.
    bool shouldQuit = false;
    std::string backupPath;
    std::string trampolinePath;
    std::string launchCommand;
    std::string message;
};

// Puts a verified package into effect: replaces the executable (binary copy) or starts
// a setup program, directly or through a trampoline script that waits for this process
// to end. Never waits for the work itself; the caller quits when told to.
class UpdateInstaller
{
public:
    explicit UpdateInstaller(InstallOptions options);

    const InstallOptions& options() const;

    // The process the trampolines wait for; 0 (the default) means this process.
    void setAwaitedProcessId(std::uint64_t processId);

    static std::string detectCurrentExecutablePath();
    // Removes "<path>.old" left by an earlier binary copy; false only when it exists
    // and cannot be removed. An empty path means the running executable.
    static bool cleanupStaleBackup(const std::string& executablePath);

    // Empty when this user can replace the program; otherwise why not and what to do.
    std::string installLocationProblem() const;

    InstallResult executeUpdate(const UpdateManifest& manifest,
                                const std::string& stagedPath) const;
    InstallResult executeBinaryCopy(const std::string& stagedPath,
                                    const std::string& targetPath) const;
    InstallResult executeSetupInstaller(const UpdateManifest& manifest,
                                        const std::string& stagedPath) const;

private:
    std::string programPath(const std::string& explicitTarget) const;
    std::uint64_t awaitedProcessId() const;
    detail::AwaitedProcess awaitedProcess() const;
    InstallResult copyThroughTrampoline(const std::string& stagedPath,
                                        const std::string& target) const;
    InstallResult launchSetupDirectly(const std::string& stagedPath,
                                      const std::string& argText) const;
    InstallResult launchSetupThroughTrampoline(const std::string& stagedPath,
                                               const std::string& argText) const;
    std::vector<std::string> relaunchCommand(const std::string& program) const;

    InstallOptions options_;
    std::uint64_t awaitedProcessId_ = 0;
};

} // namespace selfupdate

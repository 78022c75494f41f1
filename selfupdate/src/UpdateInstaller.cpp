/*
 * Replaces the running program with a staged update, either by copying a staged binary over the
 * program file or by launching a staged setup installer. executeUpdate picks the path from the
 * manifest's install type, and each path first checks the staged file and the install location.
 * When the program cannot be moved aside, or a trampoline is configured, a shell script is written
 * beside the package and run detached; the script waits for the awaited process and, when relaunch
 * is enabled, restarts the program. Every path returns an InstallResult carrying success, a
 * message, the formatted launch command and whether the caller should quit. Dry run skips spawning
 * processes, but files may still be moved and scripts written.
 */
#include "selfupdate/UpdateInstaller.h"

#include "selfupdate/InstallLocation.h"

#include "InstallerScripts.h"
#include "PosixPlatform.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace selfupdate {

namespace {

// The two names differ so the copy trampoline and the installer trampoline get distinct paths in
// the shared scripts folder.
const char* const kCopyScriptName = "selfupdate_copy_trampoline.sh";
const char* const kInstallerScriptName = "selfupdate_trampoline.sh";

// An empty path is rejected up front; any filesystem error counts as not a regular file.
bool isRegularFile(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(fs::u8path(path), ec);
}

// symlink_status makes a dangling symlink count as existing; on error the returned status reports
// not existing.
bool exists(const std::string& path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(fs::u8path(path), ec));
}

// Script and program paths go into scripts and exec calls: make them absolute so a bare
// name never turns into a PATH lookup.
std::string absolutePath(const std::string& path)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs::u8path(path), ec);
    // If the path cannot be made absolute, the input comes back unchanged rather than empty.
    return ec ? path : absolute.u8string();
}

// Scripts live in a folder of their own beside the package: a package name never
// contains a slash, so no manifest can make the package and a script the same file.
// Empty when that folder cannot be made.
std::string scriptPathBeside(const std::string& stagedPath, const char* name)
{
    // A staged path with no directory part, such as "pkg.bin", has an empty parent, so the folder
    // falls back to the working directory.
    fs::path folder = fs::u8path(stagedPath).parent_path();
    if (folder.empty())
        folder = ".";
    const fs::path scripts = folder / "selfupdate-scripts";
    if (!platform::makePrivateDirectory(scripts.u8string()))
        return {};
    // E.g. staged "/tmp/up/pkg.bin" gives
    // "/tmp/up/selfupdate-scripts/selfupdate_copy_trampoline.sh", made absolute.
    return absolutePath((scripts / name).u8string());
}

// Adds owner write on top of the existing bits; errors are ignored.
void makeWritable(const std::string& path)
{
    std::error_code ec;
    fs::permissions(fs::u8path(path), fs::perms::owner_write, fs::perm_options::add, ec);
}

// rwxr-xr-x, used for setup installers and whenever the target's own mode cannot be read.
const fs::perms kExecutableMode = fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec;

// perm_options::replace sets exactly these bits instead of adding them to the current ones.
bool setMode(const std::string& path, fs::perms mode)
{
    std::error_code ec;
    fs::permissions(fs::u8path(path), mode, fs::perm_options::replace, ec);
    return !ec;
}

bool makeExecutable(const std::string& path)
{
    return setMode(path, kExecutableMode);
}

// The mode of the program being replaced, so an update changes its content only.
fs::perms modeOf(const std::string& path)
{
    std::error_code ec;
    const fs::file_status status = fs::status(fs::u8path(path), ec);
    // A missing or unreadable target falls back to kExecutableMode, so a first install still
    // produces a runnable file.
    return ec || !fs::exists(status) ? kExecutableMode : status.permissions();
}

bool moveReplacing(const std::string& from, const std::string& to)
{
    std::error_code ec;
    fs::rename(fs::u8path(from), fs::u8path(to), ec);
    return !ec;
}

bool copyExecutable(const std::string& from, const std::string& to, fs::perms mode)
{
    std::error_code ec;
    // The copy counts as done only when both the byte copy and the mode change succeed, so the
    // target ends up with the replaced program's bits.
    fs::copy_file(fs::u8path(from), fs::u8path(to), fs::copy_options::overwrite_existing, ec);
    return !ec && setMode(to, mode);
}

// Only the message is set; every other field keeps its default, so success stays false.
InstallResult failure(std::string message)
{
    InstallResult result;
    result.message = std::move(message);
    return result;
}

} // namespace

UpdateInstaller::UpdateInstaller(InstallOptions options) : options_(std::move(options)) {}

const InstallOptions& UpdateInstaller::options() const
{
    return options_;
}

void UpdateInstaller::setAwaitedProcessId(std::uint64_t processId)
{
    // Zero means no override, and awaitedProcessId then falls back to this process.
    awaitedProcessId_ = processId;
}

std::uint64_t UpdateInstaller::awaitedProcessId() const
{
    return awaitedProcessId_ != 0 ? awaitedProcessId_ : platform::currentProcessId();
}

detail::AwaitedProcess UpdateInstaller::awaitedProcess() const
{
    const std::uint64_t id = awaitedProcessId();
    // The start time is captured together with the id, and both go into the generated scripts.
    return detail::AwaitedProcess(id, platform::processStartTime(id));
}

std::string UpdateInstaller::installLocationProblem() const
{
    // Checks the same resolved program that a binary copy with no explicit target would replace.
    return InstallLocation::replaceProblem(programPath(""));
}

std::string UpdateInstaller::detectCurrentExecutablePath()
{
    return platform::currentExecutablePath();
}

bool UpdateInstaller::cleanupStaleBackup(const std::string& executablePath)
{
    // An empty argument means the running program's own path; if that cannot be found either,
    // there is nothing to clean up and the call reports success.
    const std::string path =
        executablePath.empty() ? detectCurrentExecutablePath() : executablePath;
    if (path.empty())
        return true;
    const std::string backup = path + ".old";
    std::error_code ec;
    // symlink_status means a backup that is itself a symlink is removed, not followed.
    const fs::file_status status = fs::symlink_status(fs::u8path(backup), ec);
    if (ec || !fs::exists(status))
        return true;
    makeWritable(backup);
    // remove returns false both when nothing was removed and on error, so ec is checked as well.
    return fs::remove(fs::u8path(backup), ec) && !ec;
}

std::string UpdateInstaller::programPath(const std::string& explicitTarget) const
{
    // The first non-empty candidate wins, so an explicit target overrides both configured paths.
    for (const std::string* candidate :
         {&explicitTarget, &options_.targetExecutablePath, &options_.currentExecutablePath}) {
        if (!candidate->empty())
            return *candidate;
    }
    return detectCurrentExecutablePath();
}

std::vector<std::string> UpdateInstaller::relaunchCommand(const std::string& program) const
{
    // An empty command means the generated script gets no relaunch step.
    if (!options_.relaunchAfterInstall || program.empty())
        return {};
    std::vector<std::string> command{absolutePath(program)};
    command.insert(command.end(), options_.relaunchArgs.begin(), options_.relaunchArgs.end());
    return command;
}

InstallResult UpdateInstaller::executeUpdate(const UpdateManifest& manifest,
                                             const std::string& stagedPath) const
{
    if (manifest.installType == UpdateManifest::InstallType::BinaryCopy)
        return executeBinaryCopy(stagedPath, "");
    return executeSetupInstaller(manifest, stagedPath);
}

InstallResult UpdateInstaller::executeBinaryCopy(const std::string& stagedPath,
                                                 const std::string& targetPath) const
{
    if (!isRegularFile(stagedPath))
        return failure("Staged binary path does not exist or is not a regular file: " + stagedPath);
    const std::string target = programPath(targetPath);
    if (target.empty())
        return failure("Cannot determine target executable path for binary copy");
    const std::string problem = InstallLocation::replaceProblem(target);
    if (!problem.empty())
        return failure(problem);

    // E.g. target "/opt/app/bin/app" is backed up to "/opt/app/bin/app.old"; an earlier backup
    // there is replaced by the rename.
    const std::string backup = target + ".old";
    // Read before the move, while the target still sits at its path.
    const fs::perms mode = modeOf(target);
    bool backedUp = false;
    if (exists(target)) {
        if (exists(backup))
            makeWritable(backup);
        // If the running program cannot be moved aside, the copy is handed to a script that
        // performs it after this process has gone.
        if (!moveReplacing(target, backup))
            return copyThroughTrampoline(stagedPath, target);
        backedUp = true;
    }

    InstallResult result;
    if (backedUp)
        result.backupPath = backup;
    // On copy failure the backup is moved back so the target path is not left empty; the result
    // stays unsuccessful but still reports the backup path.
    if (!copyExecutable(stagedPath, target, mode)) {
        if (backedUp)
            moveReplacing(backup, target);
        result.message = "Failed to copy staged binary to target executable; restored backup";
        return result;
    }
    result.success = true;
    // Without relaunch the caller is not asked to quit.
    if (!options_.relaunchAfterInstall)
        return result;
    result.shouldQuit = true;
    result.launchCommand = detail::formatCommand(target, options_.relaunchArgs);
    // In dry run the copy has still happened; only starting the new program is skipped.
    if (!options_.dryRun)
        platform::spawnDetached(absolutePath(target), options_.relaunchArgs);
    return result;
}

InstallResult UpdateInstaller::copyThroughTrampoline(const std::string& stagedPath,
                                                     const std::string& target) const
{
    // An empty script path, returned when the folder cannot be made, is caught below after the
    // text is built.
    const std::string script = scriptPathBeside(stagedPath, kCopyScriptName);
    const std::string text =
        detail::copyTrampolineSh(awaitedProcess(), absolutePath(stagedPath), absolutePath(target),
                                 relaunchCommand(target), script);
    if (script.empty() || !platform::writeScript(script, text))
        return failure("Failed to rename running executable to .old and failed to generate "
                       "trampoline");
    InstallResult result;
    result.trampolinePath = script;
    result.launchCommand = detail::formatShellTrampolineCommand(script);
    result.shouldQuit = true;
    // The script runs through /bin/sh, so it needs no execute bit of its own.
    result.success = options_.dryRun || platform::spawnDetached("/bin/sh", {script});
    if (!result.success)
        result.message = "Failed to launch binary copy trampoline script";
    return result;
}

InstallResult UpdateInstaller::executeSetupInstaller(const UpdateManifest& manifest,
                                                     const std::string& stagedPath) const
{
    if (!isRegularFile(stagedPath))
        return failure("Staged installer path does not exist or is not a regular file: " +
                       stagedPath);
    const std::string problem = installLocationProblem();
    if (!problem.empty())
        return failure(problem);
    // Configured installer arguments replace the manifest's; the two are never merged.
    const std::string argText =
        options_.installerArgs.empty() ? manifest.installerArgs : options_.installerArgs;
    if (options_.useTrampoline)
        return launchSetupThroughTrampoline(stagedPath, argText);
    return launchSetupDirectly(stagedPath, argText);
}

InstallResult UpdateInstaller::launchSetupDirectly(const std::string& stagedPath,
                                                   const std::string& argText) const
{
    std::vector<std::string> arguments;
    // The whole argument text is passed as one argument, unsplit; only the trampoline path splits
    // it.
    if (!argText.empty())
        arguments.push_back(argText);
    InstallResult result;
    result.launchCommand = detail::formatCommand(stagedPath, arguments);
    result.shouldQuit = true;
    // The staged installer is made executable just before spawning; in dry run neither step
    // happens.
    result.success =
        options_.dryRun || (makeExecutable(stagedPath) &&
                            platform::spawnDetached(absolutePath(stagedPath), arguments));
    if (!result.success)
        result.message = "Failed to launch setup installer directly";
    return result;
}

InstallResult UpdateInstaller::launchSetupThroughTrampoline(const std::string& stagedPath,
                                                            const std::string& argText) const
{
    const std::string script = scriptPathBeside(stagedPath, kInstallerScriptName);
    const std::string text = detail::installerTrampolineSh(
        awaitedProcess(), absolutePath(stagedPath), detail::splitArguments(argText),
        relaunchCommand(programPath("")), script);
    if (script.empty() || !platform::writeScript(script, text))
        return failure("Failed to generate installer trampoline script");
    InstallResult result;
    result.trampolinePath = script;
    result.launchCommand = detail::formatShellTrampolineCommand(script);
    result.shouldQuit = true;
    result.success = options_.dryRun ||
                     (makeExecutable(stagedPath) && platform::spawnDetached("/bin/sh", {script}));
    if (!result.success)
        result.message = "Failed to launch installer trampoline script";
    return result;
}

} // namespace selfupdate

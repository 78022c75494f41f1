/*
 * Exercises UpdateInstaller against real files in throwaway folders: the in-place binary copy with
 * its .old backup, the hand-over to a shell trampoline when the target cannot be moved aside, the
 * setup-program path with and without a trampoline, stale-backup cleanup and detection of the
 * running executable. Most installer calls set dryRun, and each test checks the returned
 * InstallResult fields together with the files left on disk. The last two tests run as a user who
 * cannot write the install folder, forking and dropping to another user when run as root. They
 * expect both UpdateInstaller and SelfUpdateController to refuse before anything quits.
 */
#include "selfupdate/UpdateInstaller.h"
#include "selfupdate/SelfUpdateController.h"

#include "FakeTransport.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using selfupdate::InstallOptions;
using selfupdate::InstallResult;
using selfupdate::UpdateInstaller;
using selfupdate::UpdateManifest;
using selfupdate::test::readFile;
using selfupdate::test::TempDir;
using selfupdate::test::writeFile;

namespace {

TEST(UpdateInstaller, BinaryCopyReplacesTheTargetAndKeepsABackup)
{
    const struct
    {
        const char* name;
        bool targetExists;
        bool explicitTarget;
        bool relaunch;
    } cases[] = {
        {"existing target from options", true, false, true},
        {"existing target given explicitly", true, true, true},
        {"new target, no relaunch", false, false, false},
        {"stale backup is replaced", true, false, false},
    };
    // Each case gets its own TempDir, so files from one case never reach the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string staged = dir.file("staging/app");
        const std::string target = dir.file("install/app");
        writeFile(staged, "version two");
        // The install folder is made even when no target exists, so the new-target case only lacks
        // the file.
        fs::create_directories(dir.path() / "install");
        // An installed program keeps its own mode; a new one gets rwxr-xr-x.
        if (c.targetExists) {
            writeFile(target, "version one");
            fs::permissions(target, fs::perms(0750));
        }
        // Every case starts with a read-only stale backup. With an existing target it must be
        // replaced by "version one"; with no target it is left alone and still reads "ancient".
        writeFile(target + ".old", "ancient");
        fs::permissions(target + ".old", fs::perms::owner_read);

        InstallOptions options;
        // With explicitTarget the options point at an unused file and the real target goes in as
        // the second argument, so the expectations on target show that the argument wins over the
        // options.
        options.targetExecutablePath = c.explicitTarget ? dir.file("elsewhere") : target;
        options.relaunchAfterInstall = c.relaunch;
        options.relaunchArgs = {"--updated", "x y"};
        options.dryRun = true;
        const InstallResult result =
            UpdateInstaller(options).executeBinaryCopy(staged, c.explicitTarget ? target : "");

        EXPECT_TRUE(result.success) << result.message;
        EXPECT_EQ(result.shouldQuit, c.relaunch);
        EXPECT_EQ(readFile(target), "version two");
        EXPECT_EQ(fs::status(target).permissions(), fs::perms(c.targetExists ? 0750 : 0755));
        EXPECT_EQ(result.backupPath, c.targetExists ? target + ".old" : "");
        EXPECT_EQ(readFile(target + ".old"), c.targetExists ? "version one" : "ancient");
        // Only arguments containing a space are double-quoted: {"--updated", "x y"} becomes
        // --updated "x y".
        EXPECT_EQ(result.launchCommand, c.relaunch ? target + " --updated \"x y\"" : "");
        // A copy that succeeds in place writes no trampoline script.
        EXPECT_TRUE(result.trampolinePath.empty());
    }
}

TEST(UpdateInstaller, BinaryCopyFailuresAreReported)
{
    TempDir dir;
    const std::string staged = dir.file("app.new");
    writeFile(staged, "new");
    fs::create_directories(dir.path() / "folder");
    const struct
    {
        const char* name;
        std::string staged;
        std::string target;
        std::string message;
    } cases[] = {
        {"missing package", dir.file("missing"), dir.file("app"),
         "Staged binary path does not exist or is not a regular file: " + dir.file("missing")},
        {"package is a folder", dir.file("folder"), dir.file("app"),
         "Staged binary path does not exist or is not a regular file: " + dir.file("folder")},
        {"target folder missing", staged, dir.file("nowhere/app"),
         "Failed to copy staged binary to target executable; restored backup"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallOptions options;
        options.targetExecutablePath = c.target;
        options.dryRun = true;
        const InstallResult result = UpdateInstaller(options).executeBinaryCopy(c.staged, "");
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.message, c.message);
        EXPECT_TRUE(result.backupPath.empty());
    }
}

TEST(UpdateInstaller, BinaryCopyThatCannotMoveTheTargetHandsOverToAScript)
{
    TempDir dir;
    const std::string staged = dir.file("staging/app");
    const std::string target = dir.file("install/app");
    writeFile(staged, "version two");
    writeFile(target, "version one");
    // A non-empty folder named like the backup makes the move aside fail, even for root.
    writeFile(target + ".old/keep", "x");

    InstallOptions options;
    options.targetExecutablePath = target;
    options.relaunchAfterInstall = true;
    options.dryRun = true;
    UpdateInstaller installer(options);
    // The awaited id is expected to show up in the script as pid='31337'.
    installer.setAwaitedProcessId(31337);
    const InstallResult result = installer.executeBinaryCopy(staged, "");

    // The script is placed in a selfupdate-scripts folder beside the staged binary, not beside the
    // target.
    const std::string script = dir.file("staging/selfupdate-scripts/selfupdate_copy_trampoline.sh");
    EXPECT_TRUE(result.success) << result.message;
    EXPECT_TRUE(result.shouldQuit);
    EXPECT_EQ(result.trampolinePath, script);
    EXPECT_EQ(result.launchCommand, "/bin/sh '" + script + "'");
    // The target is still the old build because the copy is left for the script to do after the
    // program quits.
    EXPECT_EQ(readFile(target), "version one");
    const std::string text = readFile(script);
    EXPECT_NE(text.find("pid='31337'"), std::string::npos);
    // Both paths are single-quoted in the script's cp command.
    EXPECT_NE(text.find("cp -f -- '" + staged + "' '" + target + "'"), std::string::npos);
}

TEST(UpdateInstaller, SetupProgramDryRunPreparesWithoutStarting)
{
    const struct
    {
        const char* name;
        bool trampoline;
        std::string optionArgs;
        std::string manifestArgs;
        std::string launchName;
        // As quoted in the script, or on the command line when started directly.
        std::string argsInScript;
    } cases[] = {
        {"direct, manifest arguments", false, "", "/S /D=C:\\App", "", "\"/S /D=C:\\App\""},
        {"direct, option arguments win", false, "--quiet", "/S", "", "--quiet"},
        {"trampoline, manifest arguments", true, "", "--mode unattended",
         "selfupdate_trampoline.sh", "'--mode' 'unattended'"},
        {"trampoline, option arguments win", true, "--quiet", "/S", "selfupdate_trampoline.sh",
         "'--quiet'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string staged = dir.file("setup.bin");
        writeFile(staged, "#!/bin/sh\nexit 0\n");
        InstallOptions options;
        options.targetExecutablePath = dir.file("app");
        options.installerArgs = c.optionArgs;
        options.useTrampoline = c.trampoline;
        options.relaunchAfterInstall = true;
        options.dryRun = true;
        UpdateManifest manifest;
        manifest.installerArgs = c.manifestArgs;

        const InstallResult result = UpdateInstaller(options).executeUpdate(manifest, staged);

        EXPECT_TRUE(result.success) << result.message;
        EXPECT_TRUE(result.shouldQuit);
        if (!c.trampoline) {
            EXPECT_EQ(result.launchCommand, staged + " " + c.argsInScript);
            EXPECT_TRUE(result.trampolinePath.empty());
            continue;
        }
        // Here the script folder sits beside the staged package, which lies directly in dir.
        const std::string script = dir.file(std::string("selfupdate-scripts/") + c.launchName);
        EXPECT_EQ(result.trampolinePath, script);
        EXPECT_EQ(result.launchCommand, "/bin/sh '" + script + "'");
        const std::string text = readFile(result.trampolinePath);
        EXPECT_NE(text.find("if '" + staged + "' " + c.argsInScript + "; then"), std::string::npos)
            << text;
        // After the setup program succeeds, the script relaunches the target with stdin taken from
        // /dev/null.
        EXPECT_NE(text.find("    '" + dir.file("app") + "' </dev/null"), std::string::npos) << text;
    }
}

TEST(UpdateInstaller, SetupProgramFailuresAreReported)
{
    TempDir dir;
    const std::string notProgram = dir.file("setup.txt");
    // The file is written without execute permission and has no interpreter line, so starting it
    // directly cannot work.
    writeFile(notProgram, "no interpreter line, not a binary");
    // A folder in the script's place cannot be replaced by the script.
    writeFile(dir.file("selfupdate-scripts/selfupdate_trampoline.sh/keep"), "x");
    const struct
    {
        const char* name;
        std::string staged;
        bool trampoline;
        std::string message;
    } cases[] = {
        {"missing package", dir.file("none"), false,
         "Staged installer path does not exist or is not a regular file: " + dir.file("none")},
        {"package cannot be executed", notProgram, false,
         "Failed to launch setup installer directly"},
        {"script cannot be written", notProgram, true,
         "Failed to generate installer trampoline script"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallOptions options;
        options.useTrampoline = c.trampoline;
        const InstallResult result =
            UpdateInstaller(options).executeSetupInstaller(UpdateManifest{}, c.staged);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.message, c.message);
    }
}

TEST(UpdateInstaller, CleanupStaleBackup)
{
    const struct
    {
        const char* name;
        bool makeFile;
        bool readOnly;
        bool makeFolder;
        bool expected;
        bool goneAfterwards;
    } cases[] = {
        {"no backup", false, false, false, true, true},
        {"plain backup", true, false, false, true, true},
        {"read-only backup", true, true, false, true, true},
        {"backup that cannot be deleted", false, false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string app = dir.file("app");
        const std::string backup = app + ".old";
        if (c.makeFile)
            writeFile(backup, "old");
        if (c.readOnly)
            fs::permissions(backup, fs::perms::owner_read, fs::perm_options::replace);
        if (c.makeFolder)
            writeFile(backup + "/inside", "x");
        EXPECT_EQ(UpdateInstaller::cleanupStaleBackup(app), c.expected);
        EXPECT_EQ(!fs::exists(backup), c.goneAfterwards);
    }
}

TEST(UpdateInstaller, DetectsTheRunningExecutable)
{
    // On Linux /proc/self/exe links to the running program, and canonical resolves the link so
    // both sides can be compared as paths.
    EXPECT_EQ(fs::path(UpdateInstaller::detectCurrentExecutablePath()),
              fs::canonical("/proc/self/exe"));
}

// Collects everything the command writes to stdout until it exits; if popen fails the result is
// empty.
std::string outputOf(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    char buffer[512];
    for (std::size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    if (pipe)
        ::pclose(pipe);
    return output;
}

// A program whose file was replaced while it ran still knows where it is installed.
TEST(UpdateInstaller, DetectsTheExecutableAfterItsFileWasReplaced)
{
    TempDir dir;
    // The space in the name checks that the path is quoted when the probe is run.
    const std::string probe = dir.file("installed probe");
    writeFile(probe, readFile(EXE_PATH_PROBE));
    fs::permissions(probe, fs::perms::owner_all);
    EXPECT_EQ(outputOf("'" + probe + "'"), probe);
    // With --remove-self the probe is still expected to print its installed path, and its file
    // must be gone afterwards, so the path has to be reported correctly after the file was
    // deleted.
    EXPECT_EQ(outputOf("'" + probe + "' --remove-self"), probe);
    EXPECT_FALSE(fs::exists(probe));
}

// A package named like a trampoline script must stay the package: the script is written
// elsewhere and never over it.
TEST(UpdateInstaller, APackageNamedLikeAScriptIsNeverOverwritten)
{
    // Each case names the staged package exactly like the script that its install path would
    // write.
    const struct
    {
        const char* name;
        bool binaryCopy;
    } cases[] = {{"selfupdate_trampoline.sh", false}, {"selfupdate_copy_trampoline.sh", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string staged = dir.file(std::string("staging/") + c.name);
        const std::string target = dir.file("install/app");
        writeFile(staged, "the package");
        writeFile(target, "installed");
        // Makes the binary copy fall back to its script.
        writeFile(target + ".old/keep", "x");
        InstallOptions options;
        options.targetExecutablePath = target;
        options.useTrampoline = true;
        options.dryRun = true;
        UpdateInstaller installer(options);
        const InstallResult result = c.binaryCopy ? installer.executeBinaryCopy(staged, "")
                                                  : installer.executeSetupInstaller({}, staged);
        ASSERT_TRUE(result.success) << result.message;
        // The paths are compared as fs::path, so spelling differences in the strings do not hide a
        // match.
        EXPECT_NE(fs::path(result.trampolinePath), fs::path(staged));
        EXPECT_EQ(readFile(staged), "the package");
    }
}

// All flags default to true, so a child that fails to report (giving an empty outcome) makes the
// EXPECT_FALSE checks in the tests fail.
struct ChildOutcome
{
    bool success = true;
    bool shouldQuit = true;
    bool scriptWritten = true;
    std::string message;
};

// Runs `run` as a user who cannot write `folder`: as root, in a child that becomes
// "nobody" (root could write anywhere); otherwise in this process after the folder has
// been made read-only.
ChildOutcome runAsUserWhoCannotWrite(const fs::path& folder,
                                     const std::function<ChildOutcome()>& run)
{
    if (geteuid() != 0) {
        // 0555 keeps the folder readable and searchable but not writable.
        fs::permissions(folder, fs::perms(0555));
        return run();
    }
    int channel[2];
    if (pipe(channel) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // The group is changed first because a process that has already given up root can no
        // longer change its group. If either call fails the child sends nothing.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        const ChildOutcome outcome = run();
        // The report is three 0/1 characters followed by the message. For example "011Cannot
        // write" gives success false, shouldQuit true, scriptWritten true and the message "Cannot
        // write".
        const std::string report = std::string(outcome.success ? "1" : "0") +
                                   (outcome.shouldQuit ? "1" : "0") +
                                   (outcome.scriptWritten ? "1" : "0") + outcome.message;
        (void)!write(channel[1], report.data(), report.size());
        // _exit skips the atexit handlers and static destructors that the child inherited from the
        // parent process.
        _exit(0);
    }
    close(channel[1]);
    std::string report;
    char buffer[512];
    // Reading stops when the child closes its end of the pipe by exiting.
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    close(channel[0]);
    waitpid(child, nullptr, 0);
    // A report shorter than three characters means the child failed before reporting, and the
    // default outcome is returned.
    if (report.size() < 3)
        return {};
    return {report[0] == '1', report[1] == '1', report[2] == '1', report.substr(3)};
}

// A program folder only root may change, with a package waiting to be installed.
struct ForeignInstall
{
    // mkdtemp makes dir 0700, so it is opened to 0755 to let another user pass through. staging is
    // made writable by everyone, so the trampoline folder could be created there. The package is
    // readable by everyone. The install folder keeps its default mode and owner, which leaves it
    // unwritable for another user.
    ForeignInstall()
    {
        writeFile(staged, "new build");
        writeFile(target, "installed build");
        fs::permissions(dir.path(), fs::perms(0755));
        fs::permissions(dir.path() / "staging", fs::perms::all);
        fs::permissions(staged, fs::perms(0644));
        fs::permissions(target, fs::perms(0755));
    }
    // The install folder may have been made 0555. The body runs before the dir member is
    // destroyed, so restoring 0755 here lets TempDir remove its contents.
    ~ForeignInstall() { fs::permissions(dir.path() / "install", fs::perms(0755)); }

    TempDir dir;
    const std::string staged = dir.file("staging/app.new");
    const std::string target = dir.file("install/app");
};

void expectRefusalNaming(const std::string& message, const std::string& folder)
{
    EXPECT_NE(message.find(folder), std::string::npos) << message;
    // The package-manager hint is only required when the test ran as root.
    if (geteuid() == 0) {
        EXPECT_NE(message.find("package manager"), std::string::npos) << message;
    }
}

// Before the program quits, the installer makes sure the copy can happen at all; a
// program this user cannot replace (the normal case for a package-manager install on
// Linux) stays running with a message saying what to do.
TEST(UpdateInstaller, AProgramThisUserCannotReplaceIsRefusedBeforeQuitting)
{
    ForeignInstall install;
    const ChildOutcome outcome = runAsUserWhoCannotWrite(install.dir.path() / "install", [&] {
        InstallOptions options;
        options.targetExecutablePath = install.target;
        options.relaunchAfterInstall = true;
        options.dryRun = true;
        const InstallResult result = UpdateInstaller(options).executeBinaryCopy(install.staged, "");
        return ChildOutcome{result.success, result.shouldQuit, !result.trampolinePath.empty(),
                            result.message};
    });

    EXPECT_FALSE(outcome.success);
    EXPECT_FALSE(outcome.shouldQuit);
    // The refusal must come before any trampoline script is written.
    EXPECT_FALSE(outcome.scriptWritten);
    expectRefusalNaming(outcome.message, install.dir.file("install"));
    EXPECT_EQ(readFile(install.target), "installed build");
}

// "Check for Updates..." on such an installation says so at once, asking no one.
TEST(UpdateInstaller, CheckingForUpdatesOfAProgramThisUserCannotReplaceSaysWhatToDo)
{
    ForeignInstall install;
    const ChildOutcome outcome = runAsUserWhoCannotWrite(install.dir.path() / "install", [&] {
        selfupdate::CheckerConfig config;
        config.versionName = "2.2.2";
        config.manifestUrl = "https://updates.example.test/version.json";
        InstallOptions options;
        options.targetExecutablePath = install.target;
        auto transport = std::make_shared<selfupdate::test::FakeTransport>();
        selfupdate::SelfUpdateController controller(config, options, install.dir.file("staging/s"),
                                                    transport);
        controller.checkForUpdates(true);
        // Waits until the controller is idle so that state() reflects the finished check.
        controller.waitForIdle();
        const selfupdate::UpdateState state = controller.state();
        // The ChildOutcome fields are reused here: success means the check did not end in Error,
        // shouldQuit means the fake transport received a request, and scriptWritten is unused.
        return ChildOutcome{state.phase != selfupdate::UpdatePhase::Error,
                            !transport->requests().empty(), false, state.errorMessage};
    });

    EXPECT_FALSE(outcome.success) << "the check did not end in an error";
    EXPECT_FALSE(outcome.shouldQuit) << "the catalog was asked";
    expectRefusalNaming(outcome.message, install.dir.file("install"));
}

} // namespace

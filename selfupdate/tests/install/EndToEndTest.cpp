/*
 * Runs the self-update path end to end against a local HTTPS server and real child processes. A
 * manifest and a package are served, a SelfUpdateController checks, downloads and installs through
 * a CurlHttpTransport, and the relaunched marker program writes its version, session, open
 * descriptors and start time to a file that the test then reads. A second test drives
 * UpdateInstaller directly and checks that its trampoline script waits for a live child process to
 * end before it copies or runs setup. SignedRelease serves manifests signed by an external signing
 * tool and builds controllers that trust one key, so the signed tests can show that a good release
 * installs and that each bad one ends in Error. The relaunched program runs detached and may
 * finish after the controller returns, which is why results are polled for rather than read at
 * once.
 */
#include "selfupdate/CurlHttpTransport.h"
#include "selfupdate/SelfUpdateController.h"
#include "selfupdate/UpdateInstaller.h"
#include "selfupdate/UpdateManifest.h"

#include "HttpsTestServer.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace selfupdate;
using selfupdate::test::HttpsTestServer;
using selfupdate::test::readFile;
using selfupdate::test::TempDir;
using selfupdate::test::writeFile;

namespace {

// key=value lines written by the marker program; repeated keys keep the last value.
std::map<std::string, std::string> readMarker(const std::string& path)
{
    std::map<std::string, std::string> values;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);) {
        // Only the first '=' splits the line, so a value may itself contain '='. Lines without any
        // '=' are skipped.
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Polls every 50 ms instead of blocking, because the awaited condition is a file written by
    // another process.
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Asks once more after the loop, so a condition that turns true right at the deadline still
    // counts as done.
    return done();
}

bool fileAppears(const std::string& path)
{
    // Allows 15 seconds, enough for a detached program to start and write its marker.
    return waitFor([&] { return fs::exists(path); }, std::chrono::seconds(15));
}

long long realtimeNanoseconds()
{
    timespec now{};
    // CLOCK_REALTIME is the clock the marker program stamps time_ns with, so values taken here and
    // there can be compared across processes; a steady clock could not be.
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void installProgram(const std::string& from, const std::string& to)
{
    writeFile(to, readFile(from));
    // Owner read, write and execute, so that the copied bytes can be run as the installed program.
    fs::permissions(to, fs::perms::owner_all);
}

// The launched program runs in a session of its own and holds no descriptor of ours.
void expectDetached(const std::map<std::string, std::string>& marker)
{
    EXPECT_NE(marker.at("session"), std::to_string(getsid(0)));
    // The marker program counts only descriptors above 2 that were open at its start, so "0" means
    // nothing beyond the standard streams was passed down.
    EXPECT_EQ(marker.at("inherited_fds"), "0");
}

TEST(SelfUpdateEndToEnd, ControllerUpdatesAnInstalledProgramOverHttps)
{
    HttpsTestServer server;
    server.start();
    const std::string newBuild = readFile(MARKER_APP_V2);
    server.writeFile("packages/kolvanto-e2e.bin", newBuild);
    // The sha256 and sizeBytes come from the V2 build itself, so verification passes. The relative
    // packageUrl leads from release/ to packages/, where the package was written.
    server.writeFile(
        "release/manifest.json",
        R"({"applicationId":"com.kolvanto.e2e","versionName":"2.0.0","versionCode":20000,)"
        R"("installMode":"binary","packageUrl":"../packages/kolvanto-e2e.bin","sha256":")" +
            selfupdate::test::sha256sumOf(MARKER_APP_V2) + R"(","sizeBytes":)" +
            std::to_string(newBuild.size()) + "}");

    TempDir dir;
    // The space and the apostrophe in the folder name make the trampoline quote the path correctly
    // or fail.
    const std::string target = dir.file("install dir's/kolvanto");
    const std::string marker = dir.file("relaunched.marker");
    installProgram(MARKER_APP_V1, target);

    CheckerConfig config;
    config.applicationId = "com.kolvanto.e2e";
    // Installed 1.0.0 against the served 2.0.0, so the check should report Available.
    config.versionName = "1.0.0";
    config.manifestUrl = server.url("/release/manifest.json");
    InstallOptions options;
    options.targetExecutablePath = target;
    // The marker path becomes argv[1] of the relaunched program, which is where it writes its
    // record.
    options.relaunchArgs = {marker};
    options.relaunchAfterInstall = true;
    options.useTrampoline = true;
    SelfUpdateController controller(config, options, dir.file("staging"),
                                    std::make_shared<CurlHttpTransport>(server.caFile()));
    std::mutex mutex;
    std::vector<UpdateState> states;
    // The callback can run on the controller's worker thread, hence the mutex around the vector.
    controller.setStateCallback([&](const UpdateState& state) {
        std::lock_guard<std::mutex> lock(mutex);
        states.push_back(state);
    });
    std::atomic<int> quits{0};
    controller.setQuitCallback([&] { ++quits; });

    // Each step runs asynchronously; waitForIdle must come before state() is read or the phase may
    // still be in flight.
    controller.checkForUpdates(true);
    controller.waitForIdle();
    ASSERT_EQ(controller.state().phase, UpdatePhase::Available) << controller.state().errorMessage;
    controller.downloadAndInstall(nullptr);
    controller.waitForIdle();
    ASSERT_EQ(controller.state().phase, UpdatePhase::InstallerLaunched)
        << controller.state().errorMessage;
    // Exactly one quit request: the controller asks the running program to end so the trampoline
    // can replace it.
    EXPECT_EQ(quits.load(), 1);

    // Among Downloading states with bytes received, each report must be larger than the previous
    // one, and the last must equal the package size; a 100-byte package, for example, must end at
    // 100. Zero-byte reports are skipped.
    std::int64_t lastProgress = -1;
    int progressReports = 0;
    for (const UpdateState& state : states) {
        if (state.phase != UpdatePhase::Downloading || state.bytesReceived == 0)
            continue;
        EXPECT_GT(state.bytesReceived, lastProgress);
        lastProgress = state.bytesReceived;
        ++progressReports;
    }
    EXPECT_GE(progressReports, 1);
    EXPECT_EQ(lastProgress, static_cast<std::int64_t>(newBuild.size()));

    // The relaunch happens after the trampoline finishes, possibly after this thread moves on, so
    // the marker is polled for.
    ASSERT_TRUE(fileAppears(marker));
    const auto relaunched = readMarker(marker);
    EXPECT_EQ(relaunched.at("version"), "2.0.0");
    expectDetached(relaunched);
    EXPECT_EQ(readFile(target), newBuild);
    // The old program is kept beside the target with a ".old" suffix until cleanupStaleBackup
    // removes it.
    EXPECT_EQ(readFile(target + ".old"), readFile(MARKER_APP_V1));
    EXPECT_TRUE(UpdateInstaller::cleanupStaleBackup(target));
    EXPECT_FALSE(fs::exists(target + ".old"));
}

pid_t startSleeper()
{
    // The child runs sleep for 60 seconds as a process the trampoline must wait for. If exec
    // fails, _exit(127) keeps the child from running the rest of the test.
    const pid_t child = fork();
    if (child == 0) {
        execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

TEST(SelfUpdateEndToEnd, TrampolinesWaitForTheProgramToEnd)
{
    struct Case
    {
        const char* name;
        bool setupProgram;
        std::string relaunchedVersion;
    };
    // In the setup case the staged V2 runs as the setup program and only writes its own marker, so
    // the program relaunched afterwards is still the V1 target. In the copy case V2 replaces the
    // target, so the relaunch reports 2.0.0.
    const Case cases[] = {
        {"setup program through the installer script", true, "1.0.0"},
        {"binary copy through the copy script", false, "2.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string target = dir.file("install dir's/kolvanto");
        const std::string staged = dir.file("staging/package.bin");
        const std::string setupMarker = dir.file("setup.marker");
        const std::string relaunchMarker = dir.file("relaunched.marker");
        installProgram(MARKER_APP_V1, target);
        writeFile(staged, readFile(MARKER_APP_V2));
        // A non-empty directory at the ".old" path makes any rename of the target onto that path
        // fail. This is the condition under which this case expects the copy script to do the
        // replacement.
        if (!c.setupProgram)
            writeFile(target + ".old/blocks-the-move", "x");

        InstallOptions options;
        options.targetExecutablePath = target;
        // One string that is split into words: the setup program receives the marker path as its
        // first argument and "from-setup" as the next, which comes back as "arg" in its marker.
        options.installerArgs = setupMarker + " from-setup";
        options.relaunchArgs = {relaunchMarker};
        options.relaunchAfterInstall = true;
        options.useTrampoline = true;
        UpdateInstaller installer(options);
        const pid_t sleeper = startSleeper();
        ASSERT_GT(sleeper, 0);
        // The script waits for this child instead of for the test process, so the test can choose
        // the moment it ends.
        installer.setAwaitedProcessId(static_cast<std::uint64_t>(sleeper));
        UpdateManifest manifest;
        const InstallResult result = c.setupProgram
                                         ? installer.executeSetupInstaller(manifest, staged)
                                         : installer.executeBinaryCopy(staged, "");
        ASSERT_TRUE(result.success) << result.message;
        EXPECT_TRUE(result.shouldQuit);
        EXPECT_TRUE(fs::exists(result.trampolinePath));

        // Two polls of the script's wait loop: nothing may have happened yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        // After 2.5 s of waiting, neither marker may exist and the target must still be V1.
        EXPECT_FALSE(fs::exists(setupMarker));
        EXPECT_FALSE(fs::exists(relaunchMarker));
        EXPECT_EQ(readFile(target), readFile(MARKER_APP_V1));

        // Taken before the kill, so any time_ns at or after it proves the marker was written after
        // the awaited process ended.
        const long long endedAt = realtimeNanoseconds();
        kill(sleeper, SIGKILL);
        // Reaping here keeps the sleeper from lingering as a zombie.
        waitpid(sleeper, nullptr, 0);

        ASSERT_TRUE(fileAppears(relaunchMarker));
        const auto relaunched = readMarker(relaunchMarker);
        EXPECT_EQ(relaunched.at("version"), c.relaunchedVersion);
        EXPECT_GE(std::stoll(relaunched.at("time_ns")), endedAt);
        expectDetached(relaunched);
        if (c.setupProgram) {
            ASSERT_TRUE(fs::exists(setupMarker));
            const auto setup = readMarker(setupMarker);
            EXPECT_EQ(setup.at("version"), "2.0.0");
            EXPECT_EQ(setup.at("arg"), "from-setup");
            EXPECT_GE(std::stoll(setup.at("time_ns")), endedAt);
            // The setup program must run before the relaunch, never after it.
            EXPECT_LE(std::stoll(setup.at("time_ns")), std::stoll(relaunched.at("time_ns")));
        } else {
            EXPECT_EQ(readFile(target), readFile(MARKER_APP_V2));
        }
        // The trampoline deletes its own script at the end; up to 5 s are allowed for that.
        EXPECT_TRUE(
            waitFor([&] { return !fs::exists(result.trampolinePath); }, std::chrono::seconds(5)));
    }
}

// A release catalog on the real HTTPS server whose manifests are signed with
// tools/release-sign, and a controller of a build that trusts one key.
class SignedRelease
{
public:
    // Both packages are published up front: kolvanto-e2e.bin is the V2 build and evil.bin holds V1
    // bytes. Two key pairs are made, one that controllers trust and one that they do not.
    SignedRelease()
    {
        server.start();
        server.writeFile("packages/kolvanto-e2e.bin", readFile(MARKER_APP_V2));
        // What an attacker would rather have run: any other program.
        server.writeFile("packages/evil.bin", readFile(MARKER_APP_V1));
        trustedKey = makeKey("trusted");
        otherKey = makeKey("other");
        installProgram(MARKER_APP_V1, target());
    }

    std::string target() const { return dir.file("install dir/kolvanto"); }
    std::string marker() const { return dir.file("relaunched.marker"); }
    // A filesystem path rather than a URL, because the signing tool works on the file the server
    // serves.
    std::string manifestFile() const { return server.rootDir() + "/release/version.json"; }

    // Overwrites version.json each time it is called. The versionCode comes from parseVersionCode,
    // and the hash and size are taken from the package file on the server, so a manifest published
    // after signing no longer matches the signature.
    void publish(const std::string& version, const std::string& package)
    {
        const std::string file = server.rootDir() + "/packages/" + package;
        server.writeFile("release/version.json",
                         R"({"applicationId":"com.kolvanto.e2e","versionName":")" + version +
                             R"(","versionCode":)" +
                             std::to_string(UpdateManifest::parseVersionCode(version)) +
                             R"(,"installMode":"binary","packageUrl":"../packages/)" + package +
                             R"(","sha256":")" + selfupdate::test::sha256sumOf(file) +
                             R"(","sizeBytes":)" + std::to_string(fs::file_size(file)) + "}");
    }

    bool sign(const std::string& key)
    {
        // True only if the signing tool exits with 0.
        return selfupdate::test::runProgram(RELEASE_SIGN_TOOL, {"sign", key, manifestFile()}) == 0;
    }

    // Only the public half of trustedKey is trusted. Unlike the first test, useTrampoline is left
    // at its default.
    std::unique_ptr<SelfUpdateController> controller(const std::string& installedVersion)
    {
        CheckerConfig config;
        config.applicationId = "com.kolvanto.e2e";
        config.versionName = installedVersion;
        config.manifestUrl = server.url("/release/version.json");
        config.trustedPublicKeys = {readFile(trustedKey + ".pub")};
        InstallOptions options;
        options.targetExecutablePath = target();
        options.relaunchArgs = {marker()};
        options.relaunchAfterInstall = true;
        auto made = std::make_unique<SelfUpdateController>(
            config, options, dir.file("staging"),
            std::make_shared<CurlHttpTransport>(server.caFile()));
        // Every controller made from this release increments the same counter, which lets the
        // tests check that no quit was requested.
        made->setQuitCallback([this] { ++quits; });
        return made;
    }

    // Regular files below the staging folder (scripts included).
    std::vector<std::string> staged() const
    {
        std::vector<std::string> files;
        std::error_code ec;
        // With an error_code the iteration ends quietly instead of throwing, so a staging folder
        // that was never created yields an empty list.
        for (fs::recursive_directory_iterator it(dir.file("staging"), ec), end; !ec && it != end;
             it.increment(ec))
            if (it->is_regular_file())
                files.push_back(it->path().string());
        return files;
    }

    HttpsTestServer server;
    TempDir dir;
    std::string trustedKey;
    std::string otherKey;
    std::atomic<int> quits{0};

private:
    // The keygen step writes the private key at the returned path and its public half at that path
    // plus ".pub", as read by controller(). EXPECT is used because ASSERT cannot return from a
    // constructor.
    std::string makeKey(const std::string& name) const
    {
        const std::string key = dir.file("keys/" + name);
        fs::create_directories(dir.file("keys"));
        EXPECT_EQ(selfupdate::test::runProgram(RELEASE_SIGN_TOOL, {"keygen", key}), 0);
        return key;
    }
};

TEST(SignedReleases, AGoodSignedReleaseInstallsAndRelaunchesTheNewProgram)
{
    SignedRelease release;
    release.publish("2.0.0", "kolvanto-e2e.bin");
    // Signed with the trusted key, so the check, download and install should all go through.
    ASSERT_TRUE(release.sign(release.trustedKey));
    auto controller = release.controller("1.0.0");

    controller->checkForUpdates(true);
    controller->waitForIdle();
    ASSERT_EQ(controller->state().phase, UpdatePhase::Available)
        << controller->state().errorMessage;
    controller->downloadAndInstall(nullptr);
    controller->waitForIdle();
    ASSERT_EQ(controller->state().phase, UpdatePhase::InstallerLaunched)
        << controller->state().errorMessage;
    EXPECT_EQ(release.quits.load(), 1);

    ASSERT_TRUE(fileAppears(release.marker()));
    EXPECT_EQ(readMarker(release.marker()).at("version"), "2.0.0");
    EXPECT_EQ(readFile(release.target()), readFile(MARKER_APP_V2));
}

// Each attack gets as far as the user can push it (check, then download and install):
// it is refused with a message that says why, and nothing is staged or installed.
TEST(SignedReleases, EveryAttackIsRefusedWithNothingStagedAndNothingInstalled)
{
    const struct
    {
        const char* name;
        std::string installedVersion;
        std::function<void(SignedRelease&)> prepare;
        std::string message;
    } attacks[] = {
        {"missing signature", "1.0.0", [](SignedRelease& r) { r.publish("2.0.0", "evil.bin"); },
         "The release is not signed: "},
        {"manifest changed after signing", "1.0.0",
         [](SignedRelease& r) {
             r.publish("2.0.0", "kolvanto-e2e.bin");
             ASSERT_TRUE(r.sign(r.trustedKey));
             // Republishing after signing points the manifest at evil.bin with a new hash, so the
             // signed file no longer matches.
             r.publish("2.0.0", "evil.bin");
         },
         "The release signature is invalid: version.json does not match its signature"},
        {"signed with an unknown key", "1.0.0",
         [](SignedRelease& r) {
             r.publish("2.0.0", "evil.bin");
             ASSERT_TRUE(r.sign(r.otherKey));
         },
         "The release is signed with a key this build does not trust"},
        {"older version, validly signed", "3.0.0",
         [](SignedRelease& r) {
             r.publish("2.0.0", "kolvanto-e2e.bin");
             // Validly signed but older than the installed 3.0.0, so only the version rule can
             // refuse it.
             ASSERT_TRUE(r.sign(r.trustedKey));
         },
         "Refusing version 2.0.0: it is older than the installed version 3.0.0"},
    };
    // A fresh SignedRelease per case, with its own server, folder and keys, so no case sees
    // another's files.
    for (const auto& attack : attacks) {
        SCOPED_TRACE(attack.name);
        SignedRelease release;
        attack.prepare(release);
        auto controller = release.controller(attack.installedVersion);

        controller->checkForUpdates(true);
        controller->waitForIdle();
        // A refused catalog must never be offered as available.
        EXPECT_NE(controller->state().phase, UpdatePhase::Available);
        // Install is still attempted so that the refusal is shown to hold when the user tries to
        // go further.
        controller->downloadAndInstall(nullptr);
        controller->waitForIdle();
        std::string messages = controller->state().errorMessage;
        // When a manifest was kept, the message after downloadAndInstall is used as it stands.
        if (controller->state().manifest.packageUrl.empty()) {
            // The check refused the catalog: its message is the one the user saw.
            controller->checkForUpdates(true);
            controller->waitForIdle();
            messages = controller->state().errorMessage;
        }

        EXPECT_EQ(controller->state().phase, UpdatePhase::Error);
        EXPECT_NE(messages.find(attack.message), std::string::npos) << messages;
        // Neither the package nor any script may have been written to staging.
        EXPECT_TRUE(release.staged().empty());
        EXPECT_EQ(release.quits.load(), 0);
        EXPECT_FALSE(controller->lastInstallResult().success);
        // The installed program must still be the V1 bytes.
        EXPECT_EQ(readFile(release.target()), readFile(MARKER_APP_V1));
    }
}

} // namespace

/*
 * Tests SelfUpdateController end to end over a FakeTransport whose gates can hold the worker
 * inside a get or between chunks. The controller is created in dry-run mode and installs into a
 * temporary folder. Each test builds a Fixture, which serves a deterministic package with a
 * matching manifest. makeAvailable runs a check and waits for it, so the first two recorded
 * reports are Checking and Available. A Recorder collects each report with its thread. The tests
 * cover the order of phases, progress, error messages, tampering and write failures, cancellation
 * and dismissal, reentrant calls from callbacks, dispatchers and destruction from the worker.
 */
#include "selfupdate/SelfUpdateController.h"

#include "FakeTransport.h"
#include "TempDir.h"

#include "selfupdate/Sha256.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <deque>
#include <filesystem>
#include <map>
#include <sys/resource.h>

using namespace selfupdate;
using selfupdate::test::FakeTransport;
using selfupdate::test::readFile;
using selfupdate::test::TempDir;
using selfupdate::test::writeFile;

namespace {

const char* const kManifestUrl = "https://updates.example.test/motion/version.json";
const char* const kPackageUrl = "https://updates.example.test/motion/app.bin";

// Collects every reported state, from whichever thread reports it.
class Recorder
{
public:
    void operator()(const UpdateState& state)
    {
        // Each state and its thread id are stored together, so index i in both vectors describes
        // the same report.
        std::lock_guard<std::mutex> lock(mutex_);
        states_.push_back(state);
        threads_.push_back(std::this_thread::get_id());
    }

    // Returns a copy, so callers can inspect it while the worker keeps reporting.
    std::vector<UpdateState> states() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return states_;
    }

    std::vector<UpdatePhase> phases() const
    {
        std::vector<UpdatePhase> result;
        // Calls states(), which takes the lock itself; locking here as well would deadlock on the
        // non-recursive mutex.
        for (const UpdateState& state : states())
            result.push_back(state.phase);
        return result;
    }

    std::vector<std::thread::id> threads() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<UpdateState> states_;
    std::vector<std::thread::id> threads_;
};

std::string packageBytes(std::size_t size)
{
    // Bytes follow (i*131+7) % 251, so i=0 gives 7, i=1 gives 138 and i=2 gives 269 % 251 = 18.
    // The data depends only on i, so a shorter package is a prefix of a longer one.
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + 7) % 251);
    return bytes;
}

// Digests of packageBytes(size), from sha256sum.
std::string packageDigest(std::size_t size)
{
    // at() throws for any size not listed here, so Fixture package sizes are limited to these
    // four.
    static const std::map<std::size_t, std::string> digests = {
        {20000, "e38d11718c383320990f5914556da987805b0af732fc55d3c7fd8da2e50253a5"},
        {32868, "d2c2e0e7c098ef13effd165168d1eb227dc8b76fd36f0a450b20d3b1bf3e491d"},
        {40000, "06d3b12d6815bf93758c7af2e5d8957f10b9b2a01498c7abdfeb6c913c91c3ee"},
        {100000, "d290660d6935703601a59249c6e0088fe3a1740d57b1ccba2cebbd8a9be58700"},
    };
    return digests.at(size);
}

std::string manifestJson(const std::string& package, const char* installMode)
{
    // The manifest offers version 2.3.0 (code 20300) with the digest and size of the given
    // package.
    return R"({"applicationId":"com.kolvanto.motion","versionName":"2.3.0","versionCode":20300,)"
           R"("installMode":")" +
           std::string(installMode) + R"(","packageUrl":")" + kPackageUrl + R"(","sha256":")" +
           packageDigest(package.size()) + R"(","sizeBytes":)" + std::to_string(package.size()) +
           "}";
}

struct Fixture
{
    // The target starts as "installed build", so a test can tell whether it was replaced.
    explicit Fixture(std::size_t packageSize = 100000, const char* installMode = "binary")
    {
        transport->package = packageBytes(packageSize);
        transport->response.statusCode = 200;
        transport->response.body = manifestJson(transport->package, installMode);
        writeFile(target(), "installed build");
    }

    std::string target() const { return dir.file("install/app"); }

    // The controller is configured as version 2.2.2 with code 20202, below the manifest's 20300.
    std::shared_ptr<SelfUpdateController> make(bool withCallback = true)
    {
        CheckerConfig config;
        config.applicationId = "com.kolvanto.motion";
        config.versionName = "2.2.2";
        config.versionCode = 20202;
        config.manifestUrl = kManifestUrl;
        InstallOptions options;
        options.targetExecutablePath = target();
        options.relaunchAfterInstall = true;
        options.dryRun = true;
        auto controller =
            std::make_shared<SelfUpdateController>(config, options, dir.file("staging"), transport);
        if (withCallback)
            controller->setStateCallback(std::ref(recorder));
        // The quit callback captures this Fixture, so the fixture must outlive the controller.
        controller->setQuitCallback([this] { ++quits; });
        return controller;
    }

    // Check, then wait until Available.
    std::shared_ptr<SelfUpdateController> makeAvailable()
    {
        auto controller = make();
        controller->checkForUpdates(true);
        controller->waitForIdle();
        // Reports from the check are recorded, so recorder indices 0 and 1 hold Checking and
        // Available.
        EXPECT_EQ(controller->state().phase, UpdatePhase::Available);
        return controller;
    }

    TempDir dir;
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    Recorder recorder;
    // Atomic because the quit callback may run on the worker thread.
    std::atomic<int> quits{0};
};

TEST(SelfUpdateController, StartsIdleWithTheConfiguredVersion)
{
    Fixture f;
    const UpdateState state = f.make()->state();
    EXPECT_EQ(state.phase, UpdatePhase::Idle);
    EXPECT_EQ(state.currentVersionName, "2.2.2");
    EXPECT_EQ(state.currentVersionCode, 20202);
    // -1 marks a total that is not yet known, before any download starts.
    EXPECT_EQ(state.bytesTotal, -1);
    EXPECT_TRUE(f.recorder.states().empty());
}

TEST(SelfUpdateController, CheckReportsCheckingAtOnceThenTheOutcome)
{
    const struct
    {
        const char* name;
        int status;
        bool newer;
        UpdatePhase outcome;
    } cases[] = {
        {"newer release", 200, true, UpdatePhase::Available},
        {"same release", 200, false, UpdatePhase::UpToDate},
        {"server error", 500, true, UpdatePhase::Error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.transport->response.statusCode = c.status;
        if (!c.newer)
            f.transport->response.body =
                R"({"applicationId":"com.kolvanto.motion","versionName":"2.2.2","versionCode":20202,"packageUrl":"https://x/a","sha256":")" +
                std::string(64, 'c') + "\"}";
        // With the gate closed, the worker blocks inside the transport's get until the gate opens.
        f.transport->getGate.close();
        auto controller = f.make();
        controller->checkForUpdates(true);
        // The worker is held in the transport: only the synchronous report exists.
        EXPECT_EQ(f.recorder.phases(), std::vector<UpdatePhase>{UpdatePhase::Checking});
        // The first report was made synchronously on the thread that started the check.
        EXPECT_EQ(f.recorder.threads().front(), std::this_thread::get_id());
        f.transport->getGate.open();
        controller->waitForIdle();
        EXPECT_EQ(f.recorder.phases(),
                  (std::vector<UpdatePhase>{UpdatePhase::Checking, c.outcome}));
        for (const UpdateState& state : f.recorder.states())
            EXPECT_TRUE(state.userInitiated);
        // The outcome comes from the worker thread.
        EXPECT_NE(f.recorder.threads().back(), std::this_thread::get_id());
    }
}

TEST(SelfUpdateController, DownloadOfTheCurrentManifestReportsProgressThenReady)
{
    Fixture f(100000);
    auto controller = f.makeAvailable();
    controller->downloadPackage(nullptr);
    controller->waitForIdle();

    const std::vector<UpdateState> states = f.recorder.states();
    // Indices 0 and 1 are the check's reports, so at least three download reports follow: the
    // first Downloading, at least one progress report, and ReadyToInstall.
    ASSERT_GE(states.size(), 5u);
    const std::vector<UpdateState> download(states.begin() + 2, states.end());
    EXPECT_EQ(download.front().phase, UpdatePhase::Downloading);
    EXPECT_EQ(download.front().bytesReceived, 0);
    EXPECT_EQ(download.front().bytesTotal, 100000);
    std::int64_t previous = 0;
    // The middle reports must show strictly growing byte counts against a constant total.
    for (std::size_t i = 1; i + 1 < download.size(); ++i) {
        EXPECT_EQ(download[i].phase, UpdatePhase::Downloading);
        EXPECT_GT(download[i].bytesReceived, previous);
        EXPECT_EQ(download[i].bytesTotal, 100000);
        previous = download[i].bytesReceived;
    }
    const UpdateState& ready = download.back();
    EXPECT_EQ(ready.phase, UpdatePhase::ReadyToInstall);
    EXPECT_EQ(ready.bytesReceived, 100000);
    EXPECT_EQ(readFile(ready.stagedPackagePath), f.transport->package);
    EXPECT_EQ(ready.manifest.packageUrl, kPackageUrl);
    EXPECT_TRUE(ready.userInitiated);
    EXPECT_EQ(f.transport->requests().back(), kPackageUrl);
}

TEST(SelfUpdateController, StartsWithoutInputReportOnlyAnError)
{
    const struct
    {
        const char* name;
        std::function<void(SelfUpdateController&)> start;
        std::string message;
    } cases[] = {
        {"install with nothing staged", [](SelfUpdateController& c) { c.installStagedPackage(); },
         "No staged package ready to install"},
        {"download without a package URL",
         [](SelfUpdateController& c) { c.downloadPackage(nullptr); }, "No package URL to download"},
        {"download-and-install without a package URL",
         [](SelfUpdateController& c) { c.downloadAndInstall(nullptr); },
         "No package URL to download"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        auto controller = f.make();
        // No check ran, so there is neither a manifest nor a staged package; each start must
        // report one Error and send no request.
        c.start(*controller);
        controller->waitForIdle();
        ASSERT_EQ(f.recorder.phases(), std::vector<UpdatePhase>{UpdatePhase::Error});
        EXPECT_EQ(f.recorder.states().front().errorMessage, c.message);
        EXPECT_TRUE(f.transport->requests().empty());
    }
}

TEST(SelfUpdateController, DownloadAndInstallQuitsOnceAfterTheHandOver)
{
    Fixture f(40000);
    auto controller = f.makeAvailable();
    controller->downloadAndInstall(nullptr);
    controller->waitForIdle();

    std::vector<UpdatePhase> phases = f.recorder.phases();
    ASSERT_GE(phases.size(), 4u);
    // The last three phases must be exactly the hand-over sequence, after any Downloading reports.
    const std::vector<UpdatePhase> tail(phases.end() - 3, phases.end());
    EXPECT_EQ(tail, (std::vector<UpdatePhase>{UpdatePhase::ReadyToInstall,
                                              UpdatePhase::LaunchingInstaller,
                                              UpdatePhase::InstallerLaunched}));
    EXPECT_EQ(f.quits.load(), 1);
    EXPECT_EQ(readFile(f.target()), f.transport->package);
    const InstallResult result = controller->lastInstallResult();
    EXPECT_TRUE(result.success);
    EXPECT_TRUE(result.shouldQuit);
    // The replaced build is kept beside the target with ".old" appended.
    EXPECT_EQ(result.backupPath, f.target() + ".old");
}

TEST(SelfUpdateController, StagedPackageIsCheckedAgainBeforeItRuns)
{
    const struct
    {
        const char* name;
        std::function<void(const std::string&)> tamper;
        std::string messageStart;
    } cases[] = {
        {"replaced with other bytes of the same size",
         [](const std::string& path) { writeFile(path, packageBytes(39999) + "!"); },
         "Staged package does not match the release digest: "},
        {"truncated", [](const std::string& path) { writeFile(path, "short"); },
         "Staged package does not match the release digest: "},
        {"removed", [](const std::string& path) { std::filesystem::remove(path); },
         "Staged package cannot be read: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(40000);
        auto controller = f.makeAvailable();
        controller->downloadPackage(nullptr);
        controller->waitForIdle();
        const std::string staged = controller->state().stagedPackagePath;
        c.tamper(staged);

        controller->installStagedPackage();
        controller->waitForIdle();

        const UpdateState state = controller->state();
        EXPECT_EQ(state.phase, UpdatePhase::Error);
        EXPECT_EQ(state.errorMessage, c.messageStart + staged);
        // A failed check leaves the installed build untouched and makes no quit request.
        EXPECT_EQ(readFile(f.target()), "installed build");
        EXPECT_EQ(f.quits.load(), 0);
        EXPECT_FALSE(controller->lastInstallResult().success);
    }
}

TEST(SelfUpdateController, InstallerFailureBecomesError)
{
    Fixture f(20000);
    auto controller = f.makeAvailable();
    controller->downloadPackage(nullptr);
    controller->waitForIdle();
    // The target's folder vanishes: the copy fails after verification passed.
    std::filesystem::remove_all(f.dir.file("install"));
    controller->installStagedPackage();
    controller->waitForIdle();
    EXPECT_EQ(f.recorder.phases().back(), UpdatePhase::Error);
    // The message says that the backup was put back after the copy failed.
    EXPECT_EQ(controller->state().errorMessage,
              "Failed to copy staged binary to target executable; restored backup");
    EXPECT_EQ(f.quits.load(), 0);
}

// The download's own reports stop; cancel() itself returns to the state before it.
TEST(SelfUpdateController, CancelledOperationsReportNothingMore)
{
    const struct
    {
        const char* name;
        std::function<void(SelfUpdateController&)> interrupt;
        std::vector<UpdatePhase> expectedAfterDownloading;
    } cases[] = {
        {"cancel",
         [](SelfUpdateController& c) {
             c.cancel();
             c.waitForIdle();
         },
         {UpdatePhase::Available}},
        {"new check",
         [](SelfUpdateController& c) {
             c.checkForUpdates(false);
             c.waitForIdle();
         },
         {UpdatePhase::Checking, UpdatePhase::Available}},
        {"dismiss", [](SelfUpdateController& c) { c.dismiss(); }, {UpdatePhase::Idle}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(100000);
        auto controller = f.makeAvailable();
        // With this gate closed, the worker stops between chunks; awaitArrivals(1) below confirms
        // it has reached the gate.
        f.transport->chunkGate.close();
        controller->downloadPackage(nullptr);
        ASSERT_TRUE(f.transport->chunkGate.awaitArrivals(1));
        // A cancel and a new check wait for the worker here; the test relies on dismiss to do the
        // same.
        c.interrupt(*controller);

        // Drops everything up to and including the Downloading reports; what remains is what the
        // interruption reported.
        std::vector<UpdatePhase> phases = f.recorder.phases();
        while (!phases.empty() && phases.front() != UpdatePhase::Downloading)
            phases.erase(phases.begin());
        while (!phases.empty() && phases.front() == UpdatePhase::Downloading)
            phases.erase(phases.begin());
        EXPECT_EQ(phases, c.expectedAfterDownloading);
        // Reopened before the fixture and its transport go away.
        f.transport->chunkGate.open();
    }
}

TEST(SelfUpdateController, DismissDuringACheckWaitsForItAndResets)
{
    Fixture f;
    auto controller = f.make();
    f.transport->getGate.close();
    controller->checkForUpdates(true);
    ASSERT_TRUE(f.transport->getGate.awaitArrivals(1));
    // dismiss must wait for the held check, with no explicit wait in between, and then reset to
    // Idle.
    controller->dismiss();

    EXPECT_EQ(f.recorder.phases(),
              (std::vector<UpdatePhase>{UpdatePhase::Checking, UpdatePhase::Idle}));
    const UpdateState state = controller->state();
    // The reset keeps the configured version but clears userInitiated and the manifest.
    EXPECT_EQ(state.currentVersionName, "2.2.2");
    EXPECT_EQ(state.currentVersionCode, 20202);
    EXPECT_FALSE(state.userInitiated);
    EXPECT_TRUE(state.manifest.packageUrl.empty());
}

TEST(SelfUpdateController, StateFollowsTransitionsWithoutCallbacks)
{
    Fixture f(20000);
    auto controller = f.make(false);
    controller->checkForUpdates(false);
    controller->waitForIdle();
    EXPECT_EQ(controller->state().phase, UpdatePhase::Available);
    controller->downloadAndInstall(nullptr);
    controller->waitForIdle();
    EXPECT_EQ(controller->state().phase, UpdatePhase::InstallerLaunched);
    EXPECT_EQ(f.quits.load(), 1);
}

TEST(SelfUpdateController, DispatcherCarriesEveryReportToItsThread)
{
    Fixture f(20000);
    auto controller = f.make();
    std::mutex queueMutex;
    std::deque<SelfUpdateController::Task> queue;
    // Every report and the quit are queued as tasks instead of being run directly.
    controller->setUiDispatcher([&](SelfUpdateController::Task task) {
        std::lock_guard<std::mutex> lock(queueMutex);
        queue.push_back(std::move(task));
    });
    controller->checkForUpdates(true);
    controller->waitForIdle();
    controller->downloadAndInstall(nullptr);
    controller->waitForIdle();
    // Nothing ran yet: with a dispatcher set, neither reports nor the quit reach their callbacks
    // until the queue is drained.
    EXPECT_TRUE(f.recorder.states().empty());
    EXPECT_EQ(f.quits.load(), 0);

    // Running the queue here delivers every report, and then the quit, on the test thread in the
    // order they were queued.
    for (auto& task : queue)
        task();
    EXPECT_EQ(f.quits.load(), 1);
    const std::vector<UpdatePhase> phases = f.recorder.phases();
    ASSERT_FALSE(phases.empty());
    EXPECT_EQ(phases.front(), UpdatePhase::Checking);
    EXPECT_EQ(phases.back(), UpdatePhase::InstallerLaunched);
    for (std::thread::id id : f.recorder.threads())
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(SelfUpdateController, CallbacksOnTheWorkerMayReadButNotJoin)
{
    Fixture f;
    auto controller = f.make();
    std::string refusal;
    UpdatePhase seenInside = UpdatePhase::Idle;
    // This callback runs on the worker when Available is reported.
    controller->setStateCallback([&](const UpdateState& state) {
        if (state.phase != UpdatePhase::Available)
            return;
        seenInside = controller->state().phase;
        controller->setQuitCallback({});
        try {
            // Starting an operation from the worker is refused with a logic_error whose text names
            // the worker thread.
            controller->checkForUpdates(true);
        } catch (const std::logic_error& error) {
            refusal = error.what();
        }
        // dismiss from the worker is allowed, and it leaves the controller Idle.
        controller->dismiss();
    });
    controller->checkForUpdates(true);
    controller->waitForIdle();
    EXPECT_EQ(seenInside, UpdatePhase::Available);
    EXPECT_NE(refusal.find("worker thread"), std::string::npos);
    EXPECT_EQ(controller->state().phase, UpdatePhase::Idle);
}

TEST(SelfUpdateController, DestructionCancelsAndJoinsTheWorker)
{
    Fixture f;
    {
        auto controller = f.make();
        f.transport->getGate.close();
        controller->checkForUpdates(true);
        ASSERT_TRUE(f.transport->getGate.awaitArrivals(1));
    }
    EXPECT_EQ(f.recorder.phases(), std::vector<UpdatePhase>{UpdatePhase::Checking});
}

// A cancelled check or download must not leave the controller in a phase where only
// Cancel and Close are offered: it returns to where it was, and work can start again.
TEST(SelfUpdateController, CancelReturnsToTheStateBeforeTheOperation)
{
    Fixture f;
    auto controller = f.make();
    f.transport->getGate.close();
    controller->checkForUpdates(true);
    ASSERT_TRUE(f.transport->getGate.awaitArrivals(1));
    controller->cancel();
    // cancel restores the previous phase at once, before the worker has even finished.
    EXPECT_EQ(controller->state().phase, UpdatePhase::Idle);
    controller->waitForIdle();
    EXPECT_EQ(controller->state().phase, UpdatePhase::Idle);
    EXPECT_EQ(f.recorder.phases().back(), UpdatePhase::Idle);

    f.transport->getGate.open();
    controller->checkForUpdates(true);
    controller->waitForIdle();
    ASSERT_EQ(controller->state().phase, UpdatePhase::Available);

    f.transport->chunkGate.close();
    controller->downloadPackage(nullptr);
    ASSERT_TRUE(f.transport->chunkGate.awaitArrivals(1));
    controller->cancel();
    controller->waitForIdle();
    // Cancelling a download returns to Available and keeps the manifest, so the same download can
    // start again.
    EXPECT_EQ(controller->state().phase, UpdatePhase::Available);
    EXPECT_EQ(f.recorder.phases().back(), UpdatePhase::Available);
    EXPECT_FALSE(controller->state().manifest.packageUrl.empty());

    // The retry below runs without the gate and must reach ReadyToInstall.
    f.transport->chunkGate.open();
    controller->downloadPackage(nullptr);
    controller->waitForIdle();
    EXPECT_EQ(controller->state().phase, UpdatePhase::ReadyToInstall);
}

// Without a dispatcher the first report of an operation runs on the calling thread; an
// operation started there replaces the reporting one instead of ending the process.
TEST(SelfUpdateController, AnOperationStartedFromAStateCallbackReplacesTheReportingOne)
{
    Fixture f;
    auto controller = f.make(false);
    std::vector<UpdatePhase> phases;
    bool restarted = false;
    const std::thread::id caller = std::this_thread::get_id();
    controller->setStateCallback([&](const UpdateState& state) {
        // Only reports on the calling thread are recorded; the worker's reports are ignored.
        if (std::this_thread::get_id() != caller)
            return;
        phases.push_back(state.phase);
        if (state.phase == UpdatePhase::Checking && !restarted) {
            restarted = true;
            // Starts a second check inside the synchronous Checking report of the first.
            controller->checkForUpdates(false);
        }
    });
    controller->checkForUpdates(true);
    controller->waitForIdle();
    EXPECT_EQ(phases, (std::vector<UpdatePhase>{UpdatePhase::Checking, UpdatePhase::Checking}));
    EXPECT_EQ(controller->state().phase, UpdatePhase::Available);
    EXPECT_FALSE(controller->state().userInitiated);
    // The replaced check never reached the transport; only the second one sent a request, and its
    // userInitiated is false.
    EXPECT_EQ(f.transport->requests().size(), 1u);
}

// The owner lets go of the controller from a progress report on the worker. The worker
// must finish on its own (AddressSanitizer shows any touch of the freed controller) and
// report nothing more.
TEST(SelfUpdateController, DestroyedFromItsOwnWorkerFinishesWithoutIt)
{
    Fixture f(100000);
    auto controller = f.makeAvailable();
    std::atomic<int> reportsAfter{0};
    std::atomic<bool> released{false};
    std::mutex mutex;
    controller->setStateCallback([&](const UpdateState& state) {
        // After the release, any further report counts as a failure.
        if (released) {
            ++reportsAfter;
            return;
        }
        if (state.phase == UpdatePhase::Downloading && state.bytesReceived > 0) {
            // The mutex orders this reset against the test's final read of the pointer.
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
            // The last owning pointer is dropped here, so the controller is destroyed on its own
            // worker thread.
            controller.reset();
        }
    });
    controller->downloadPackage(nullptr);
    // Only the worker holds the transport besides this test once it has ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The transport's use count falls back to 1 only when the worker has released its reference;
    // 20 s is the limit.
    while (f.transport.use_count() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(released);
    EXPECT_EQ(f.transport.use_count(), 1);
    EXPECT_EQ(reportsAfter.load(), 0);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(controller, nullptr);
    // The abandoned download leaves no staged package.
    EXPECT_FALSE(std::filesystem::exists(f.dir.file("staging/app.bin")));
}

// The file system refuses the last bytes of the package only when the part file is
// closed (its size limit is reached there): the download must fail, not stage a short
// file as verified.
TEST(SelfUpdateController, APackageWhoseLastWriteFailsIsNeverVerified)
{
    // The package has 32868 bytes and the file size limit is 32818, so the last 50 bytes cannot be
    // written.
    Fixture f(32768 + 100);
    auto controller = f.makeAvailable();
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past the limit fails instead of ending the process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 32768 + 50;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    controller->downloadPackage(nullptr);
    controller->waitForIdle();
    // The limit and the handler are process-wide, so both are restored right away for the rest of
    // the run.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(controller->state().phase, UpdatePhase::Error);
    EXPECT_NE(controller->state().errorMessage.find("Failed to write the package"),
              std::string::npos)
        << controller->state().errorMessage;
    EXPECT_FALSE(std::filesystem::exists(f.dir.file("staging/app.bin")));
    // Neither the partial file nor a staged file may remain.
    EXPECT_FALSE(std::filesystem::exists(f.dir.file("staging/app.bin.part")));
}

// Even a release from the catalog is refused when it is older than the installed program.
TEST(SelfUpdateController, RefusesToDownloadOrInstallAnOlderVersion)
{
    Fixture f(20000);
    auto controller = f.makeAvailable();
    controller->downloadPackage(nullptr);
    controller->waitForIdle();
    ASSERT_EQ(controller->state().phase, UpdatePhase::ReadyToInstall);
    UpdateState staged = controller->state();

    UpdateManifest older = staged.manifest;
    older.versionName = "2.2.1";
    older.versionCode = 20201;
    // The installed version is 2.2.2 with code 20202, so 2.2.1 with code 20201 is older.
    const std::string refusal =
        "Refusing version 2.2.1: it is older than the installed version 2.2.2 (downgrades are "
        "not installed)";
    controller->downloadPackage(&older);
    // The refusal is synchronous: the state is Error without any wait.
    EXPECT_EQ(controller->state().phase, UpdatePhase::Error);
    EXPECT_EQ(controller->state().errorMessage, refusal);

    staged.manifest = older;
    // Puts the controller back in ReadyToInstall, now with the older manifest and the package
    // staged earlier.
    controller->dispatchState(staged);
    controller->installStagedPackage();
    controller->waitForIdle();
    EXPECT_EQ(controller->state().phase, UpdatePhase::Error);
    EXPECT_EQ(controller->state().errorMessage, refusal);
    EXPECT_EQ(readFile(f.target()), "installed build");
    EXPECT_EQ(f.quits.load(), 0);
    // Only the first check's manifest and the first download's package were requested; both
    // refusals made no request.
    EXPECT_EQ(f.transport->requests().size(), 2u);
}

TEST(AppConfig, CarriesTheCheckerFields)
{
    AppConfig app;
    app.applicationId = "com.kolvanto.motion";
    app.versionName = "2.2.2";
    app.versionCode = 20202;
    app.manifestUrl = kManifestUrl;
    app.connectTimeoutMs = 1234;
    app.transferTimeoutMs = 5678;
    app.productName = "Kolvanto Motion";
    // checkerConfig copies the checker's fields, including both timeouts; productName has no
    // counterpart among the fields checked.
    const CheckerConfig config = app.checkerConfig();
    EXPECT_EQ(config.applicationId, app.applicationId);
    EXPECT_EQ(config.versionName, app.versionName);
    EXPECT_EQ(config.versionCode, app.versionCode);
    EXPECT_EQ(config.manifestUrl, app.manifestUrl);
    EXPECT_EQ(config.connectTimeoutMs, 1234);
    EXPECT_EQ(config.transferTimeoutMs, 5678);
}

} // namespace

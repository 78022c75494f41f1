#include "selfupdate/SelfUpdateController.h"

#include "selfupdate/Sha256.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <future>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace selfupdate {

namespace {

const int kDownloadConnectTimeoutMs = 10000;
const int kDownloadTransferTimeoutMs = 30000;

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The staged file may have sat in a shared folder since it was downloaded: check it
// against the release once more right before it is run. Empty when it matches.
std::string verifyStagedPackage(const UpdateManifest& manifest, const std::string& path)
{
    const std::string mismatch = "Staged package does not match the release digest: " + path;
    std::error_code ec;
    const auto size = std::filesystem::file_size(std::filesystem::u8path(path), ec);
    if (ec)
        return "Staged package cannot be read: " + path;
    if (manifest.sizeBytes > 0 && static_cast<std::int64_t>(size) != manifest.sizeBytes)
        return mismatch;
    try {
        if (manifest.sha256.empty() ||
            lowerCase(Sha256::hashFile(path)) != lowerCase(manifest.sha256))
            return mismatch;
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

bool isRunning(UpdatePhase phase)
{
    return phase == UpdatePhase::Checking || phase == UpdatePhase::Downloading ||
           phase == UpdatePhase::LaunchingInstaller;
}

// A signed release stays a release: an older one is never put in place of this program.
std::string downgradeRefusal(const UpdateManifest& manifest, const InstalledAppInfo& installed)
{
    const bool byName = !manifest.versionName.empty() && !installed.versionName.empty();
    const bool older =
        byName ? UpdateManifest::compareVersions(manifest.versionName, installed.versionName) < 0
               : installed.versionCode > 0 && manifest.versionCode < installed.versionCode;
    if (!older)
        return {};
    const std::string installedText =
        byName ? installed.versionName : std::to_string(installed.versionCode);
    const std::string offeredText =
        byName ? manifest.versionName : std::to_string(manifest.versionCode);
    return "Refusing version " + offeredText + ": it is older than the installed version " +
           installedText + " (downgrades are not installed)";
}

} // namespace

struct SelfUpdateController::Core
{
    Core(CheckerConfig checkerConfig_, InstallOptions installOptions_, std::string stagingDir_,
         std::shared_ptr<HttpTransport> transport_)
        : checkerConfig(std::move(checkerConfig_)), installOptions(std::move(installOptions_)),
          stagingDir(std::move(stagingDir_)),
          transport(transport_ ? std::move(transport_) : HttpTransport::createDefault()),
          checker(checkerConfig, transport),
          downloader(stagingDir, transport, kDownloadConnectTimeoutMs, kDownloadTransferTimeoutMs),
          installer(installOptions), currentState(freshState())
    {}

    UpdateState freshState() const
    {
        UpdateState fresh;
        fresh.currentVersionName = checkerConfig.versionName;
        fresh.currentVersionCode = checkerConfig.versionCode;
        return fresh;
    }

    bool onWorkerThread() const { return workerId.load() == std::this_thread::get_id(); }

    // Stores the changed state and reports it, unless `operation` has been cancelled or
    // replaced in the meantime. The check and the store happen under one lock, so a
    // cancel() cannot be overtaken by a late report of the operation it cancelled.
    void report(std::uint64_t operation, const Change& change)
    {
        UpdateState next;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (operation != currentOperation)
                return;
            next = currentState;
            change(next);
        }
        store(next, operation);
    }

    // Stores and reports; with an operation number, only while that operation is current.
    void store(const UpdateState& state, std::uint64_t operation = 0)
    {
        StateCallback callback;
        UiDispatcher dispatcher;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (operation != 0 && operation != currentOperation)
                return;
            currentState = state;
            callback = stateCallback;
            dispatcher = uiDispatcher;
        }
        if (!callback)
            return;
        if (dispatcher)
            invokeFromWorker([&] { dispatcher([callback, state] { callback(state); }); });
        else
            invokeFromWorker([&] { callback(state); });
    }

    void quit()
    {
        QuitCallback callback;
        UiDispatcher dispatcher;
        {
            std::lock_guard<std::mutex> lock(mutex);
            callback = quitCallback;
            dispatcher = uiDispatcher;
        }
        if (!callback)
            return;
        if (dispatcher)
            invokeFromWorker([&] { dispatcher(callback); });
        else
            invokeFromWorker(callback);
    }

    void invokeFromWorker(const Task& task) const
    {
        if (!onWorkerThread()) {
            task();
            return;
        }
        try {
            task();
        } catch (...) {
            // Must not unwind through the transport and downloader on the worker.
        }
    }

    void runCheck(std::uint64_t operation, bool userInitiated)
    {
        const UpdateState result = checker.checkForUpdate(userInitiated, &cancelRequested);
        if (!cancelRequested)
            store(result, operation);
    }

    void runDownload(std::uint64_t operation, const UpdateManifest& manifest, bool install)
    {
        const auto progress = [&](std::int64_t received, std::int64_t total) {
            if (cancelRequested)
                return;
            report(operation, [&](UpdateState& next) {
                next.phase = UpdatePhase::Downloading;
                next.manifest = manifest;
                next.bytesReceived = received;
                next.bytesTotal = total;
            });
        };
        std::string path;
        try {
            path = downloader.downloadAndVerify(manifest, progress, &cancelRequested);
        } catch (const std::exception& error) {
            if (!cancelRequested)
                reportError(operation, error.what());
            return;
        }
        if (cancelRequested)
            return;
        report(operation, [&](UpdateState& next) {
            next.phase = UpdatePhase::ReadyToInstall;
            next.manifest = manifest;
            next.stagedPackagePath = path;
            next.bytesReceived = next.bytesTotal >= 1 ? next.bytesTotal : manifest.sizeBytes;
            next.errorMessage.clear();
        });
        if (!install)
            return;
        report(operation, [](UpdateState& next) {
            next.phase = UpdatePhase::LaunchingInstaller;
            next.errorMessage.clear();
        });
        runInstall(operation, manifest, path);
    }

    void runInstall(std::uint64_t operation, const UpdateManifest& manifest,
                    const std::string& stagedPath)
    {
        InstallResult result;
        result.message = verifyStagedPackage(manifest, stagedPath);
        if (result.message.empty())
            result = installer.executeUpdate(manifest, stagedPath);
        {
            std::lock_guard<std::mutex> lock(mutex);
            lastResult = result;
        }
        if (!result.success) {
            reportError(operation, result.message.empty() ? "Installation failed" : result.message);
            return;
        }
        report(operation, [](UpdateState& next) {
            next.phase = UpdatePhase::InstallerLaunched;
            next.errorMessage.clear();
        });
        if (result.shouldQuit)
            quit();
    }

    void reportError(std::uint64_t operation, const std::string& message)
    {
        report(operation, [&message](UpdateState& next) {
            next.phase = UpdatePhase::Error;
            next.errorMessage = message;
        });
    }

    mutable std::mutex mutex;
    std::atomic<bool> cancelRequested{false};
    std::atomic<std::thread::id> workerId{};
    CheckerConfig checkerConfig;
    InstallOptions installOptions;
    std::string stagingDir;
    std::shared_ptr<HttpTransport> transport;
    SelfUpdateChecker checker;
    PackageDownloader downloader;
    UpdateInstaller installer;
    UpdateState currentState;
    InstallResult lastResult;
    StateCallback stateCallback;
    UiDispatcher uiDispatcher;
    QuitCallback quitCallback;
    // Numbers the operations; only the current one may report.
    std::uint64_t currentOperation = 0;
    // What cancel() returns to.
    UpdateState stateBeforeOperation;
};

namespace {

// The previous value is destroyed after the lock is released, in case its destructor
// calls back into the controller.
template <typename Value> void replaceUnderLock(std::mutex& mutex, Value& member, Value value)
{
    std::lock_guard<std::mutex> lock(mutex);
    std::swap(member, value);
}

} // namespace

CheckerConfig AppConfig::checkerConfig() const
{
    return CheckerConfig{applicationId,    versionName,       versionCode,      manifestUrl,
                         connectTimeoutMs, transferTimeoutMs, trustedPublicKeys};
}

SelfUpdateController::SelfUpdateController(CheckerConfig checkerConfig,
                                           InstallOptions installOptions, std::string stagingDir,
                                           std::shared_ptr<HttpTransport> transport)
    : core(std::make_shared<Core>(std::move(checkerConfig), std::move(installOptions),
                                  std::move(stagingDir), std::move(transport)))
{}

SelfUpdateController::~SelfUpdateController()
{
    StateCallback stateCallback;
    UiDispatcher uiDispatcher;
    QuitCallback quitCallback;
    {
        std::lock_guard<std::mutex> lock(core->mutex);
        ++core->currentOperation;
        std::swap(stateCallback, core->stateCallback);
        std::swap(uiDispatcher, core->uiDispatcher);
        std::swap(quitCallback, core->quitCallback);
    }
    core->cancelRequested = true;
    if (!worker.joinable())
        return;
    // Destroyed from one of its own callbacks: a thread cannot join itself. The worker
    // keeps its share of the core and ends without reporting.
    if (core->onWorkerThread())
        worker.detach();
    else
        worker.join();
}

void SelfUpdateController::setStateCallback(StateCallback callback)
{
    replaceUnderLock(core->mutex, core->stateCallback, std::move(callback));
}

void SelfUpdateController::setUiDispatcher(UiDispatcher dispatcher)
{
    replaceUnderLock(core->mutex, core->uiDispatcher, std::move(dispatcher));
}

void SelfUpdateController::setQuitCallback(QuitCallback callback)
{
    replaceUnderLock(core->mutex, core->quitCallback, std::move(callback));
}

UpdateState SelfUpdateController::state() const
{
    std::lock_guard<std::mutex> lock(core->mutex);
    return core->currentState;
}

InstallResult SelfUpdateController::lastInstallResult() const
{
    std::lock_guard<std::mutex> lock(core->mutex);
    return core->lastResult;
}

void SelfUpdateController::requireControllingThread(const char* operation) const
{
    if (core->onWorkerThread())
        throw std::logic_error(std::string("SelfUpdateController::") + operation +
                               " cannot be called from the update worker thread");
}

void SelfUpdateController::joinWorker()
{
    if (core->onWorkerThread() || !worker.joinable())
        return;
    worker.join();
    core->workerId = std::thread::id();
}

void SelfUpdateController::cancelAndJoin()
{
    core->cancelRequested = true;
    joinWorker();
}

void SelfUpdateController::startOperation(
    const char* name, const Change& change,
    const std::function<std::string(const UpdateState&)>& refusal, Body body)
{
    requireControllingThread(name);
    cancelAndJoin();
    core->cancelRequested = false;
    UpdateState next;
    std::uint64_t operation = 0;
    {
        std::lock_guard<std::mutex> lock(core->mutex);
        operation = ++core->currentOperation;
        core->stateBeforeOperation = core->currentState;
        next = core->currentState;
    }
    change(next);
    const std::string reason = refusal(next);
    if (!reason.empty()) {
        next.phase = UpdatePhase::Error;
        next.errorMessage = reason;
        core->store(next, operation);
        return;
    }
    core->store(next, operation);
    // A state callback on this thread may have started a newer operation already.
    {
        std::lock_guard<std::mutex> lock(core->mutex);
        if (operation != core->currentOperation)
            return;
    }
    // The worker starts once it is stored: a callback on it may destroy this controller,
    // whose destructor reads the thread object.
    std::promise<void> stored;
    worker = std::thread(
        [core = core, body = std::move(body), operation, next, started = stored.get_future()] {
            started.wait();
            core->workerId = std::this_thread::get_id();
            try {
                body(*core, operation, next);
            } catch (...) {
                // Nobody could receive it on this thread; the operation simply ends.
            }
        });
    stored.set_value();
}

void SelfUpdateController::checkForUpdates(bool userInitiated)
{
    const std::string locationProblem = core->installer.installLocationProblem();
    startOperation(
        "checkForUpdates",
        [userInitiated](UpdateState& next) {
            next.phase = UpdatePhase::Checking;
            next.errorMessage.clear();
            next.userInitiated = userInitiated;
        },
        [&locationProblem](const UpdateState&) { return locationProblem; },
        [userInitiated](Core& core, std::uint64_t operation, const UpdateState&) {
            core.runCheck(operation, userInitiated);
        });
}

void SelfUpdateController::downloadPackage(const UpdateManifest* manifest)
{
    beginDownload("downloadPackage", manifest, false);
}

void SelfUpdateController::downloadAndInstall(const UpdateManifest* manifest)
{
    beginDownload("downloadAndInstall", manifest, true);
}

void SelfUpdateController::beginDownload(const char* name, const UpdateManifest* manifest,
                                         bool install)
{
    const std::optional<UpdateManifest> given =
        manifest ? std::optional<UpdateManifest>(*manifest) : std::nullopt;
    const InstalledAppInfo installed = core->checker.getInstalledAppInfo();
    startOperation(
        name,
        [&given](UpdateState& next) {
            if (given)
                next.manifest = *given;
            next.phase = UpdatePhase::Downloading;
            next.bytesReceived = 0;
            next.bytesTotal = next.manifest.sizeBytes;
            next.errorMessage.clear();
        },
        [&installed](const UpdateState& next) -> std::string {
            if (next.manifest.packageUrl.empty())
                return "No package URL to download";
            return downgradeRefusal(next.manifest, installed);
        },
        [install](Core& core, std::uint64_t operation, const UpdateState& next) {
            core.runDownload(operation, next.manifest, install);
        });
}

void SelfUpdateController::installStagedPackage()
{
    const InstalledAppInfo installed = core->checker.getInstalledAppInfo();
    startOperation(
        "installStagedPackage",
        [](UpdateState& next) {
            next.phase = UpdatePhase::LaunchingInstaller;
            next.errorMessage.clear();
        },
        [&installed](const UpdateState& next) -> std::string {
            if (next.stagedPackagePath.empty())
                return "No staged package ready to install";
            return downgradeRefusal(next.manifest, installed);
        },
        [](Core& core, std::uint64_t operation, const UpdateState& next) {
            core.runInstall(operation, next.manifest, next.stagedPackagePath);
        });
}

void SelfUpdateController::cancel()
{
    core->cancelRequested = true;
    UpdateState restored;
    {
        std::lock_guard<std::mutex> lock(core->mutex);
        const UpdatePhase phase = core->currentState.phase;
        if (phase != UpdatePhase::Checking && phase != UpdatePhase::Downloading)
            return;
        ++core->currentOperation;
        restored = core->stateBeforeOperation;
        if (isRunning(restored.phase)) {
            restored.phase = UpdatePhase::Error;
            restored.errorMessage = "Cancelled";
        }
    }
    core->store(restored);
}

void SelfUpdateController::dismiss()
{
    cancelAndJoin();
    {
        std::lock_guard<std::mutex> lock(core->mutex);
        ++core->currentOperation;
    }
    core->store(core->freshState());
}

void SelfUpdateController::waitForIdle()
{
    joinWorker();
}

void SelfUpdateController::stopWorker()
{
    cancelAndJoin();
}

void SelfUpdateController::dispatchState(const UpdateState& state)
{
    core->store(state);
}

void SelfUpdateController::dispatchQuit()
{
    core->quit();
}

} // namespace selfupdate

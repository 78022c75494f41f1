#include "selfupdate/SelfUpdateController.h"

#include "selfupdate/Sha256.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace selfupdate {

namespace {

// The previous value is destroyed after the lock is released, in case its destructor
// calls back into the controller.
template <typename Value> void replaceUnderLock(std::mutex& mutex, Value& member, Value value)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::swap(member, value);
    }
}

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

} // namespace

CheckerConfig AppConfig::checkerConfig() const
{
    return CheckerConfig{applicationId, versionName,      versionCode,
                         manifestUrl,   connectTimeoutMs, transferTimeoutMs};
}

SelfUpdateController::SelfUpdateController(CheckerConfig checkerConfig_,
                                           InstallOptions installOptions_, std::string stagingDir_,
                                           std::shared_ptr<HttpTransport> transport_)
    : checkerConfig(std::move(checkerConfig_)), installOptions(std::move(installOptions_)),
      stagingDir(std::move(stagingDir_)),
      transport(transport_ ? std::move(transport_) : HttpTransport::createDefault()),
      checker(checkerConfig, transport),
      downloader(stagingDir, transport, kDownloadConnectTimeoutMs, kDownloadTransferTimeoutMs),
      installer(installOptions), currentState(freshState())
{}

SelfUpdateController::~SelfUpdateController()
{
    cancelRequested = true;
    if (!worker.joinable())
        return;
    // Destroyed from one of its own callbacks: a thread cannot join itself.
    if (onWorkerThread())
        worker.detach();
    else
        worker.join();
}

void SelfUpdateController::setStateCallback(StateCallback callback)
{
    replaceUnderLock(mutex, stateCallback, std::move(callback));
}

void SelfUpdateController::setUiDispatcher(UiDispatcher dispatcher)
{
    replaceUnderLock(mutex, uiDispatcher, std::move(dispatcher));
}

void SelfUpdateController::setQuitCallback(QuitCallback callback)
{
    replaceUnderLock(mutex, quitCallback, std::move(callback));
}

UpdateState SelfUpdateController::state() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return currentState;
}

InstallResult SelfUpdateController::lastInstallResult() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return lastResult;
}

bool SelfUpdateController::onWorkerThread() const
{
    return workerId.load() == std::this_thread::get_id();
}

void SelfUpdateController::requireControllingThread(const char* operation) const
{
    if (onWorkerThread())
        throw std::logic_error(std::string("SelfUpdateController::") + operation +
                               " cannot be called from the update worker thread");
}

void SelfUpdateController::joinWorker()
{
    if (onWorkerThread() || !worker.joinable())
        return;
    worker.join();
    workerId = std::thread::id();
}

void SelfUpdateController::cancelAndJoin()
{
    cancelRequested = true;
    joinWorker();
}

void SelfUpdateController::beginOperation(const char* operation)
{
    requireControllingThread(operation);
    cancelAndJoin();
    cancelRequested = false;
}

void SelfUpdateController::reportAndStart(UpdateState next, const char* missingInput,
                                          std::function<void()> body)
{
    if (missingInput) {
        next.phase = UpdatePhase::Error;
        next.errorMessage = missingInput;
        dispatchState(next);
        return;
    }
    dispatchState(next);
    startWorker(std::move(body));
}

void SelfUpdateController::startWorker(std::function<void()> body)
{
    worker = std::thread([this, body = std::move(body)] {
        workerId = std::this_thread::get_id();
        try {
            body();
        } catch (...) {
            // Nobody could receive it on this thread; the operation simply ends.
        }
    });
}

UpdateState SelfUpdateController::freshState() const
{
    UpdateState fresh;
    fresh.currentVersionName = checkerConfig.versionName;
    fresh.currentVersionCode = checkerConfig.versionCode;
    return fresh;
}

UpdateState
SelfUpdateController::currentStateWith(const std::function<void(UpdateState&)>& change) const
{
    UpdateState next = state();
    change(next);
    return next;
}

void SelfUpdateController::checkForUpdates(bool userInitiated)
{
    beginOperation("checkForUpdates");
    const UpdateState next = currentStateWith([userInitiated](UpdateState& s) {
        s.phase = UpdatePhase::Checking;
        s.errorMessage.clear();
        s.userInitiated = userInitiated;
    });
    reportAndStart(next, nullptr, [this, userInitiated] {
        const UpdateState result = checker.checkForUpdate(userInitiated, &cancelRequested);
        if (!cancelRequested)
            dispatchState(result);
    });
}

void SelfUpdateController::downloadPackage(const UpdateManifest* manifest)
{
    beginOperation("downloadPackage");
    beginDownload(manifest, false);
}

void SelfUpdateController::downloadAndInstall(const UpdateManifest* manifest)
{
    beginOperation("downloadAndInstall");
    beginDownload(manifest, true);
}

void SelfUpdateController::beginDownload(const UpdateManifest* manifest, bool install)
{
    UpdateState next = state();
    const UpdateManifest chosen = manifest ? *manifest : next.manifest;
    next.phase = UpdatePhase::Downloading;
    next.manifest = chosen;
    next.bytesReceived = 0;
    next.bytesTotal = chosen.sizeBytes;
    next.errorMessage.clear();
    reportAndStart(next, chosen.packageUrl.empty() ? "No package URL to download" : nullptr,
                   [this, chosen, install] { runDownload(chosen, install); });
}

void SelfUpdateController::runDownload(const UpdateManifest& manifest, bool install)
{
    const auto progress = [this, &manifest](std::int64_t received, std::int64_t total) {
        if (cancelRequested)
            return;
        dispatchState(currentStateWith([&](UpdateState& next) {
            next.phase = UpdatePhase::Downloading;
            next.manifest = manifest;
            next.bytesReceived = received;
            next.bytesTotal = total;
        }));
    };
    std::string path;
    try {
        path = downloader.downloadAndVerify(manifest, progress, &cancelRequested);
    } catch (const std::exception& error) {
        if (!cancelRequested) {
            const std::string message = error.what();
            dispatchState(currentStateWith([&message](UpdateState& next) {
                next.phase = UpdatePhase::Error;
                next.errorMessage = message;
            }));
        }
        return;
    }
    if (cancelRequested)
        return;
    dispatchState(currentStateWith([&](UpdateState& next) {
        next.phase = UpdatePhase::ReadyToInstall;
        next.manifest = manifest;
        next.stagedPackagePath = path;
        next.bytesReceived = next.bytesTotal >= 1 ? next.bytesTotal : manifest.sizeBytes;
        next.errorMessage.clear();
    }));
    if (!install)
        return;
    dispatchState(currentStateWith([](UpdateState& next) {
        next.phase = UpdatePhase::LaunchingInstaller;
        next.errorMessage.clear();
    }));
    runInstall(manifest, path);
}

void SelfUpdateController::installStagedPackage()
{
    beginOperation("installStagedPackage");
    const UpdateState next = currentStateWith([](UpdateState& s) {
        s.phase = UpdatePhase::LaunchingInstaller;
        s.errorMessage.clear();
    });
    reportAndStart(next,
                   next.stagedPackagePath.empty() ? "No staged package ready to install" : nullptr,
                   [this, manifest = next.manifest, path = next.stagedPackagePath] {
                       runInstall(manifest, path);
                   });
}

void SelfUpdateController::runInstall(const UpdateManifest& manifest, const std::string& stagedPath)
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
        const std::string message = result.message.empty() ? "Installation failed" : result.message;
        dispatchState(currentStateWith([&message](UpdateState& next) {
            next.phase = UpdatePhase::Error;
            next.errorMessage = message;
        }));
        return;
    }
    dispatchState(currentStateWith([](UpdateState& next) {
        next.phase = UpdatePhase::InstallerLaunched;
        next.errorMessage.clear();
    }));
    if (result.shouldQuit)
        dispatchQuit();
}

void SelfUpdateController::cancel()
{
    cancelRequested = true;
}

void SelfUpdateController::dismiss()
{
    cancelAndJoin();
    dispatchState(freshState());
}

void SelfUpdateController::waitForIdle()
{
    joinWorker();
}

void SelfUpdateController::stopWorker()
{
    cancelAndJoin();
}

void SelfUpdateController::invokeFromWorker(const Task& task) const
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

void SelfUpdateController::dispatchState(const UpdateState& state)
{
    StateCallback callback;
    UiDispatcher dispatcher;
    {
        std::lock_guard<std::mutex> lock(mutex);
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

void SelfUpdateController::dispatchQuit()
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

} // namespace selfupdate

#pragma once

#include "selfupdate/HttpTransport.h"
#include "selfupdate/PackageDownloader.h"
#include "selfupdate/SelfUpdateChecker.h"
#include "selfupdate/UpdateInstaller.h"
#include "selfupdate/UpdateManifest.h"
#include "selfupdate/UpdateState.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace selfupdate {

// The application's update configuration.
struct AppConfig
{
    std::string applicationId;
    std::string versionName;
    std::int64_t versionCode = 0;
    std::string manifestUrl;
    int connectTimeoutMs = 10000;
    int transferTimeoutMs = 10000;
    // Descriptive identity kept for the host; the update code never reads these.
    std::string productId;
    std::string productSlug;
    std::string productKey;
    std::string productName;
    std::string productVersionName;
    std::int64_t productVersionCode = 0;
    // The host starts a quiet check right after start-up.
    bool checkOnStartup = false;

    CheckerConfig checkerConfig() const;
};

// The one object the application talks to about updates. Every long operation runs on
// the controller's single worker thread; a new operation cancels and joins the previous
// one first. State changes are reported through the state callback, through the UI
// dispatcher when one is set (otherwise on the reporting thread).
//
// Operations that start work, dismiss(), waitForIdle(), stopWorker() and the destructor
// belong to the controlling thread. Called from the worker itself (a callback running
// without a dispatcher), starting work throws std::logic_error, and the others skip the
// join they cannot do. Exceptions thrown by callbacks on the worker are discarded there.
class SelfUpdateController
{
public:
    using StateCallback = std::function<void(const UpdateState&)>;
    using Task = std::function<void()>;
    using UiDispatcher = std::function<void(Task)>;
    using QuitCallback = std::function<void()>;

    // A null transport means HttpTransport::createDefault().
    SelfUpdateController(CheckerConfig checkerConfig, InstallOptions installOptions,
                         std::string stagingDir, std::shared_ptr<HttpTransport> transport);
    ~SelfUpdateController();

    SelfUpdateController(const SelfUpdateController&) = delete;
    SelfUpdateController& operator=(const SelfUpdateController&) = delete;

    void setStateCallback(StateCallback callback);
    void setUiDispatcher(UiDispatcher dispatcher);
    void setQuitCallback(QuitCallback callback);

    UpdateState state() const;
    InstallResult lastInstallResult() const;

    void checkForUpdates(bool userInitiated);
    // A null manifest means the one of the current state.
    void downloadPackage(const UpdateManifest* manifest);
    void downloadAndInstall(const UpdateManifest* manifest);
    void installStagedPackage();
    // Only raises the cancel request; returns at once.
    void cancel();
    void dismiss();
    void waitForIdle();
    void stopWorker();

    void dispatchState(const UpdateState& state);
    void dispatchQuit();

private:
    bool onWorkerThread() const;
    void requireControllingThread(const char* operation) const;
    void joinWorker();
    void cancelAndJoin();
    void beginOperation(const char* operation);
    // Reports next and runs body on a new worker, or reports the error when input is missing.
    void reportAndStart(UpdateState next, const char* missingInput, std::function<void()> body);
    void startWorker(std::function<void()> body);
    UpdateState freshState() const;
    UpdateState currentStateWith(const std::function<void(UpdateState&)>& change) const;
    void beginDownload(const UpdateManifest* manifest, bool install);
    void runDownload(const UpdateManifest& manifest, bool install);
    void runInstall(const UpdateManifest& manifest, const std::string& stagedPath);
    void invokeFromWorker(const Task& task) const;

    mutable std::mutex mutex;
    std::thread worker;
    std::atomic<bool> cancelRequested{false};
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
    std::atomic<std::thread::id> workerId{};
};

} // namespace selfupdate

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
#include <vector>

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
    std::vector<std::string> trustedPublicKeys;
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
// join they cannot do; the destructor then leaves the worker to finish on its own, with
// no callbacks left to call. An operation started from a state callback on the
// controlling thread replaces the one that reported. Exceptions thrown by callbacks on
// the worker are discarded there.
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
    // Stops a running check or download and reports the state from before it (an error
    // "Cancelled" when that was itself a running operation). Returns at once.
    void cancel();
    void dismiss();
    void waitForIdle();
    void stopWorker();

    void dispatchState(const UpdateState& state);
    void dispatchQuit();

private:
    // Everything the worker touches. The worker holds a share of it, so a controller
    // destroyed from its own worker leaves nothing freed behind the running thread.
    struct Core;
    using Change = std::function<void(UpdateState&)>;
    // Runs on the worker with the state that was reported when the operation started.
    using Body = std::function<void(Core&, std::uint64_t operation, const UpdateState& started)>;

    void requireControllingThread(const char* operation) const;
    void joinWorker();
    void cancelAndJoin();
    // Starts an operation: the state after `change` is reported and `body` runs on a new
    // worker, unless `refusal` gives a reason not to start (then reported as the error).
    void startOperation(const char* name, const Change& change,
                        const std::function<std::string(const UpdateState&)>& refusal, Body body);
    void beginDownload(const char* name, const UpdateManifest* manifest, bool install);

    std::shared_ptr<Core> core;
    std::thread worker;
};

} // namespace selfupdate

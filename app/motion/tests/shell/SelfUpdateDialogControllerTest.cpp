/*
 * Tests how SelfUpdateDialog follows the states broadcast for its own controller, how a state sent
 * from another thread reaches it, and how its buttons call into a SelfUpdateController depending
 * on the phase the dialog last stored. Controllers point at loopback: port 1, where a check fails
 * fast with Error, or a SilentPeer, where a check stays in Checking until cancelled. Changes from
 * the worker reach dialogs later, so tests spin the event loop with pollUntil and pollFor, and
 * waitForIdle before reading the controller's own state.
 */
#include "UpdateTestSupport.h"

#include "selfupdate/SelfUpdateController.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using kolvanto::SelfUpdateDialog;
using selfupdate::SelfUpdateController;
using selfupdate::UpdatePhase;
using selfupdate::UpdateState;
using updatetest::isButtonEnabled;

namespace {

const QString kName = QStringLiteral("Kolvanto Motion");

// A loopback peer that takes connections and never answers: a check against it stays
// in Checking until it is cancelled.
class SilentPeer
{
public:
    // Binding to port 0 lets the system pick a free port, read back with getsockname; if any step
    // fails, port stays 0 and tests assert on that. Nothing ever accepts, so clients connect
    // through the backlog and then read nothing.
    SilentPeer() : fd(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        auto* raw = reinterpret_cast<sockaddr*>(&address);
        if (bind(fd, raw, length) == 0 && listen(fd, 8) == 0 && getsockname(fd, raw, &length) == 0)
            port = ntohs(address.sin_port);
    }
    ~SilentPeer() { close(fd); }
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;

    // The copy operations are deleted so only one object closes this descriptor.
    const int fd;
    int port = 0;
};

// Nothing listens on port 1: a check started there fails quickly without leaving loopback.
std::shared_ptr<SelfUpdateController> offlineController(int port = 1)
{
    selfupdate::CheckerConfig config;
    config.applicationId = "com.orvane.kolvanto.motion";
    config.versionName = "2.2.2";
    config.versionCode = 20202;
    config.manifestUrl =
        "https://127.0.0.1:" + std::to_string(port) + "/software/windows/version.json";
    // Both timeouts are 2 s, bounding how long a started check can run.
    config.connectTimeoutMs = 2000;
    config.transferTimeoutMs = 2000;
    return std::make_shared<SelfUpdateController>(config, selfupdate::InstallOptions{},
                                                  std::string(), nullptr);
}

// Sets only the phase, the current version and the offered version name; every other field keeps
// its default.
UpdateState stateIn(UpdatePhase phase, const std::string& offered = "2.3.0")
{
    UpdateState state;
    state.phase = phase;
    state.currentVersionName = "2.2.2";
    state.manifest.versionName = offered;
    return state;
}

TEST(SelfUpdateDialogBroadcast, ReachesOnlyTheDialogsOfThatController)
{
    // Two controllers, so the test can tell a broadcast for one from a broadcast for the other.
    const auto first = offlineController();
    const auto second = offlineController();
    QWidget host;
    SelfUpdateDialog a(first, kName, &host);
    // Built on the heap with the raw-pointer constructor so it can be deleted in the middle of the
    // test.
    auto* b = new SelfUpdateDialog(first.get(), kName, &host);
    SelfUpdateDialog other(second, kName, &host);

    SelfUpdateDialog::broadcastState(first.get(), stateIn(UpdatePhase::Available));
    EXPECT_EQ(a.phaseBadgeText(), "Available");
    EXPECT_EQ(b->phaseBadgeText(), "Available");
    EXPECT_EQ(b->statusText(), "Update v2.3.0 is available for download.");
    // A dialog of the other controller keeps its stored state as well as its badge.
    EXPECT_EQ(other.phaseBadgeText(), "Idle");
    EXPECT_EQ(other.currentUpdateState().phase, UpdatePhase::Idle);

    // A closed dialog leaves the list; the others keep following.
    delete b;
    // b was deleted above; this broadcast must reach a without touching it.
    SelfUpdateDialog::broadcastState(first.get(), stateIn(UpdatePhase::UpToDate));
    EXPECT_EQ(a.phaseBadgeText(), "UpToDate");
    EXPECT_EQ(other.phaseBadgeText(), "Idle");

    // A broadcast for second changes other only.
    SelfUpdateDialog::broadcastState(second.get(), stateIn(UpdatePhase::Checking));
    EXPECT_EQ(a.phaseBadgeText(), "UpToDate");
    EXPECT_EQ(other.phaseBadgeText(), "Checking");
}

TEST(SelfUpdateDialogBroadcast, ADialogClosedByTheInstallerHandOverDoesNotStopTheOthers)
{
    const auto controller = offlineController();
    QWidget host;
    auto* closing = new SelfUpdateDialog(controller, kName, &host);
    // With WA_DeleteOnClose, the close that InstallerLaunched causes deletes the dialog; QPointer
    // turns null once that happens, which the poll waits for.
    closing->setAttribute(Qt::WA_DeleteOnClose);
    closing->show();
    SelfUpdateDialog staying(controller, kName, &host);
    QPointer<SelfUpdateDialog> watch(closing);

    SelfUpdateDialog::broadcastState(controller.get(), stateIn(UpdatePhase::InstallerLaunched));
    pollUntil([&] { return watch.isNull(); }, std::chrono::milliseconds(2000));
    EXPECT_TRUE(watch.isNull());
    // staying still got the same state although another dialog of the controller closed during the
    // broadcast.
    EXPECT_EQ(staying.statusText(),
              "Update staged. Closing Kolvanto Motion to complete installation and relaunch...");
}

TEST(SelfUpdateDialogBroadcast, StateFromAnotherThreadArrivesQueuedAndDiesWithTheDialog)
{
    // No controller and no parent, so only the thread delivery is exercised.
    auto* dialog = new SelfUpdateDialog(std::shared_ptr<SelfUpdateController>(), kName);
    std::thread([dialog] { dialog->onUpdateStateChanged(stateIn(UpdatePhase::UpToDate)); }).join();
    // Right after the thread has joined the state is not yet shown; it appears only once the event
    // loop runs.
    EXPECT_EQ(dialog->phaseBadgeText(), "Idle");
    EXPECT_TRUE(pollUntil([&] { return dialog->phaseBadgeText() == "UpToDate"; }));

    std::thread([dialog] { dialog->onUpdateStateChanged(stateIn(UpdatePhase::Checking)); }).join();
    // The second state is still queued: it must die with the dialog.
    delete dialog;
    // Running the event loop after the delete gives the queued state a chance to reach the
    // destroyed dialog.
    pollFor(std::chrono::milliseconds(100));
}

// What each action asks of the controller shows in the state the controller stores at once.
struct ActionCase
{
    // name labels the trace, action is the trigger called on the dialog after storedPhase was
    // applied, and controllerPhase with errorMessage is what the controller must hold right after
    // the call.
    const char* name;
    void (SelfUpdateDialog::*action)();
    UpdatePhase storedPhase;
    UpdatePhase controllerPhase;
    const char* errorMessage;
};

TEST(SelfUpdateDialogActions, RouteToTheControllerByTheStoredPhase)
{
    // Without a manifest, a download records "No package URL to download" and an install records
    // "No staged package ready to install" at once, while a check moves to Checking; the primary
    // action downloads from Available, installs from ReadyToInstall and checks from Idle or Error.
    const ActionCase cases[] = {
        {"primary when available downloads", &SelfUpdateDialog::triggerPrimaryAction,
         UpdatePhase::Available, UpdatePhase::Error, "No package URL to download"},
        {"primary when ready installs", &SelfUpdateDialog::triggerPrimaryAction,
         UpdatePhase::ReadyToInstall, UpdatePhase::Error, "No staged package ready to install"},
        {"primary when idle checks", &SelfUpdateDialog::triggerPrimaryAction, UpdatePhase::Idle,
         UpdatePhase::Checking, ""},
        {"primary after an error checks", &SelfUpdateDialog::triggerPrimaryAction,
         UpdatePhase::Error, UpdatePhase::Checking, ""},
        {"download and install when ready installs", &SelfUpdateDialog::triggerDownloadAndInstall,
         UpdatePhase::ReadyToInstall, UpdatePhase::Error, "No staged package ready to install"},
        {"download and install when available downloads",
         &SelfUpdateDialog::triggerDownloadAndInstall, UpdatePhase::Available, UpdatePhase::Error,
         "No package URL to download"},
        {"check", &SelfUpdateDialog::triggerCheckForUpdates, UpdatePhase::Available,
         UpdatePhase::Checking, ""},
        {"download", &SelfUpdateDialog::triggerDownloadUpdate, UpdatePhase::Idle,
         UpdatePhase::Error, "No package URL to download"},
        {"install", &SelfUpdateDialog::triggerInstallUpdate, UpdatePhase::Idle, UpdatePhase::Error,
         "No staged package ready to install"},
    };
    // The silent peer keeps started checks in Checking, so the phase read below cannot have moved
    // on to Error yet.
    SilentPeer peer;
    ASSERT_NE(peer.port, 0);
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto controller = offlineController(peer.port);
        SelfUpdateDialog dialog(controller, kName);
        // This sets only the dialog's stored phase; the controller itself stays Idle until the
        // action runs.
        dialog.applyUpdateState(stateIn(c.storedPhase));
        (dialog.*c.action)();
        const UpdateState now = controller->state();
        EXPECT_EQ(now.phase, c.controllerPhase);
        EXPECT_EQ(now.errorMessage, c.errorMessage);
        if (c.controllerPhase == UpdatePhase::Checking) {
            // Checks started from the dialog count as asked for by the user.
            EXPECT_TRUE(now.userInitiated);
        }
        // The worker is stopped before the controller goes out of scope at the end of this
        // iteration.
        controller->stopWorker();
    }
}

TEST(SelfUpdateDialogActions, AParentlessDialogFollowsItsController)
{
    const auto controller = offlineController();
    SelfUpdateDialog dialog(controller, kName);
    dialog.triggerCheckForUpdates();
    // On port 1 the check fails, and the dialog shows it through the controller alone, without a
    // parent window.
    EXPECT_TRUE(pollUntil([&] { return dialog.phaseBadgeText() == "Error"; }));
    EXPECT_TRUE(dialog.statusText().startsWith("Error: ")) << dialog.statusText().toStdString();
    // A failed check leaves no package to download, so the download button stays off.
    EXPECT_FALSE(dialog.isDownloadButtonEnabled());
}

// Cancel during a check that gets no answer leads back to where the user started, with
// Check Now offered again (not to a dialog where only Cancel and Close work).
TEST(SelfUpdateDialogActions, CancelDuringACheckReturnsToACheckableState)
{
    SilentPeer peer;
    ASSERT_NE(peer.port, 0);
    const auto controller = offlineController(peer.port);
    SelfUpdateDialog dialog(controller, kName);
    dialog.triggerCheckForUpdates();
    // Cancel must hit a check that is actually running, so the test waits to see Checking first.
    ASSERT_TRUE(pollUntil([&] { return dialog.phaseBadgeText() == "Checking"; }));
    EXPECT_TRUE(dialog.isCancelButtonEnabled());
    dialog.triggerCancel();
    EXPECT_TRUE(pollUntil([&] { return dialog.phaseBadgeText() == "Idle"; }))
        << dialog.phaseBadgeText().toStdString();
    EXPECT_TRUE(isButtonEnabled(dialog, QStringLiteral("Check Now")));
    EXPECT_FALSE(dialog.isCancelButtonEnabled());
    // After the worker has finished, the controller's own state must also be back at Idle, not
    // only the dialog's.
    controller->waitForIdle();
    EXPECT_EQ(controller->state().phase, UpdatePhase::Idle);
}

TEST(SelfUpdateDialogActions, ADestroyedDialogDropsTheWorkersReports)
{
    const struct
    {
        const char* name;
        bool reportQueuedFirst;
    } cases[] = {{"destroyed while the worker runs", false},
                 {"destroyed with a report already queued", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto controller = offlineController();
        auto* dialog = new SelfUpdateDialog(controller, kName);
        dialog->triggerCheckForUpdates();
        if (c.reportQueuedFirst)
            controller->waitForIdle();
        delete dialog;
        controller->waitForIdle();
        // Runs the event loop so any report still addressed to the deleted dialog is delivered
        // now.
        pollFor(std::chrono::milliseconds(100));
        EXPECT_EQ(controller->state().phase, UpdatePhase::Error);
        // The controller stays usable with nobody listening.
        controller->checkForUpdates(true);
        controller->waitForIdle();
        pollFor(std::chrono::milliseconds(50));
        EXPECT_EQ(controller->state().phase, UpdatePhase::Error);
    }
}

} // namespace

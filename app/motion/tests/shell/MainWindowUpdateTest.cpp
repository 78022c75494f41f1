/*
 * Drives the main window's self-update flow end to end against a local HTTPS test server. The
 * fixture publishes a manifest that points at a throttled package and puts an older marker program
 * in a temporary install folder. It then builds a controller over a transport that counts manifest
 * requests. Tests open the window and play the modal update dialog with DialogScript. From inside
 * the dialog's own event loop, DialogScript polls the active modal widget on a timer and runs its
 * steps in order, each once its badge condition holds. The checks cover request counts, badge and
 * status texts, progress values, unsaved-work prompts, and whether the relaunched program replaced
 * the target and wrote its marker.
 */
#include "UpdateTestSupport.h"

#include "shell/MainWindow.h"

#include "selfupdate/CurlHttpTransport.h"
#include "selfupdate/ReleaseSignature.h"
#include "selfupdate/SelfUpdateController.h"

#include "FileDialogAnswer.h"
#include "HttpsTestServer.h"
#include "InputDialogAnswer.h"
#include "MessageBoxAnswer.h"

#include <QAbstractButton>
#include <QAction>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace fs = std::filesystem;
using kolvanto::SelfUpdateDialog;
using selfupdate::UpdatePhase;
using selfupdate::test::HttpsTestServer;

namespace {

// Server path of the manifest, and also the substring CountingTransport matches, so package
// downloads are never counted as checks.
const char* const kManifestPath = "/software/windows/version.json";
const QString kReadyStatus = QStringLiteral("Package verified (SHA-256 OK). Ready to install.");

// Reads the file as raw bytes; a missing or unreadable file gives an empty string, which SetUp
// asserts against for the new build.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& content)
{
    // Parent folders are created first so the write also works for a fresh install folder; trunc
    // makes an existing file be replaced rather than appended to.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// The real libcurl transport, counting the manifest requests it makes.
class CountingTransport : public selfupdate::HttpTransport
{
public:
    explicit CountingTransport(const std::string& caFile) : inner(caFile) {}

    selfupdate::HttpResponse get(const std::string& url, int connectTimeoutMs,
                                 int transferTimeoutMs, const std::atomic<bool>* cancel,
                                 std::int64_t maxBodyBytes) override
    {
        // Only requests whose URL contains the manifest path are counted; everything is then
        // passed to the real transport unchanged.
        if (url.find(kManifestPath) != std::string::npos)
            ++manifestRequests;
        return inner.get(url, connectTimeoutMs, transferTimeoutMs, cancel, maxBodyBytes);
    }

    bool downloadStream(const std::string& url, const ChunkCallback& onChunk, int connectTimeoutMs,
                        int transferTimeoutMs, const std::atomic<bool>* cancel,
                        std::string* error) override
    {
        return inner.downloadStream(url, onChunk, connectTimeoutMs, transferTimeoutMs, cancel,
                                    error);
    }

    // Atomic so the counter can be incremented by whichever thread makes requests while tests read
    // it with load().
    std::atomic<int> manifestRequests{0};

private:
    selfupdate::CurlHttpTransport inner;
};

// Plays a modal update dialog from inside its own event loop: each step waits for its
// condition on the dialog and then acts. Past the time limit the dialog is rejected.
class DialogScript : public QObject
{
public:
    using Step = std::function<bool(SelfUpdateDialog&)>;

    // The timer ticks every 20 ms and keeps firing while a dialog's nested event loop runs, so
    // steps act on a dialog whose exec has not returned; the deadline starts counting here, not
    // when the dialog opens.
    DialogScript(std::vector<Step> steps, int limitMs = 30000)
        : steps(std::move(steps)), deadline(limitMs)
    {
        connect(&timer, &QTimer::timeout, this, &DialogScript::tick);
        timer.start(20);
    }

    // True only once every step has returned true, one after another.
    bool completed() const { return next == steps.size(); }
    QString seenTitle;

private:
    void tick()
    {
        // Ticks do nothing unless a SelfUpdateDialog is the active modal widget, so message boxes
        // and file dialogs shown over it are left to their own answer helpers.
        auto* dialog = qobject_cast<SelfUpdateDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Keeps the title of the first update dialog seen, even if later dialogs differ.
        if (seenTitle.isEmpty())
            seenTitle = dialog->windowTitle();
        // At most one step advances per tick, and a step that returns false is simply retried on
        // the next tick.
        if (next < steps.size() && steps[next](*dialog))
            ++next;
        // Once the limit passes, the dialog is rejected on every tick so a stuck flow ends the
        // test instead of hanging it; completed() then stays false.
        if (deadline.hasExpired())
            dialog->reject();
    }

    std::vector<Step> steps;
    std::size_t next = 0;
    QDeadlineTimer deadline;
    QTimer timer;
};

// The step fires only when the dialog's phase badge reads exactly badge; act runs once, and
// returning true moves the script on.
DialogScript::Step whenBadge(const QString& badge, std::function<void(SelfUpdateDialog&)> act)
{
    return [badge, act](SelfUpdateDialog& dialog) {
        if (dialog.phaseBadgeText() != badge)
            return false;
        act(dialog);
        return true;
    };
}

// A button that is not found is silently skipped, so the step still counts as done and the failure
// shows up later as a wrong phase or text.
void click(SelfUpdateDialog& dialog, const QString& text)
{
    if (QPushButton* button = updatetest::dialogButton(dialog, text))
        button->click();
}

class MainWindowUpdateTest : public ::testing::Test
{
protected:
    // Order matters: the server must run before URLs are made, and newBuild must be read before
    // publish, which uses its size for the rate and sizeBytes.
    void SetUp() override
    {
        server.start();
        newBuild = readFile(MARKER_APP_V2);
        ASSERT_FALSE(newBuild.empty());
        server.writeFile("packages/kolvanto-motion.bin", newBuild);
        publish("2.3.0", 20300);

        installDir = fs::path(server.workDir()) / "installed app";
        target = (installDir / "kolvanto-motion").string();
        marker = (installDir / "relaunched.marker").string();
        // The install target starts out as the v1 marker program and is made owner-executable,
        // because the install relaunches this path.
        writeFile(target, readFile(MARKER_APP_V1));
        fs::permissions(target, fs::perms::owner_all);

        transport = std::make_shared<CountingTransport>(server.caFile());
        // The controller reads target and installDir now, so a test that changes target must build
        // a new controller before opening the window.
        controller = makeController(transport);
    }

    // The window's own configuration, pointed at the test server and installation.
    std::shared_ptr<selfupdate::SelfUpdateController>
    makeController(std::shared_ptr<CountingTransport> through) const
    {
        // Starts from the window's own defaults so that only the manifest URL differs from the
        // shipped configuration.
        selfupdate::CheckerConfig config = MainWindow::defaultSelfUpdateConfig().checkerConfig();
        config.manifestUrl = server.url(kManifestPath);
        selfupdate::InstallOptions options;
        options.targetExecutablePath = target;
        // The marker path is handed to the relaunched program; tests wait for that file to appear
        // and read it to see which build ran.
        options.relaunchArgs = {marker};
        options.relaunchAfterInstall = true;
        options.useTrampoline = true;
        return std::make_shared<selfupdate::SelfUpdateController>(
            config, options, (installDir / "staging").string(), std::move(through));
    }

    // A download paced to take about two seconds, so progress shows on its way.
    void publish(const std::string& version, std::int64_t code)
    {
        // The rate is half the package size, so a package of 1,000,000 bytes is served at
        // rate=500000 and takes about two seconds.
        const std::string packageUrl = server.url("/throttle/packages/kolvanto-motion.bin?rate=" +
                                                  std::to_string(newBuild.size() / 2));
        // The server stores files relative to its root, so the leading slash of the manifest path
        // is dropped; sha256 and sizeBytes describe the v2 build so verification passes.
        server.writeFile(std::string(kManifestPath).substr(1),
                         R"({"applicationId":"com.orvane.kolvanto.motion","versionName":")" +
                             version + R"(","versionCode":)" + std::to_string(code) +
                             R"(,"installMode":"binary","arch":"x86_64","minOs":"Debian 12",)"
                             R"("packageUrl":")" +
                             packageUrl + R"(","sha256":")" +
                             selfupdate::test::sha256sumOf(MARKER_APP_V2) + R"(","sizeBytes":)" +
                             std::to_string(newBuild.size()) +
                             R"(,"releaseNotes":"Smoother turns and a calmer idle pose."})");
    }

    void openWindow()
    {
        // Tests expect the window to start its own quiet check once shown, with no extra call.
        window = std::make_unique<MainWindow>(controller, nullptr);
        window->show();
    }

    // Matches the full action text exactly, ellipsis included, and returns null when no action
    // matches, which tests assert before using it.
    QAction* menuAction(const QString& text) const
    {
        for (QAction* action : window->findChildren<QAction*>()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    QPushButton* badge() const
    {
        return window->findChild<QPushButton*>(QStringLiteral("updateStatusBadge"));
    }

    // The phase as the window sees it; this can differ from a controller's own state once that
    // controller has been replaced.
    UpdatePhase windowPhase() const { return window->currentSelfUpdateState().phase; }

    // Downloads the offered update from the badge's dialog and closes it, ready to install.
    void downloadUpdate()
    {
        // The script's first step waits for the "Available" badge, so the quiet check must have
        // found the update before the dialog opens.
        ASSERT_TRUE(waitForWindowPhase(UpdatePhase::Available))
            << window->currentSelfUpdateState().errorMessage;
        DialogScript download(
            {whenBadge("Available", [](SelfUpdateDialog& d) { click(d, "Download Update"); }),
             whenBadge("ReadyToInstall", [](SelfUpdateDialog& d) { click(d, "Close"); })});
        // Clicking the badge opens the dialog modally and returns only after the script closes it,
        // so completed() is checked afterwards.
        badge()->click();
        ASSERT_TRUE(download.completed()) << window->currentSelfUpdateState().errorMessage;
    }

    // The user changes the motion: a keyframe added at the playhead.
    void editMotion()
    {
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            if (button->text() == QStringLiteral("+ Add Keyframe"))
                button->click();
        }
        // A trailing " *" in the title marks unsaved changes, which the install step is expected
        // to ask about.
        ASSERT_TRUE(window->windowTitle().endsWith(QStringLiteral(" *")));
    }

    // "Install & Restart" in the update dialog. An install that goes on takes the window and
    // the dialog with it; one that does not leaves the dialog for the user to close.
    void clickInstall(bool installs)
    {
        std::vector<DialogScript::Step> steps{whenBadge(
            "ReadyToInstall", [](SelfUpdateDialog& d) { click(d, "Install & Restart"); })};
        // If the install does not go ahead, the dialog stays open, so an extra step rejects it
        // instead of leaving it until the 30-second limit.
        if (!installs) {
            steps.push_back([](SelfUpdateDialog& d) {
                d.reject();
                return true;
            });
        }
        DialogScript install(std::move(steps));
        // Reopened from the menu with a staged package, the dialog is expected to show
        // "ReadyToInstall" straight away.
        menuAction(QStringLiteral("Check for Updates..."))->trigger();
        EXPECT_TRUE(install.completed());
    }

    bool waitForWindowPhase(UpdatePhase phase)
    {
        return pollUntil([&] { return windowPhase() == phase; });
    }

    HttpsTestServer server;
    std::string newBuild;
    fs::path installDir;
    std::string target;
    std::string marker;
    std::shared_ptr<CountingTransport> transport;
    std::shared_ptr<selfupdate::SelfUpdateController> controller;
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowUpdateTest, StartsExactlyOneQuietCheckAndShowsTheBadge)
{
    openWindow();
    EXPECT_FALSE(window->isUpdateStatusBadgeVisible());

    ASSERT_TRUE(waitForWindowPhase(UpdatePhase::Available))
        << window->currentSelfUpdateState().errorMessage;
    // The extra half second gives a duplicate check time to happen, so a count of one shows that
    // only one was made.
    pollFor(std::chrono::milliseconds(500));
    EXPECT_EQ(transport->manifestRequests.load(), 1);
    EXPECT_FALSE(window->currentSelfUpdateState().userInitiated);
    EXPECT_TRUE(window->isUpdateStatusBadgeVisible());
    EXPECT_EQ(window->updateStatusBadgeText(), QStringLiteral("⬆ Update Available (v2.3.0)"));
    ASSERT_NE(badge(), nullptr);
    EXPECT_TRUE(badge()->isVisible());

    // The catalog now offers nothing newer: the badge goes away.
    publish("2.2.2", 20202);
    window->checkForAppUpdates(true);
    ASSERT_TRUE(waitForWindowPhase(UpdatePhase::UpToDate))
        << window->currentSelfUpdateState().errorMessage;
    EXPECT_FALSE(window->isUpdateStatusBadgeVisible());
    // Only the explicit check adds a request.
    EXPECT_EQ(transport->manifestRequests.load(), 2);
}

TEST_F(MainWindowUpdateTest, AUserCheckBeforeStartUpReplacesTheQuietOne)
{
    openWindow();
    QAction* check = menuAction(QStringLiteral("Check for Updates..."));
    ASSERT_NE(check, nullptr);

    QString statusSeen;
    // The check is triggered right after show, and one request in total shows that the user's
    // check took the place of the quiet one.
    DialogScript script({whenBadge("Available", [&](SelfUpdateDialog& dialog) {
        statusSeen = dialog.statusText();
        dialog.reject();
    })});
    // trigger() blocks in the dialog's exec until the script rejects it.
    check->trigger();

    EXPECT_TRUE(script.completed());
    EXPECT_EQ(script.seenTitle, QStringLiteral("Software Update — Kolvanto Motion"));
    EXPECT_EQ(statusSeen, QStringLiteral("Update v2.3.0 is available for download."));
    pollFor(std::chrono::milliseconds(500));
    EXPECT_EQ(transport->manifestRequests.load(), 1);
    EXPECT_TRUE(window->currentSelfUpdateState().userInitiated);
    EXPECT_EQ(window->updateStatusBadgeText(), QStringLiteral("⬆ Update Available (v2.3.0)"));
}

TEST_F(MainWindowUpdateTest, AReplacedControllerCancelsTheQuietCheckAndIsLetGo)
{
    // The window is not shown yet, so its quiet check has not run when the controller is swapped.
    window = std::make_unique<MainWindow>(controller, nullptr);
    const auto replacementTransport = std::make_shared<CountingTransport>(server.caFile());
    const auto replacement = makeController(replacementTransport);
    window->setSelfUpdateController(replacement);
    window->show();
    // After a second, neither transport has made a request: the old check was cancelled and the
    // replacement started none by itself.
    pollFor(std::chrono::milliseconds(1000));
    EXPECT_EQ(transport->manifestRequests.load(), 0);
    EXPECT_EQ(replacementTransport->manifestRequests.load(), 0);
    EXPECT_EQ(window->selfUpdateController(), replacement.get());
    EXPECT_EQ(window->selfUpdateControllerShared(), replacement);

    // The old controller still works but no longer reaches the window.
    controller->checkForUpdates(true);
    controller->waitForIdle();
    pollFor(std::chrono::milliseconds(200));
    EXPECT_EQ(controller->state().phase, UpdatePhase::Available);
    EXPECT_EQ(windowPhase(), UpdatePhase::Idle);
    EXPECT_FALSE(window->isUpdateStatusBadgeVisible());

    // A check started through the window goes to the replacement and brings the badge back.
    window->checkForAppUpdates(false);
    ASSERT_TRUE(waitForWindowPhase(UpdatePhase::Available))
        << window->currentSelfUpdateState().errorMessage;
    EXPECT_EQ(window->updateStatusBadgeText(), QStringLiteral("⬆ Update Available (v2.3.0)"));
}

// It also says whether this build checks release signatures (this one has no key).
TEST_F(MainWindowUpdateTest, AboutBoxNamesTheVersionAndBuild)
{
    openWindow();
    QAction* about = menuAction(QStringLiteral("About Kolvanto Motion"));
    ASSERT_NE(about, nullptr);
    QString title;
    QString text;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            box->accept();
        }
    });
    answer.start(20);
    about->trigger();
    EXPECT_EQ(title, QStringLiteral("About Kolvanto Motion"));
    // The expected wording depends on whether this build has any trusted release-signing keys.
    const QString signatures =
        selfupdate::ReleaseSignature::buildTrustedKeys().empty()
            ? QStringLiteral("Updates are not signature-checked: this build trusts no "
                             "release-signing key.")
            : QStringLiteral("Updates are installed only when signed with a trusted release "
                             "key (Ed25519).");
    // The box text is rich text, so the ampersand in the name appears as an HTML entity.
    EXPECT_EQ(text, QStringLiteral("<b>Kolvanto Motion &amp; Gait Studio</b><br>Version 2.2.2 "
                                   "(Build 20202)<br><br>") +
                        signatures);
}

// A program under /usr came from a package, even where this user could overwrite it:
// Check for Updates says plainly that updates come through the package manager, with no
// build instructions, address or folder, and asks the catalog nothing.
TEST_F(MainWindowUpdateTest, APackageInstallIsUpdatedThroughThePackageManager)
{
    // The target is moved under /usr, and the controller is rebuilt because makeController reads
    // target.
    target = "/usr/bin/kolvanto_motion";
    controller = makeController(transport);
    openWindow();
    QString statusSeen;
    DialogScript script({whenBadge("Error",
                                   [&](SelfUpdateDialog& dialog) {
                                       statusSeen = dialog.statusText();
                                       dialog.reject();
                                   })},
                        10000);
    menuAction(QStringLiteral("Check for Updates..."))->trigger();
    EXPECT_TRUE(script.completed());
    EXPECT_EQ(statusSeen,
              QStringLiteral("Error: This program was installed by the system's package manager, "
                             "and its updates come through the package manager too (for example: "
                             "sudo apt update && sudo apt upgrade)."));
    // No manifest request is made for a package-manager install.
    EXPECT_EQ(transport->manifestRequests.load(), 0);
}

TEST_F(MainWindowUpdateTest, DownloadsFromTheBadgeAndInstallsFromTheMenu)
{
    openWindow();
    ASSERT_TRUE(waitForWindowPhase(UpdatePhase::Available))
        << window->currentSelfUpdateState().errorMessage;
    ASSERT_NE(badge(), nullptr);

    std::vector<int> progress;
    QString readyStatus;
    // The progress connection is made in the first step, before the download starts, so no early
    // value is missed.
    DialogScript download({whenBadge("Available",
                                     [&](SelfUpdateDialog& dialog) {
                                         auto* bar = dialog.findChild<QProgressBar*>();
                                         QObject::connect(
                                             bar, &QProgressBar::valueChanged,
                                             [&](int value) { progress.push_back(value); });
                                         click(dialog, "Download Update");
                                     }),
                           whenBadge("ReadyToInstall", [&](SelfUpdateDialog& dialog) {
                               readyStatus = dialog.statusText();
                               click(dialog, "Close");
                           })});
    badge()->click();
    ASSERT_TRUE(download.completed()) << window->currentSelfUpdateState().errorMessage;
    EXPECT_EQ(download.seenTitle, QStringLiteral("Software Update — Kolvanto Motion"));
    EXPECT_EQ(readyStatus, kReadyStatus);
    EXPECT_EQ(window->updateStatusBadgeText(), QStringLiteral("⬆ Ready to Install (v2.3.0)"));
    EXPECT_TRUE(window->isUpdateStatusBadgeVisible());

    // The bar moves through intermediate values and never back until it is full.
    std::vector<int> between;
    // Only values strictly between 0 and 100 are kept; requiring at least two in ascending order
    // shows that real intermediate progress was displayed.
    for (int value : progress) {
        if (value > 0 && value < 100)
            between.push_back(value);
    }
    EXPECT_GE(between.size(), 2u);
    EXPECT_TRUE(std::is_sorted(between.begin(), between.end()));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);

    // Opened again, the dialog shows the staged package and starts no new check.
    QAction* check = menuAction(QStringLiteral("Check for Updates..."));
    ASSERT_NE(check, nullptr);
    QString statusBeforeInstall;
    DialogScript install({whenBadge("ReadyToInstall", [&](SelfUpdateDialog& dialog) {
        statusBeforeInstall = dialog.statusText();
        click(dialog, "Install & Restart");
    })});
    check->trigger();
    EXPECT_TRUE(install.completed());
    EXPECT_EQ(statusBeforeInstall, kReadyStatus);
    // Still one request: reopening the dialog with a staged package does not check again.
    EXPECT_EQ(transport->manifestRequests.load(), 1);

    // A successful install closes the main window, and the relaunched program then writes the
    // marker.
    EXPECT_TRUE(pollUntil([&] { return !window->isVisible(); }));
    EXPECT_EQ(windowPhase(), UpdatePhase::InstallerLaunched);
    ASSERT_TRUE(pollUntil([&] { return fs::exists(marker); }));
    EXPECT_NE(readFile(marker).find("version=2.0.0\n"), std::string::npos) << readFile(marker);
    // The installed file now matches the downloaded package byte for byte.
    EXPECT_EQ(readFile(target), newBuild);
}

// Cancel keeps the unsaved work and the old program: nothing is installed.
TEST_F(MainWindowUpdateTest, InstallAsksAboutUnsavedWorkAndCancelInstallsNothing)
{
    openWindow();
    downloadUpdate();
    editMotion();
    // Answers the next message box with Cancel; it must exist before the click that raises the
    // box.
    MessageBoxAnswer question(QMessageBox::Cancel);
    clickInstall(false);
    ASSERT_TRUE(question.seen());
    EXPECT_EQ(question.title(), QStringLiteral("Unsaved Changes"));
    EXPECT_EQ(question.buttons(), QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    EXPECT_EQ(windowPhase(), UpdatePhase::ReadyToInstall);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" *")));
    // The target is still the v1 program and nothing was relaunched.
    EXPECT_EQ(readFile(target), readFile(MARKER_APP_V1));
    EXPECT_FALSE(fs::exists(marker));
}

// Discard and Save both go on to install, and the window then closes without asking again.
TEST_F(MainWindowUpdateTest, InstallGoesOnAfterDiscardOrSave)
{
    const fs::path savedMotion = fs::path(server.workDir()) / "before the update.kmo.json";
    for (const QMessageBox::StandardButton answer : {QMessageBox::Discard, QMessageBox::Save}) {
        SCOPED_TRACE(answer == QMessageBox::Save ? "save" : "discard");
        // Each pass resets the target, the marker, the controller and the window so that Save
        // starts from the same state as Discard.
        writeFile(target, readFile(MARKER_APP_V1));
        fs::remove(marker);
        controller = makeController(transport);
        openWindow();
        downloadUpdate();
        editMotion();
        // Both helpers are ready before the click, but only Save brings up the name and file
        // dialogs, because the edited motion is new.
        FileDialogAnswer saveAs(QString::fromStdString(savedMotion.string()));
        InputDialogAnswer name;
        MessageBoxAnswer question(answer);
        clickInstall(true);
        EXPECT_TRUE(question.seen());
        EXPECT_EQ(name.seen(), answer == QMessageBox::Save) << "a new motion is named first";
        EXPECT_EQ(saveAs.seen(), answer == QMessageBox::Save);
        EXPECT_TRUE(pollUntil([&] { return !window->isVisible(); }));
        ASSERT_TRUE(pollUntil([&] { return fs::exists(marker); }));
        EXPECT_EQ(readFile(target), newBuild);
        // The window is destroyed before the next pass creates a new one.
        window.reset();
    }
    EXPECT_TRUE(fs::exists(savedMotion)) << "Save wrote the motion before the install";
}

} // namespace

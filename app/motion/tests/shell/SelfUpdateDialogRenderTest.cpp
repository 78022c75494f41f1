/*
 * Drives SelfUpdateDialog without a controller through applyUpdateState and reads back each text,
 * the progress value and every button's enabled state, phase by phase, from a table. States are
 * built by small helpers: stateIn for the installed version, release for an offered manifest, and
 * available, downloading and failed on top of them. Some cases apply a before state first, showing
 * which fields survive when the next state lacks them. Further tests cover literal percent signs
 * in version names, a never-shown dialog reaching InstallerLaunched, and triggers that have no
 * controller to call.
 */
#include "UpdateTestSupport.h"

#include "selfupdate/SelfUpdateController.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <optional>

using kolvanto::SelfUpdateDialog;
using selfupdate::UpdateManifest;
using selfupdate::UpdatePhase;
using selfupdate::UpdateState;
using updatetest::isButtonEnabled;

namespace {

// badge is expected both as badge and as phase label, version both as version label and version
// summary, and progress both as value and percent; close also stands for whether the dialog is
// still visible.
struct Rendered
{
    QString badge;
    QString version;
    QString metadata;
    QString notes;
    QString status;
    int progress;
    bool check;
    bool download;
    bool install;
    bool cancel;
    bool close;
};

// before, when set, is applied ahead of state, so a case can check what the dialog keeps from it.
struct RenderCase
{
    const char* name;
    QString displayName;
    std::optional<UpdateState> before;
    UpdateState state;
    Rendered expected;
};

// Defaults are version 2.2.2, build 20202; the manifest is left empty, so there is no offered
// version and no package URL.
UpdateState stateIn(UpdatePhase phase, const std::string& versionName = "2.2.2",
                    std::int64_t versionCode = 20202)
{
    UpdateState state;
    state.phase = phase;
    state.currentVersionName = versionName;
    state.currentVersionCode = versionCode;
    return state;
}

// A size of 1536 bytes is rendered as "1 KB (1536 bytes)", so the kilobyte figure is not rounded
// up from 1.5.
UpdateManifest release()
{
    UpdateManifest manifest;
    manifest.versionName = "2.3.0";
    manifest.versionCode = 20300;
    manifest.installType = UpdateManifest::InstallType::BinaryCopy;
    manifest.arch = "x86_64";
    manifest.minOs = "Debian 12";
    manifest.sizeBytes = 1536;
    manifest.sha256 = "9f86d081884c7d65";
    manifest.packageUrl = "https://example.invalid/kolvanto-motion.bin";
    manifest.releaseNotes = "Smoother turns.";
    return manifest;
}

UpdateState available(UpdateManifest manifest = release())
{
    UpdateState state = stateIn(UpdatePhase::Available);
    state.manifest = std::move(manifest);
    return state;
}

// Keeps the release manifest of available() and sets the byte counts the progress is computed
// from.
UpdateState downloading(std::int64_t received, std::int64_t total)
{
    UpdateState state = available();
    state.phase = UpdatePhase::Downloading;
    state.bytesReceived = received;
    state.bytesTotal = total;
    return state;
}

UpdateState withPhase(UpdateState state, UpdatePhase phase)
{
    state.phase = phase;
    return state;
}

// An empty packageUrl stands for a failed check and a filled one for a failed download; only the
// second leaves Download Update enabled.
UpdateState failed(const std::string& packageUrl)
{
    UpdateState state = available();
    state.phase = UpdatePhase::Error;
    state.manifest.packageUrl = packageUrl;
    state.errorMessage = "connection refused";
    return state;
}

const QString kName = QStringLiteral("Kolvanto Motion");
const QString kIdleVersion = QStringLiteral("Installed: v2.2.2 (Build 0)");
const QString kAvailableVersion =
    QStringLiteral("Installed: v2.2.2 -> Available: v2.3.0 (Build 20300)");
// The metadata summary is two lines joined by "\n".
const QString kAvailableMetadata =
    QStringLiteral("Mode: Standalone Binary | Architecture: x86_64 | Minimum OS: Debian 12\n"
                   "Size: 1 KB (1536 bytes) | SHA-256: 9f86d081884c7d65");
const QString kAvailableStatus = QStringLiteral("Update v2.3.0 is available for download.");

std::vector<RenderCase> renderCases()
{
    // Size 0 renders as "Unknown size", and empty notes in an offered manifest as "No release
    // notes provided.", which differs from the "No release notes." shown with no offer.
    UpdateManifest setup = release();
    setup.installType = UpdateManifest::InstallType::SetupInstaller;
    setup.sizeBytes = 0;
    setup.releaseNotes.clear();
    // Applied after available(), this state with empty version name and notes must leave the
    // earlier version line, metadata and notes on screen.
    UpdateState readyBare = withPhase(available(), UpdatePhase::ReadyToInstall);
    readyBare.manifest.versionName.clear();
    readyBare.manifest.releaseNotes.clear();
    // Also what the unknown phase 9 must leave behind after available().
    const Rendered availableView{"Available",
                                 kAvailableVersion,
                                 kAvailableMetadata,
                                 "Smoother turns.",
                                 kAvailableStatus,
                                 0,
                                 true,
                                 true,
                                 false,
                                 false,
                                 true};

    // Worked progress numbers: 512 of 1024 shows 50; 2 of 3 shows 66, truncated rather than
    // rounded to 67; an unknown total of -1 shows as 0 bytes and 0%; 2048 of 1024 is capped at
    // 100%. An empty installed version name still shows v2.2.2, and an empty display name falls
    // back to a default name in the status text.
    return {
        {"idle",
         kName,
         std::nullopt,
         stateIn(UpdatePhase::Idle),
         {"Idle", "Installed: v2.2.2 (Build 20202)", "", "No release notes.",
          "Ready to check for updates.", 0, true, false, false, false, true}},
        {"idle with an empty version shows 2.2.2",
         kName,
         std::nullopt,
         stateIn(UpdatePhase::Idle, "", 7),
         {"Idle", "Installed: v2.2.2 (Build 7)", "", "No release notes.",
          "Ready to check for updates.", 0, true, false, false, false, true}},
        {"checking",
         kName,
         std::nullopt,
         stateIn(UpdatePhase::Checking, "2.1.0", 20100),
         {"Checking", "Installed: v2.1.0 (Build 20100)", "", "No release notes.",
          "Querying Orvane Windows release catalog...", 0, false, false, false, true, true}},
        {"up to date",
         kName,
         std::nullopt,
         stateIn(UpdatePhase::UpToDate),
         {"UpToDate", "Installed: v2.2.2 (Latest)", "", "No release notes.",
          "Kolvanto Motion v2.2.2 is up to date.", 100, true, false, false, false, true}},
        {"up to date with an empty display name",
         "",
         std::nullopt,
         stateIn(UpdatePhase::UpToDate, ""),
         {"UpToDate", "Installed: v2.2.2 (Latest)", "", "No release notes.",
          "Kolvanto v2.2.2 is up to date.", 100, true, false, false, false, true}},
        {"available binary of 1536 bytes", kName, std::nullopt, available(), availableView},
        {"available setup of unknown size without notes",
         kName,
         std::nullopt,
         available(setup),
         {"Available", kAvailableVersion,
          "Mode: Setup Installer | Architecture: x86_64 | Minimum OS: Debian 12\n"
          "Size: Unknown size | SHA-256: 9f86d081884c7d65",
          "No release notes provided.", kAvailableStatus, 0, true, true, false, false, true}},
        {"downloading half",
         kName,
         available(),
         downloading(512, 1024),
         {"Downloading", kAvailableVersion, kAvailableMetadata, "Smoother turns.",
          "Downloading update package... 50% (512 / 1024 bytes)", 50, false, false, false, true,
          true}},
        {"downloading two thirds truncates",
         kName,
         available(),
         downloading(2, 3),
         {"Downloading", kAvailableVersion, kAvailableMetadata, "Smoother turns.",
          "Downloading update package... 66% (2 / 3 bytes)", 66, false, false, false, true, true}},
        {"downloading with an unknown total",
         kName,
         available(),
         downloading(4096, -1),
         {"Downloading", kAvailableVersion, kAvailableMetadata, "Smoother turns.",
          "Downloading update package... 0% (4096 / 0 bytes)", 0, false, false, false, true, true}},
        {"downloading past the total",
         kName,
         available(),
         downloading(2048, 1024),
         {"Downloading", kAvailableVersion, kAvailableMetadata, "Smoother turns.",
          "Downloading update package... 100% (2048 / 1024 bytes)", 100, false, false, false, true,
          true}},
        {"ready to install",
         kName,
         std::nullopt,
         withPhase(available(), UpdatePhase::ReadyToInstall),
         {"ReadyToInstall", "Installed: v2.2.2 -> Ready: v2.3.0 (Build 20300)", "",
          "Smoother turns.", "Package verified (SHA-256 OK). Ready to install.", 100, true, false,
          true, false, true}},
        {"ready to install without version or notes keeps both",
         kName,
         available(),
         readyBare,
         {"ReadyToInstall", kAvailableVersion, kAvailableMetadata, "Smoother turns.",
          "Package verified (SHA-256 OK). Ready to install.", 100, true, false, true, false, true}},
        {"launching installer",
         kName,
         withPhase(available(), UpdatePhase::ReadyToInstall),
         withPhase(available(), UpdatePhase::LaunchingInstaller),
         {"LaunchingInstaller", "Installed: v2.2.2 -> Ready: v2.3.0 (Build 20300)", "",
          "Smoother turns.", "Launching update installer...", 100, false, false, false, false,
          true}},
        {"installer launched",
         kName,
         std::nullopt,
         withPhase(available(), UpdatePhase::InstallerLaunched),
         {"LaunchingInstaller", kIdleVersion, "", "No release notes.",
          "Update staged. Closing Kolvanto Motion to complete installation and relaunch...", 100,
          false, false, false, false, false}},
        {"error after a failed check",
         kName,
         std::nullopt,
         failed(""),
         {"Error", kIdleVersion, "", "No release notes.", "Error: connection refused", 0, true,
          false, false, false, true}},
        {"error after a failed download",
         kName,
         std::nullopt,
         failed("https://example.invalid/kolvanto-motion.bin"),
         {"Error", kIdleVersion, "", "No release notes.", "Error: connection refused", 0, true,
          true, false, false, true}},
        {"unknown phase changes nothing", kName, available(),
         withPhase(available(), static_cast<UpdatePhase>(9)), availableView},
    };
}

TEST(SelfUpdateDialogRendering, EveryPhaseShowsItsTexts)
{
    for (const RenderCase& c : renderCases()) {
        SCOPED_TRACE(c.name);
        // The null raw pointer picks the constructor without a controller, so no state arrives
        // except the ones applied here.
        SelfUpdateDialog dialog(static_cast<selfupdate::SelfUpdateController*>(nullptr),
                                c.displayName);
        // Shown first, so the visibility check can see the hand-over to the installer hide it.
        dialog.show();
        if (c.before)
            dialog.applyUpdateState(*c.before);
        dialog.applyUpdateState(c.state);

        // An empty display name is expected to be replaced by the default name in both the title
        // and the heading.
        const QString shownName = c.displayName.isEmpty() ? "Kolvanto" : c.displayName;
        EXPECT_EQ(dialog.windowTitle(), "Software Update — " + shownName);
        // findChild returns the first matching QLabel, which must be the heading with the name.
        const auto* title = dialog.findChild<QLabel*>();
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), shownName);

        // All five buttons exist in every phase; only their enabled state changes.
        for (const char* label :
             {"Check Now", "Download Update", "Install & Restart", "Cancel", "Close"}) {
            EXPECT_NE(updatetest::dialogButton(dialog, label), nullptr) << label;
        }
        const Rendered& want = c.expected;
        EXPECT_EQ(dialog.phaseBadgeText(), want.badge);
        EXPECT_EQ(dialog.phaseLabelText(), want.badge);
        EXPECT_EQ(dialog.versionLabelText(), want.version);
        EXPECT_EQ(dialog.versionSummaryText(), want.version);
        EXPECT_EQ(dialog.metadataSummaryText(), want.metadata);
        EXPECT_EQ(dialog.releaseNotesText(), want.notes);
        EXPECT_EQ(dialog.statusText(), want.status);
        EXPECT_EQ(dialog.progressValue(), want.progress);
        EXPECT_EQ(dialog.progressPercent(), want.progress);
        EXPECT_EQ(isButtonEnabled(dialog, "Check Now"), want.check);
        EXPECT_EQ(dialog.isDownloadButtonEnabled(), want.download);
        EXPECT_EQ(isButtonEnabled(dialog, "Download Update"), want.download);
        EXPECT_EQ(dialog.isInstallButtonEnabled(), want.install);
        EXPECT_EQ(dialog.isCancelButtonEnabled(), want.cancel);
        EXPECT_EQ(isButtonEnabled(dialog, "Close"), want.close);
        // Closing with acceptance belongs to the hand-over to the installer only.
        EXPECT_EQ(dialog.isVisible(), want.close);
        if (!want.close) {
            // A dialog closed by the hand-over must have been accepted.
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
        }

        // The stored state is the applied one as given, even where the view keeps older text, as
        // with readyBare or phase 9.
        EXPECT_EQ(dialog.currentUpdateState().phase, c.state.phase);
        EXPECT_EQ(dialog.currentUpdateState().bytesReceived, c.state.bytesReceived);
        EXPECT_EQ(dialog.currentUpdateState().manifest.versionName, c.state.manifest.versionName);
    }
}

// Version names come from the catalog and the build: a "%N" in them is text, never a
// place for the next value.
TEST(SelfUpdateDialogRendering, PercentSignsInVersionNamesStayAsTheyAre)
{
    UpdateManifest offered = release();
    // The "%1%3" here and "%2" below would be replaced if the names went through QString::arg
    // placeholders.
    offered.versionName = "2.3.0-%1%3";
    UpdateState idle = stateIn(UpdatePhase::Idle, "2.2.2-%2");
    UpdateState checking = stateIn(UpdatePhase::Checking, "2.2.2-%2");
    UpdateState offer = available(offered);
    offer.currentVersionName = "2.2.2-%2";
    const struct
    {
        const char* name;
        UpdateState state;
        QString version;
    } cases[] = {
        {"idle", idle, QStringLiteral("Installed: v2.2.2-%2 (Build 20202)")},
        {"checking", checking, QStringLiteral("Installed: v2.2.2-%2 (Build 20202)")},
        {"available", offer,
         QStringLiteral("Installed: v2.2.2-%2 -> Available: v2.3.0-%1%3 (Build 20300)")},
        {"ready", withPhase(offer, UpdatePhase::ReadyToInstall),
         QStringLiteral("Installed: v2.2.2-%2 -> Ready: v2.3.0-%1%3 (Build 20300)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SelfUpdateDialog dialog(static_cast<selfupdate::SelfUpdateController*>(nullptr), kName);
        dialog.applyUpdateState(c.state);
        // Each phase builds the version line from both names, and none of the percent signs may
        // change.
        EXPECT_EQ(dialog.versionLabelText(), c.version);
    }
}

// Never shown: InstallerLaunched must keep the dialog hidden without accepting it and still
// disable Close.
TEST(SelfUpdateDialogRendering, InstallerLaunchedLeavesAHiddenDialogHidden)
{
    SelfUpdateDialog dialog(static_cast<selfupdate::SelfUpdateController*>(nullptr), kName);
    dialog.applyUpdateState(withPhase(available(), UpdatePhase::InstallerLaunched));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(isButtonEnabled(dialog, "Close"));
}

TEST(SelfUpdateDialogRendering, ActionsWithoutAControllerDoNothing)
{
    // Every trigger the dialog offers, each called with no controller behind it.
    const std::pair<const char*, void (SelfUpdateDialog::*)()> actions[] = {
        {"primary", &SelfUpdateDialog::triggerPrimaryAction},
        {"check", &SelfUpdateDialog::triggerCheckForUpdates},
        {"download", &SelfUpdateDialog::triggerDownloadUpdate},
        {"install", &SelfUpdateDialog::triggerInstallUpdate},
        {"download and install", &SelfUpdateDialog::triggerDownloadAndInstall},
        {"cancel", &SelfUpdateDialog::triggerCancel},
    };
    for (const auto& [name, action] : actions) {
        SCOPED_TRACE(name);
        // An empty shared_ptr selects the shared-ownership constructor with no controller.
        SelfUpdateDialog dialog(std::shared_ptr<selfupdate::SelfUpdateController>(), kName);
        dialog.applyUpdateState(available());
        (dialog.*action)();
        // Runs the event loop so any change a trigger queued would have arrived before the checks.
        pollFor(std::chrono::milliseconds(50));
        EXPECT_EQ(dialog.currentUpdateState().phase, UpdatePhase::Available);
        EXPECT_EQ(dialog.phaseBadgeText(), "Available");
        EXPECT_EQ(dialog.statusText(), kAvailableStatus);
    }
}

} // namespace

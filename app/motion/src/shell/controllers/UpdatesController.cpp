/*
 * Hosts the self-update for the main window. It builds the update configuration and creates a
 * controller when none was given. It binds the controller's state and quit callbacks to the window
 * and mirrors each state into the status badge and any open update dialog. A quiet check is
 * deferred to the event loop at start, and it is dropped if a user check, a controller swap or a
 * non-idle state comes first. showOn must run before start, because binding reports the current
 * state to the badge at once.
 */
#include "shell/controllers/UpdatesController.h"

#include "KolvantoVersion.h"
#include "selfupdate/QtBinding.h"
#include "selfupdate/ReleaseSignature.h"
#include "selfupdate/SelfUpdateController.h"
#include "shell/SelfUpdateDialog.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {

using kolvanto::version::kCode;
using kolvanto::version::kName;
const char* const kUpdateAppId = kolvanto::version::kApplicationId;
const char* const kUpdateDisplayName = "Kolvanto Motion";

} // namespace

UpdatesController::UpdatesController(std::shared_ptr<selfupdate::SelfUpdateController> controller,
                                     Window window)
    : QObject(window.widget), window(std::move(window)), updateController(std::move(controller))
{}

selfupdate::AppConfig UpdatesController::defaultSelfUpdateConfig()
{
    selfupdate::AppConfig config;
    config.applicationId = kUpdateAppId;
    config.versionName = kName;
    config.versionCode = kCode;
    config.manifestUrl = selfupdate::UpdateManifest::defaultManifestUrl();
    // Both the connect and the transfer timeouts are 10 s.
    config.connectTimeoutMs = 10000;
    config.transferTimeoutMs = 10000;
    // The About box reads the same key set to say whether updates are signature-checked.
    config.trustedPublicKeys = selfupdate::ReleaseSignature::buildTrustedKeys();
    // The product id repeats the application id.
    config.productId = kUpdateAppId;
    config.productSlug = "kolvanto-motion";
    config.productKey = "kolvanto-motion";
    config.productName = kUpdateDisplayName;
    config.productVersionName = kName;
    config.productVersionCode = kCode;
    config.checkOnStartup = true;
    return config;
}

void UpdatesController::showOn(QPushButton* updateStatusBadge)
{
    this->updateStatusBadge = updateStatusBadge;
    connect(updateStatusBadge, &QPushButton::clicked, this,
            &UpdatesController::onCheckForUpdatesClicked);
}

void UpdatesController::start()
{
    const selfupdate::AppConfig config = defaultSelfUpdateConfig();
    // A controller is made here only when the constructor received none.
    if (!updateController) {
        selfupdate::InstallOptions options;
        options.relaunchAfterInstall = true;
        options.useTrampoline = true;
        updateController = std::make_shared<selfupdate::SelfUpdateController>(
            config.checkerConfig(), options, std::string(), nullptr);
    }
    bindSelfUpdateController();
    if (config.checkOnStartup) {
        startupUpdateCheckPending = true;
        // A zero-delay timer runs the check once the event loop is running; the pending flag lets
        // a later call cancel it first.
        QTimer::singleShot(0, this, &UpdatesController::runStartupUpdateCheck);
    }
}

void UpdatesController::bindSelfUpdateController()
{
    if (!updateController) {
        return;
    }
    selfupdate::bindQtController(
        updateController, window.widget,
        [this](const selfupdate::UpdateState& state) { onSelfUpdateStateChanged(state); },
        [this] { window.closeForInstall(); });
    // The current state is pushed at once, so the badge and the stored state match a controller
    // that is already mid-update.
    onSelfUpdateStateChanged(updateController->state());
}

void UpdatesController::detachSelfUpdateController()
{
    if (!updateController) {
        return;
    }
    // The callbacks are cleared before cancel(), so no state change the cancel causes can reach
    // this object or the window.
    updateController->setStateCallback({});
    updateController->setQuitCallback({});
    updateController->setUiDispatcher({});
    updateController->cancel();
    updateController.reset();
}

void UpdatesController::setSelfUpdateController(
    std::shared_ptr<selfupdate::SelfUpdateController> controller)
{
    // Clearing the flag keeps the deferred start check from running on the new controller.
    startupUpdateCheckPending = false;
    detachSelfUpdateController();
    updateController = std::move(controller);
    bindSelfUpdateController();
}

void UpdatesController::runStartupUpdateCheck()
{
    // Skipped when a user check or a swap has cleared the flag, or when the controller is in any
    // phase but Idle.
    if (!startupUpdateCheckPending || selfUpdateState.phase != selfupdate::UpdatePhase::Idle) {
        return;
    }
    startupUpdateCheckPending = false;
    if (updateController) {
        // false marks this check as not started by the user.
        updateController->checkForUpdates(false);
    }
}

void UpdatesController::checkForAppUpdates(bool userInitiated)
{
    // A check asked for now replaces the pending start check.
    startupUpdateCheckPending = false;
    if (updateController) {
        updateController->checkForUpdates(userInitiated);
    }
}

void UpdatesController::onSelfUpdateStateChanged(const selfupdate::UpdateState& state)
{
    selfUpdateState = state;
    const QString version = QString::fromStdString(state.manifest.versionName);
    // Only Available and ReadyToInstall show the badge, labelled with the manifest's version name;
    // every other phase hides it.
    switch (state.phase) {
    case selfupdate::UpdatePhase::Available:
        updateStatusBadge->setText(QStringLiteral("⬆ Update Available (v%1)").arg(version));
        updateStatusBadge->show();
        break;
    case selfupdate::UpdatePhase::ReadyToInstall:
        updateStatusBadge->setText(QStringLiteral("⬆ Ready to Install (v%1)").arg(version));
        updateStatusBadge->show();
        break;
    default:
        updateStatusBadge->hide();
        break;
    }
    // Any open update dialog receives the same state.
    kolvanto::SelfUpdateDialog::broadcastState(updateController.get(), state);
}

void UpdatesController::onCheckForUpdatesClicked()
{
    kolvanto::SelfUpdateDialog dialog(updateController, QString::fromLatin1(kUpdateDisplayName),
                                      window.widget);
    dialog.applyUpdateState(selfUpdateState);
    // The window's question about unsaved work becomes the dialog's install guard.
    dialog.setInstallGuard(window.maySetMotionAside);
    // Opening the dialog while idle starts a user-initiated check, so the dialog follows that
    // check from its first state.
    if (selfUpdateState.phase == selfupdate::UpdatePhase::Idle) {
        checkForAppUpdates(true);
    }
    dialog.exec();
}

void UpdatesController::onAboutClicked()
{
    // An empty trusted-key set selects the unsigned wording.
    const QString updates =
        selfupdate::ReleaseSignature::buildTrustedKeys().empty()
            ? QStringLiteral("Updates are not signature-checked: this build trusts no "
                             "release-signing key.")
            : QStringLiteral("Updates are installed only when signed with a trusted release "
                             "key (Ed25519).");
    QMessageBox::about(window.widget, QStringLiteral("About Kolvanto Motion"),
                       QStringLiteral("<b>Kolvanto Motion &amp; Gait Studio</b><br>Version %1 "
                                      "(Build %2)<br><br>%3")
                           .arg(QString::fromLatin1(kName), QString::number(kCode), updates));
}

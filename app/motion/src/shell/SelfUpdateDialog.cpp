/*
 * Shows a self-update controller's state in a dialog and passes button presses back to that
 * controller. A state reaches applyUpdateState in one of four ways: a direct call, the bound
 * callback, onUpdateStateChanged's hop onto the dialog's thread, or broadcastState. It is stored
 * in currentState, and renderPhase then rewrites the badge, labels, progress bar and button states
 * for its phase. A static registry of live dialogs lets broadcastState reach every dialog tied to
 * one controller. The trigger methods read currentState and call the controller, and each install
 * first asks the optional install guard.
 */
#include "shell/SelfUpdateDialog.h"

#include "robot/ThreadHandOff.h"

#include "KolvantoVersion.h"
#include "selfupdate/QtBinding.h"
#include "selfupdate/SelfUpdateController.h"
#include "views/StudioTheme.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

namespace kolvanto {

namespace {

using selfupdate::UpdatePhase;

QString fromUtf8(const std::string& text)
{
    return QString::fromStdString(text);
}

// Truncates toward zero and stays in 0..100. For example, 512 of 2048 gives 25, 2047 of 2048 gives
// 99, and a total of zero or less gives 0.
int downloadPercent(std::int64_t received, std::int64_t total)
{
    if (total <= 0 || received <= 0) {
        return 0;
    }
    // Returns 100 before dividing, so a received count that overruns the total still reads as
    // complete.
    if (received >= total) {
        return 100;
    }
    const auto percent =
        static_cast<int>(static_cast<double>(received) / static_cast<double>(total) * 100.0);
    return std::clamp(percent, 0, 100);
}

} // namespace

// Keeps the controller alive through controllerOwner and uses its raw pointer for every call. An
// empty name falls back to "Kolvanto".
SelfUpdateDialog::SelfUpdateDialog(std::shared_ptr<selfupdate::SelfUpdateController> owner,
                                   const QString& name, QWidget* parent)
    : QDialog(parent), controllerOwner(std::move(owner)), controller(controllerOwner.get()),
      displayName(name.isEmpty() ? QStringLiteral("Kolvanto") : name)
{
    initUi();
}

// Does not own the controller, so the caller must keep it alive for as long as the dialog exists.
SelfUpdateDialog::SelfUpdateDialog(selfupdate::SelfUpdateController* plain, const QString& name,
                                   QWidget* parent)
    : QDialog(parent), controller(plain),
      displayName(name.isEmpty() ? QStringLiteral("Kolvanto") : name)
{
    initUi();
}

SelfUpdateDialog::~SelfUpdateDialog()
{
    // Leaves the registry first, so broadcastState cannot reach a dialog that is being destroyed.
    openDialogs().removeAll(this);
    // Only a dialog that bound itself in initUi clears the controller's state callback, by passing
    // an empty one.
    if (bound && controller) {
        controller->setStateCallback({});
    }
}

QList<SelfUpdateDialog*>& SelfUpdateDialog::openDialogs()
{
    // A function-local static, created on first use and shared by all dialogs. initUi adds each
    // dialog and the destructor removes it.
    static QList<SelfUpdateDialog*> dialogs;
    return dialogs;
}

void SelfUpdateDialog::initUi()
{
    // Registration happens here, so both constructors put the dialog into the registry before its
    // first render.
    openDialogs().append(this);
    setWindowTitle(QStringLiteral("Software Update — %1").arg(displayName));
    setMinimumSize(540, 460);
    resize(580, 500);
    setStyleSheet(StudioTheme::style(StudioTheme::WidgetStyle::UpdateDialog));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* titleColumn = new QVBoxLayout;
    titleColumn->setSpacing(2);
    titleLabel = new QLabel(displayName);
    titleLabel->setStyleSheet(StudioTheme::style(StudioTheme::WidgetStyle::UpdateTitle));
    versionLabel = new QLabel;
    versionLabel->setStyleSheet(QStringLiteral("font-size: 13px;"));
    titleColumn->addWidget(titleLabel);
    titleColumn->addWidget(versionLabel);
    header->addLayout(titleColumn, 1);
    phaseBadge = new QLabel(QStringLiteral("Idle"));
    phaseBadge->setStyleSheet(StudioTheme::style(StudioTheme::WidgetStyle::UpdatePhaseBadge));
    header->addWidget(phaseBadge, 0, Qt::AlignTop);
    layout->addLayout(header);

    metadataLabel = new QLabel;
    metadataLabel->setWordWrap(true);
    metadataLabel->setStyleSheet(StudioTheme::style(StudioTheme::WidgetStyle::UpdateMetadata));
    layout->addWidget(metadataLabel);

    auto* notesGroup = new QGroupBox(QStringLiteral("Release Notes"));
    auto* notesLayout = new QVBoxLayout(notesGroup);
    releaseNotesView = new QTextEdit;
    releaseNotesView->setReadOnly(true);
    notesLayout->addWidget(releaseNotesView);
    layout->addWidget(notesGroup, 1);

    progressBar = new QProgressBar;
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setFixedHeight(20);
    layout->addWidget(progressBar);

    statusLabel = new QLabel;
    statusLabel->setWordWrap(true);
    statusLabel->setStyleSheet(QStringLiteral("font-size: 12px;"));
    layout->addWidget(statusLabel);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    checkButton = new QPushButton(QStringLiteral("Check Now"));
    downloadButton = new QPushButton(QStringLiteral("Download Update"));
    // A lone '&' would turn into a mnemonic and show as "Install _Restart".
    installButton = new QPushButton(QStringLiteral("Install && Restart"));
    cancelButton = new QPushButton(QStringLiteral("Cancel"));
    closeButton = new QPushButton(QStringLiteral("Close"));
    buttons->addWidget(checkButton);
    buttons->addWidget(downloadButton);
    buttons->addWidget(installButton);
    buttons->addWidget(cancelButton);
    buttons->addStretch();
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);

    connect(checkButton, &QPushButton::clicked, this, &SelfUpdateDialog::triggerCheckForUpdates);
    connect(downloadButton, &QPushButton::clicked, this, &SelfUpdateDialog::triggerDownloadUpdate);
    connect(installButton, &QPushButton::clicked, this, &SelfUpdateDialog::triggerInstallUpdate);
    connect(cancelButton, &QPushButton::clicked, this, &SelfUpdateDialog::triggerCancel);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);

    // Without a controller, the dialog renders its default-constructed state once, and every
    // trigger then does nothing.
    if (!controller) {
        applyUpdateState(currentState);
        return;
    }
    // Only a dialog without a parent binds itself to the controller's state callback. A dialog
    // with a parent changes only when applyUpdateState, onUpdateStateChanged or broadcastState is
    // called on it.
    if (!parent()) {
        bound = true;
        selfupdate::bindQtController(
            controller, this,
            [this](const selfupdate::UpdateState& state) { applyUpdateState(state); }, {});
    }
    // Renders the controller's present state straight away, so the dialog does not show Idle until
    // the next change.
    applyUpdateState(controller->state());
}

void SelfUpdateDialog::onUpdateStateChanged(const selfupdate::UpdateState& state)
{
    if (QThread::currentThread() == thread()) {
        applyUpdateState(state);
        return;
    }
    // The lambda captures state by value, so the posted call keeps its own copy after the caller's
    // reference has gone.
    ThreadHandOff::post(this, [this, state] { applyUpdateState(state); });
}

void SelfUpdateDialog::broadcastState(const selfupdate::SelfUpdateController* controller,
                                      const selfupdate::UpdateState& state)
{
    // Copy: a rendered phase may close (and so destroy) a dialog.
    const QList<SelfUpdateDialog*> dialogs = openDialogs();
    for (SelfUpdateDialog* dialog : dialogs) {
        // Checks that the dialog is still registered, because an earlier dialog's render may have
        // removed it. Matching is by controller pointer, so dialogs for other controllers are
        // skipped.
        if (openDialogs().contains(dialog) && dialog->controller == controller) {
            dialog->applyUpdateState(state);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Rendering

QString SelfUpdateDialog::installedVersionName() const
{
    // Falls back to the compiled-in version name when the state carries none.
    return currentState.currentVersionName.empty() ? QString::fromLatin1(kolvanto::version::kName)
                                                   : fromUtf8(currentState.currentVersionName);
}

void SelfUpdateDialog::setButtons(const ButtonStates& states)
{
    checkButton->setEnabled(states.check);
    downloadButton->setEnabled(states.download);
    installButton->setEnabled(states.install);
    cancelButton->setEnabled(states.cancel);
}

QString SelfUpdateDialog::availableMetadata() const
{
    const selfupdate::UpdateManifest& manifest = currentState.manifest;
    // Every install type other than SetupInstaller is shown as "Standalone Binary".
    const QString mode =
        manifest.installType == selfupdate::UpdateManifest::InstallType::SetupInstaller
            ? QStringLiteral("Setup Installer")
            : QStringLiteral("Standalone Binary");
    // Sizes below one byte count as unknown. Otherwise KB is integer division, so 1536 bytes shows
    // as "1 KB (1536 bytes)".
    const QString size = manifest.sizeBytes < 1
                             ? QStringLiteral("Unknown size")
                             : QStringLiteral("%1 KB (%2 bytes)")
                                   .arg(QString::number(manifest.sizeBytes / 1024),
                                        QString::number(manifest.sizeBytes));
    return QStringLiteral("Mode: %1 | Architecture: %2 | Minimum OS: %3\nSize: %4 | SHA-256: %5")
        .arg(mode, fromUtf8(manifest.arch), fromUtf8(manifest.minOs), size,
             fromUtf8(manifest.sha256));
}

void SelfUpdateDialog::applyUpdateState(const selfupdate::UpdateState& state)
{
    // The state is stored before rendering, because renderPhase and every trigger method read
    // currentState and not the argument.
    currentState = state;
    renderPhase();
}

void SelfUpdateDialog::renderPhase()
{
    const selfupdate::UpdateState& state = currentState;
    const selfupdate::UpdateManifest& manifest = state.manifest;
    const QString installed = installedVersionName();
    const QString offered = fromUtf8(manifest.versionName);

    // Each phase sets only some widgets. Anything a phase leaves alone, such as the version label
    // and release notes while Downloading, keeps the text from an earlier phase.
    switch (state.phase) {
    case UpdatePhase::Idle:
        phaseBadge->setText(QStringLiteral("Idle"));
        versionLabel->setText(QStringLiteral("Installed: v%1 (Build %2)")
                                  .arg(installed, QString::number(state.currentVersionCode)));
        metadataLabel->clear();
        releaseNotesView->setPlainText(QStringLiteral("No release notes."));
        statusLabel->setText(QStringLiteral("Ready to check for updates."));
        progressBar->setValue(0);
        // The flags are check, download, install and cancel, in that order; the Close button is
        // not part of ButtonStates.
        setButtons({true, false, false, false});
        break;
    case UpdatePhase::Checking:
        phaseBadge->setText(QStringLiteral("Checking"));
        versionLabel->setText(QStringLiteral("Installed: v%1 (Build %2)")
                                  .arg(installed, QString::number(state.currentVersionCode)));
        statusLabel->setText(QStringLiteral("Querying Orvane Windows release catalog..."));
        setButtons({false, false, false, true});
        break;
    case UpdatePhase::UpToDate:
        phaseBadge->setText(QStringLiteral("UpToDate"));
        versionLabel->setText(QStringLiteral("Installed: v%1 (Latest)").arg(installed));
        statusLabel->setText(QStringLiteral("%1 v%2 is up to date.").arg(displayName, installed));
        progressBar->setValue(100);
        setButtons({true, false, false, false});
        break;
    case UpdatePhase::Available:
        phaseBadge->setText(QStringLiteral("Available"));
        versionLabel->setText(QStringLiteral("Installed: v%1 -> Available: v%2 (Build %3)")
                                  .arg(installed, offered, QString::number(manifest.versionCode)));
        metadataLabel->setText(availableMetadata());
        releaseNotesView->setPlainText(manifest.releaseNotes.empty()
                                           ? QStringLiteral("No release notes provided.")
                                           : fromUtf8(manifest.releaseNotes));
        statusLabel->setText(QStringLiteral("Update v%1 is available for download.").arg(offered));
        progressBar->setValue(0);
        setButtons({true, true, false, false});
        break;
    case UpdatePhase::Downloading: {
        const int percent = downloadPercent(state.bytesReceived, state.bytesTotal);
        phaseBadge->setText(QStringLiteral("Downloading"));
        progressBar->setValue(percent);
        statusLabel->setText(
            QStringLiteral("Downloading update package... %1% (%2 / %3 bytes)")
                .arg(QString::number(percent), QString::number(state.bytesReceived),
                     QString::number(state.bytesTotal < 0 ? 0 : state.bytesTotal)));
        setButtons({false, false, false, true});
        break;
    }
    case UpdatePhase::ReadyToInstall:
        phaseBadge->setText(QStringLiteral("ReadyToInstall"));
        // With no offered version name, the version label keeps its earlier text instead of
        // showing an empty "v".
        if (!offered.isEmpty()) {
            versionLabel->setText(
                QStringLiteral("Installed: v%1 -> Ready: v%2 (Build %3)")
                    .arg(installed, offered, QString::number(manifest.versionCode)));
        }
        if (!manifest.releaseNotes.empty()) {
            releaseNotesView->setPlainText(fromUtf8(manifest.releaseNotes));
        }
        progressBar->setValue(100);
        statusLabel->setText(QStringLiteral("Package verified (SHA-256 OK). Ready to install."));
        // Check stays enabled next to Install, so a new check can be started from a staged
        // package.
        setButtons({true, false, true, false});
        break;
    case UpdatePhase::LaunchingInstaller:
        phaseBadge->setText(QStringLiteral("LaunchingInstaller"));
        statusLabel->setText(QStringLiteral("Launching update installer..."));
        setButtons({false, false, false, false});
        break;
    case UpdatePhase::InstallerLaunched:
        phaseBadge->setText(QStringLiteral("LaunchingInstaller"));
        progressBar->setValue(100);
        statusLabel->setText(
            QStringLiteral("Update staged. Closing %1 to complete installation and relaunch...")
                .arg(displayName));
        setButtons({false, false, false, false});
        // Close is disabled as well, and accept() runs only if the dialog is visible. A hidden
        // dialog just records the phase.
        closeButton->setEnabled(false);
        if (isVisible()) {
            accept();
        }
        break;
    case UpdatePhase::Error:
        phaseBadge->setText(QStringLiteral("Error"));
        statusLabel->setText(QStringLiteral("Error: %1").arg(fromUtf8(state.errorMessage)));
        // Download is re-enabled only when the manifest still has a package URL, which allows a
        // retry after a failed download.
        setButtons({true, !manifest.packageUrl.empty(), false, false});
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Read-outs

QString SelfUpdateDialog::phaseLabelText() const
{
    // Each read-out checks its widget pointer for null and returns an empty string, 0 or false in
    // that case.
    return phaseBadge ? phaseBadge->text() : QString();
}

// An alias for phaseLabelText; versionSummaryText and progressPercent are aliases in the same way.
QString SelfUpdateDialog::phaseBadgeText() const
{
    return phaseLabelText();
}

QString SelfUpdateDialog::versionLabelText() const
{
    return versionLabel ? versionLabel->text() : QString();
}

QString SelfUpdateDialog::versionSummaryText() const
{
    return versionLabelText();
}

QString SelfUpdateDialog::metadataSummaryText() const
{
    return metadataLabel ? metadataLabel->text() : QString();
}

QString SelfUpdateDialog::releaseNotesText() const
{
    return releaseNotesView ? releaseNotesView->toPlainText() : QString();
}

QString SelfUpdateDialog::statusText() const
{
    return statusLabel ? statusLabel->text() : QString();
}

int SelfUpdateDialog::progressValue() const
{
    return progressBar ? progressBar->value() : 0;
}

int SelfUpdateDialog::progressPercent() const
{
    return progressValue();
}

bool SelfUpdateDialog::isDownloadButtonEnabled() const
{
    return downloadButton && downloadButton->isEnabled();
}

bool SelfUpdateDialog::isInstallButtonEnabled() const
{
    return installButton && installButton->isEnabled();
}

bool SelfUpdateDialog::isCancelButtonEnabled() const
{
    return cancelButton && cancelButton->isEnabled();
}

// ---------------------------------------------------------------------------------------------
// Actions

void SelfUpdateDialog::triggerCheckForUpdates()
{
    if (controller) {
        controller->checkForUpdates(true);
    }
}

void SelfUpdateDialog::triggerDownloadUpdate()
{
    if (controller) {
        controller->downloadPackage(nullptr);
    }
}

void SelfUpdateDialog::setInstallGuard(std::function<bool()> guard)
{
    installGuard = std::move(guard);
}

bool SelfUpdateDialog::mayInstall() const
{
    // No guard set means install is allowed.
    return !installGuard || installGuard();
}

void SelfUpdateDialog::triggerInstallUpdate()
{
    if (controller && mayInstall()) {
        controller->installStagedPackage();
    }
}

void SelfUpdateDialog::triggerDownloadAndInstall()
{
    // The guard is asked before either path, so a refusal stops both the staged install and the
    // combined download and install.
    if (!controller || !mayInstall()) {
        return;
    }
    // A package that is already staged is installed without downloading it again.
    if (currentState.phase == UpdatePhase::ReadyToInstall) {
        controller->installStagedPackage();
        return;
    }
    controller->downloadAndInstall(nullptr);
}

void SelfUpdateDialog::triggerCancel()
{
    if (controller) {
        controller->cancel();
    }
}

void SelfUpdateDialog::triggerPrimaryAction()
{
    if (!controller) {
        return;
    }
    // Available downloads, and ReadyToInstall installs if the guard allows. Every other phase,
    // including Checking and Downloading, starts a new check.
    switch (currentState.phase) {
    case UpdatePhase::Available:
        controller->downloadPackage(nullptr);
        break;
    case UpdatePhase::ReadyToInstall:
        if (mayInstall()) {
            controller->installStagedPackage();
        }
        break;
    default:
        controller->checkForUpdates(true);
        break;
    }
}

} // namespace kolvanto

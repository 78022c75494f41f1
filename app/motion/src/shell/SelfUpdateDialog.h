/*
 * Declares a dialog that shows a self-update controller's state and forwards its buttons to that
 * controller. States come in through applyUpdateState, onUpdateStateChanged or the static
 * broadcastState, are kept in currentState, and are drawn by renderPhase. The read-out methods
 * return what the widgets show, and the trigger methods call the controller according to
 * currentState.
 */
#pragma once

#include "selfupdate/UpdateState.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;

namespace selfupdate {
class SelfUpdateController;
}

namespace kolvanto {

// Mirrors a self-update controller: renders each reported state and forwards the
// buttons to the controller. It does no update work itself.
class SelfUpdateDialog : public QDialog
{
    Q_OBJECT

public:
    // This form shares ownership, so the controller lives at least as long as the dialog.
    SelfUpdateDialog(std::shared_ptr<selfupdate::SelfUpdateController> controller,
                     const QString& displayName, QWidget* parent = nullptr);
    // This form does not own the controller; it may be null, and then the dialog only renders.
    SelfUpdateDialog(selfupdate::SelfUpdateController* controller, const QString& displayName,
                     QWidget* parent = nullptr);
    ~SelfUpdateDialog() override;

    void applyUpdateState(const selfupdate::UpdateState& state);
    // Safe from any thread: re-posts itself to the dialog's thread when needed.
    void onUpdateStateChanged(const selfupdate::UpdateState& state);
    // Applies state to every live dialog whose controller pointer equals controller.
    static void broadcastState(const selfupdate::SelfUpdateController* controller,
                               const selfupdate::UpdateState& state);

    const selfupdate::UpdateState& currentUpdateState() const { return currentState; }

    QString phaseLabelText() const;
    QString phaseBadgeText() const;
    QString versionLabelText() const;
    QString versionSummaryText() const;
    QString metadataSummaryText() const;
    QString releaseNotesText() const;
    QString statusText() const;
    int progressValue() const;
    int progressPercent() const;
    bool isDownloadButtonEnabled() const;
    bool isInstallButtonEnabled() const;
    bool isCancelButtonEnabled() const;

    // Each trigger does nothing when there is no controller.
    void triggerCheckForUpdates();
    void triggerDownloadUpdate();
    void triggerInstallUpdate();
    void triggerDownloadAndInstall();
    void triggerCancel();
    void triggerPrimaryAction();
    // Asked before any install starts; false leaves the update where it is.
    void setInstallGuard(std::function<bool()> guard);

private:
    // One enabled flag per controller action; setButtons applies all four together.
    struct ButtonStates
    {
        bool check;
        bool download;
        bool install;
        bool cancel;
    };

    // Registry of every live dialog, used by broadcastState.
    static QList<SelfUpdateDialog*>& openDialogs();

    void initUi();
    void setButtons(const ButtonStates& states);
    void setInstalledVersionText(const QString& format, const QString& version);
    QString installedVersionName() const;
    QString availableMetadata() const;
    void renderPhase();
    bool mayInstall() const;

    // Empty when the dialog was built from a raw pointer.
    std::shared_ptr<selfupdate::SelfUpdateController> controllerOwner;
    // The pointer every call goes through, whichever constructor was used.
    selfupdate::SelfUpdateController* controller = nullptr;
    QString displayName;
    // True only when initUi bound the state callback; the destructor uses it to decide whether to
    // clear that callback.
    bool bound = false;
    // The last applied state; the rendering and the trigger methods read it.
    selfupdate::UpdateState currentState;
    // Empty by default, which allows every install.
    std::function<bool()> installGuard;

    QLabel* titleLabel = nullptr;
    QLabel* versionLabel = nullptr;
    QLabel* phaseBadge = nullptr;
    QLabel* metadataLabel = nullptr;
    QTextEdit* releaseNotesView = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* statusLabel = nullptr;
    QPushButton* checkButton = nullptr;
    QPushButton* downloadButton = nullptr;
    QPushButton* installButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* closeButton = nullptr;
};

} // namespace kolvanto

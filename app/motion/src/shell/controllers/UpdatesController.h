#pragma once

#include "selfupdate/UpdateState.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QPushButton;
class QWidget;

namespace selfupdate {
struct AppConfig;
class SelfUpdateController;
} // namespace selfupdate

// The window as host of the self-update: the studio's update configuration, the
// controller it shares, the quiet check at start, the status-bar badge, the update dialog,
// closing for an install, and the About box.
class UpdatesController : public QObject
{
    Q_OBJECT

public:
    struct Window
    {
        QWidget* widget;
        // May unsaved work be set aside for an install? Asks the user when needed.
        std::function<bool()> maySetMotionAside;
        // Closes the studio for an install that starts once it has gone.
        std::function<void()> closeForInstall;
    };

    UpdatesController(std::shared_ptr<selfupdate::SelfUpdateController> controller, Window window);

    static selfupdate::AppConfig defaultSelfUpdateConfig();

    // The badge that announces an available or ready update; a click opens the dialog.
    void showOn(QPushButton* updateStatusBadge);
    // With no controller given at construction, the studio makes its own; then the quiet
    // check at start is scheduled when the configuration asks for it.
    void start();
    void setSelfUpdateController(std::shared_ptr<selfupdate::SelfUpdateController> controller);
    // After this no callback of the controller can reach the window.
    void detachSelfUpdateController();
    void checkForAppUpdates(bool userInitiated);

    std::shared_ptr<selfupdate::SelfUpdateController> controller() const
    {
        return updateController;
    }
    const selfupdate::UpdateState& state() const { return selfUpdateState; }

public slots:
    void onCheckForUpdatesClicked();
    void onAboutClicked();

private:
    void bindSelfUpdateController();
    void onSelfUpdateStateChanged(const selfupdate::UpdateState& state);
    void runStartupUpdateCheck();

    Window window;
    QPushButton* updateStatusBadge = nullptr;
    std::shared_ptr<selfupdate::SelfUpdateController> updateController;
    selfupdate::UpdateState selfUpdateState;
    bool startupUpdateCheckPending = false;
};

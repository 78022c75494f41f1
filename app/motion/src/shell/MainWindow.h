/*
 * Declares the studio's main window and the state it keeps: one pointer for each view, input
 * widget and controller, plus the two bool flags splitViewActive and updatingSliders. Its two
 * constructors differ in whether a self-update controller is passed in, and that controller is
 * passed in and handed out as std::shared_ptr. Every pointer member starts null and both flags
 * start false, so any code that reads them must handle the state before the setup methods have
 * run. The collaborating classes are only forward-declared, so this header stays light, and each
 * file that uses them must include their own headers.
 */
#pragma once

#include "robot/RobotTypes.h"

#include <QList>
#include <QMainWindow>
#include <QString>

#include <array>
#include <memory>

// Forward declarations are enough here because these types appear only behind pointers; their full
// definitions are needed only where the window's methods use them.
class QCheckBox;
class GaitEnginePanel;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QWidget;

class BalanceStatusLabel;
class CapturedPoseBar;
class EditingController;
class FeasibilityStatusLabel;
class FilesController;
class JointValueBox;
class MotionDocument;
class MotionFitController;
class MotionLibraryWidget;
class MotionPlayer;
class PhysicsPreviewController;
class ShowController;
class PlaybackController;
class PoseTools;
class MqttClient;
class MusicController;
class RobotLinkController;
class SettingsDialog;
class SliderGestures;
class TeachController;
class TimelineWidget;
class TrackingRecorder;
class UpdatesController;
class UrdfViewerWidget;

namespace selfupdate {
// AppConfig and UpdateState appear only as a by-value return type and a const reference, which a
// declaration alone allows in a header.
struct AppConfig;
class SelfUpdateController;
struct UpdateState;
} // namespace selfupdate

// The studio's single window: owns the edited motion, the player, the robot link and
// every editor view; builds and lays them out and connects them to the controllers that
// carry out what the views ask for.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    // Takes the self-update controller as a shared pointer so the caller and the window can both
    // hold it; the other constructor receives no controller.
    MainWindow(std::shared_ptr<selfupdate::SelfUpdateController> controller, QWidget* parent);
    ~MainWindow() override;

    static selfupdate::AppConfig defaultSelfUpdateConfig();

    void setSelfUpdateController(std::shared_ptr<selfupdate::SelfUpdateController> controller);
    void checkForAppUpdates(bool userInitiated);
    // Returns a non-owning raw pointer, while selfUpdateControllerShared returns a shared_ptr that
    // keeps the controller alive for whoever holds it.
    selfupdate::SelfUpdateController* selfUpdateController() const;
    std::shared_ptr<selfupdate::SelfUpdateController> selfUpdateControllerShared() const;
    // The state is returned by const reference, so callers must not keep the reference past the
    // lifetime of the object that holds the state.
    const selfupdate::UpdateState& currentSelfUpdateState() const;
    QString updateStatusBadgeText() const;
    bool isUpdateStatusBadgeVisible() const;
    // Loads a motion file in place of the edited motion, asking first about unsaved work; a
    // show file opens in the show editor instead.
    bool loadMotionFile(const QString& filePath);
    // At start: offers to restore the work a run that did not end cleanly left behind.
    void offerRecovery();

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void onPoseUpdated(const JointAngleArray& angles, const ServoPwmArray& pwm);
    void onGenerateGaitClicked();
    // name: as the gesture menu shows it.
    void onGenerateGestureClicked(const QString& gestureType, const QString& name);
    void onSliderValueChanged(int channel, int value);
    void onSplitViewToggled();
    void onViewPresetClicked(const QString& preset);
    void onCheckMotionClicked();

private:
    // One row of controls for a single servo; all three pointers start null.
    struct JointWidgets
    {
        QLabel* nameLabel = nullptr;
        JointValueBox* valueBox = nullptr;
        QSlider* slider = nullptr;
    };

    void setupUi();
    void setupControllers(std::shared_ptr<selfupdate::SelfUpdateController> controller);
    void setupMenus();
    void setupToolbar();
    void setupStatusBar();
    void applyTheme();
    void connectRobotModel();
    void setupJointSliders(QWidget* panel);
    void setupGeneratorTab(QWidget* tab);
    QWidget* createJointGroup(const QString& title, const QList<int>& channels);
    QWidget* createViewPane(const QString& heading, const QString& style, UrdfViewerWidget* view);

    // The fresh flags, one per servo, come in beside the angle and PWM arrays; updateJointSliders
    // takes no such flags.
    void showTelemetry(const JointAngleArray& angles, const ServoPwmArray& pwm,
                       const ServoValidArray& fresh);
    void updateJointSliders(const JointAngleArray& angles, const ServoPwmArray& pwm);
    void showWindowTitle();
    void setSliderPose(const JointAngleArray& angles);
    void setStatus(const QString& text);

    UrdfViewerWidget* viewer = nullptr;
    UrdfViewerWidget* telemetryViewer = nullptr;
    TimelineWidget* timeline = nullptr;
    MotionLibraryWidget* libraryWidget = nullptr;
    MotionPlayer* player = nullptr;
    MqttClient* mqttClient = nullptr;
    SettingsDialog* settingsDialog = nullptr;
    bool splitViewActive = false;
    QWidget* telemetryPane = nullptr;
    QPushButton* splitViewButton = nullptr;
    QCheckBox* ghostViewCheckBox = nullptr;
    // Holds one entry per servo, kServoCount in all; it is value-initialised, so every entry's
    // pointers are null until they are assigned.
    std::array<JointWidgets, kServoCount> jointWidgets{};
    bool updatingSliders = false;
    QComboBox* gaitModeCombo = nullptr;
    QDoubleSpinBox* strideLengthSpin = nullptr;
    QDoubleSpinBox* stepHeightSpin = nullptr;
    QDoubleSpinBox* pelvisSwaySpin = nullptr;
    QDoubleSpinBox* turnAngleSpin = nullptr;
    QSpinBox* stepCadenceSpin = nullptr;
    QDoubleSpinBox* torsoPitchSpin = nullptr;
    QDoubleSpinBox* armSwingSpin = nullptr;
    QComboBox* armStanceCombo = nullptr;
    QSpinBox* cycleCountSpin = nullptr;
    QPushButton* synthesizeGaitButton = nullptr;
    GaitEnginePanel* gaitPanel = nullptr;
    QLabel* statusMessageLabel = nullptr;
    BalanceStatusLabel* comStatusLabel = nullptr;
    FeasibilityStatusLabel* feasibilityLabel = nullptr;
    QPushButton* updateStatusBadge = nullptr;
    bool closingForInstall = false;
    MotionDocument* document = nullptr;
    PoseTools* poseTools = nullptr;
    SliderGestures* sliderGestures = nullptr;
    TrackingRecorder* trackingRecorder = nullptr;
    FilesController* files = nullptr;
    PlaybackController* playback = nullptr;
    MusicController* music = nullptr;
    PhysicsPreviewController* physics = nullptr;
    ShowController* shows = nullptr;
    RobotLinkController* link = nullptr;
    EditingController* editing = nullptr;
    TeachController* teach = nullptr;
    CapturedPoseBar* capturedPoseBar = nullptr;
    MotionFitController* fitting = nullptr;
    UpdatesController* updates = nullptr;
};

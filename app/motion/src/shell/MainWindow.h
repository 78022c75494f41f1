#pragma once

#include "link/LinkStatus.h"
#include "motion/PoseCapture.h"
#include "robot/RobotTypes.h"
#include "selfupdate/UpdateState.h"

#include <QList>
#include <QMainWindow>
#include <QString>
#include <QTimer>

#include <array>
#include <memory>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QWidget;

class BalanceStatusLabel;
class FeasibilityStatusLabel;
class JointValueBox;
class MotionAutosave;
class MotionDocument;
class MotionFileActions;
class MotionLibraryWidget;
class MotionPlayer;
class PoseTools;
class MqttClient;
class RobotStatusLabel;
class SettingsDialog;
class SliderGestures;
class TimelineWidget;
class TrackingRecorder;
class UrdfViewerWidget;

namespace selfupdate {
struct AppConfig;
class SelfUpdateController;
} // namespace selfupdate

// The studio's single window: owns the edited motion, the player, the robot link and
// every editor view, and carries out the requests the views emit.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    MainWindow(std::shared_ptr<selfupdate::SelfUpdateController> controller, QWidget* parent);
    ~MainWindow() override;

    static selfupdate::AppConfig defaultSelfUpdateConfig();

    void setSelfUpdateController(std::shared_ptr<selfupdate::SelfUpdateController> controller);
    void checkForAppUpdates(bool userInitiated);
    selfupdate::SelfUpdateController* selfUpdateController() const
    {
        return updateController.get();
    }
    std::shared_ptr<selfupdate::SelfUpdateController> selfUpdateControllerShared() const
    {
        return updateController;
    }
    const selfupdate::UpdateState& currentSelfUpdateState() const { return selfUpdateState; }
    QString updateStatusBadgeText() const;
    bool isUpdateStatusBadgeVisible() const;
    // Loads a motion file in place of the edited motion, asking first about unsaved work.
    bool loadMotionFile(const QString& filePath);
    // At start: offers to restore the work a run that did not end cleanly left behind.
    void offerRecovery();

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void onPlayheadChanged(int timeMs);
    void onPoseUpdated(const JointAngleArray& angles, const ServoPwmArray& pwm);
    void onTimelineTimeChanged(int timeMs);
    void onPlayToggled(bool playing);
    void onStopClicked();
    void onLoopToggled(bool loop);
    void onSyncToRobotToggled(bool sync);
    void onAddKeyframeRequested(int timeMs);
    void onDeleteKeyframeRequested(int index);
    void onUpdateKeyframeRequested(int index);
    void onKeyframeSelected(int index);
    void onTimelineDurationChanged(int durationMs);
    void onMotionLoadRequested(const QString& filePath);
    void onMotionPlayOnRobotRequested(const QString& filePath);
    void onNewMotionRequested();
    void onSaveMotionRequested();
    void onMotionSaved(const QString& path);
    void onExportClicked();
    void onGenerateGaitClicked();
    void onGenerateGestureClicked(const QString& gestureType);
    void onSliderValueChanged(int channel, int value);
    void onSliderTxThrottleTimeout();
    void onTelemetryRefreshTimeout();
    void onSplitViewToggled();
    void onViewPresetClicked(const QString& preset);
    void onMqttConnected();
    void onMqttDisconnected();
    void onMqttError(const QString& msg);
    void onTelemetryReceived(const ServoPwmArray& pwmValues, const ServoValidArray& validMask);
    void onCenterClicked();
    void onRelaxClicked();
    void onStopHardwareClicked();
    void onSettingsClicked();
    void onSettingsApplied();
    void onCheckForUpdatesClicked();
    void onAboutClicked();
    void onMotionRestored();
    void onCheckMotionClicked();
    void onCapturePoseClicked();
    void onKeyframeEasingRequested(int index, const QString& easing);
    void onKeyframeMoveRequested(int index, int timeMs);

private:
    struct JointWidgets
    {
        QLabel* nameLabel = nullptr;
        JointValueBox* valueBox = nullptr;
        QSlider* slider = nullptr;
    };

    void setupUi();
    void setupMenus();
    void setupToolbar();
    void setupStatusBar();
    void applyTheme();
    void connectRobotModel();
    void setupJointSliders(QWidget* panel);
    void setupGeneratorTab(QWidget* tab);
    QWidget* createJointGroup(const QString& title, const QList<int>& channels);
    QWidget* createViewPane(const QString& heading, const QString& style, UrdfViewerWidget* view);

    void connectMqtt();
    void showLinkState();
    void showTelemetry();
    void bindSelfUpdateController();
    void detachSelfUpdateController();
    void onSelfUpdateStateChanged(const selfupdate::UpdateState& state);
    void runStartupUpdateCheck();
    void updateJointSliders(const JointAngleArray& angles, const ServoPwmArray& pwm);
    void presentMotion(bool fromStart);
    void presentKeyframeEdit(int index);
    void showWindowTitle();
    bool maySetMotionAside();
    void transmitCurrentPose();
    void streamSliderPose();
    void setSliderPose(const JointAngleArray& angles);
    bool canStreamToRobot() const;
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
    std::array<JointWidgets, kServoCount> jointWidgets{};
    bool updatingSliders = false;
    QTimer sliderTxTimer;
    bool sliderTxPending = false;
    QTimer telemetryRefreshTimer;
    bool telemetryRefreshPending = false;
    ServoValidArray telemetryShownValid{};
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
    QLabel* statusMessageLabel = nullptr;
    QLabel* mqttStatusLabel = nullptr;
    LinkStatus linkStatus;
    RobotStatusLabel* robotStatusLabel = nullptr;
    BalanceStatusLabel* comStatusLabel = nullptr;
    FeasibilityStatusLabel* feasibilityLabel = nullptr;
    QPushButton* updateStatusBadge = nullptr;
    std::shared_ptr<selfupdate::SelfUpdateController> updateController;
    selfupdate::UpdateState selfUpdateState;
    bool startupUpdateCheckPending = false;
    bool closingForInstall = false;
    MotionDocument* document = nullptr;
    MotionFileActions* fileActions = nullptr;
    PoseTools* poseTools = nullptr;
    MotionAutosave* autosave = nullptr;
    SliderGestures* sliderGestures = nullptr;
    TrackingRecorder* trackingRecorder = nullptr;
    ServoPwmArray telemetryPwm{};
    JointAngleArray telemetryAngles{};
    PoseCapture poseCapture;
};

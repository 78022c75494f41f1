#pragma once

#include "link/LinkStatus.h"
#include "link/RobotHealth.h"
#include "motion/PoseCapture.h"
#include "robot/RobotTypes.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

class MotionPlayer;
class MqttClient;
class QLabel;
class QStatusBar;
class RobotStatusLabel;
class SettingsDialog;
class TimelineWidget;

// The studio's side of the robot link: connecting with the stored settings, the link and
// robot labels, the robot commands, the sliders' pose streamed at the transmit rate, the
// robot's telemetry shown at a bounded redraw rate, and taking the reported pose.
class RobotLinkController : public QObject
{
    Q_OBJECT

public:
    // The views follow the robot at most this far apart.
    static constexpr int kTelemetryRefreshMs = 33;

    RobotLinkController(MqttClient* mqttClient, MotionPlayer* player,
                        const TimelineWidget* timeline, SettingsDialog* settingsDialog,
                        QObject* parent);

    // The labels that show the link and the robot, in the status bar's permanent area, where
    // no window width folds them away. What the robot's silence means goes to the status
    // line while it still shows the link's own last notice.
    void addLabelsTo(QStatusBar* statusBar, const QLabel* statusLine);
    // (Re)connects with the current settings.
    void connectMqtt();
    // The player streams at the configured transmit rate, limited to 5..50 Hz.
    void applyTxRate();
    // The sliders' pose reaches the robot no faster than the transmit rate.
    void streamPose();
    // A throttled slider frame that has not gone out yet never will.
    void dropPendingPose();
    // Teaching by hand: the robot's reported pose becomes the player's pose, with nothing sent
    // to the robot; the status line says what was taken. What was taken, or nothing.
    std::optional<QString> capturePose();
    // STOP to the robot when the link is up.
    // False when no session carried STOP to the robot.
    bool sendStop();

public slots:
    void onMqttConnected();
    void onMqttDisconnected();
    void onMqttError(const QString& msg);
    void onTelemetryReceived(const ServoPwmArray& pwmValues, const ServoValidArray& validMask);
    void onCenterClicked();
    void onRelaxClicked();
    void onCapturePoseClicked();
    void onSettingsClicked();
    void onSettingsApplied();

signals:
    void statusMessage(const QString& text);
    // A connection problem worth a moment in the status bar.
    void connectionProblem(const QString& text);
    // The robot's last known pose; fresh marks the channels reported since it was last shown.
    void telemetryShown(const JointAngleArray& angles, const ServoPwmArray& pwm,
                        const ServoValidArray& fresh);
    // The reported pose became the player's current pose.
    void poseCaptured();
    void workspaceChanged();

private:
    void showLinkState();
    void onRobotStateChanged(RobotHealth::State state);
    void showRobotNotice(const QString& text);
    void showTelemetry();
    void onTelemetryRefreshTimeout();
    void onSliderTxThrottleTimeout();
    bool canStreamToRobot() const;
    void transmitCurrentPose();

    MqttClient* mqttClient;
    MotionPlayer* player;
    const TimelineWidget* timeline;
    SettingsDialog* settingsDialog;
    QLabel* mqttStatusLabel = nullptr;
    RobotStatusLabel* robotStatusLabel = nullptr;
    const QLabel* statusLine = nullptr;
    QString robotNotice;
    LinkStatus linkStatus;
    QTimer sliderTxTimer;
    bool sliderTxPending = false;
    QTimer telemetryRefreshTimer;
    bool telemetryRefreshPending = false;
    ServoValidArray telemetryShownValid{};
    ServoPwmArray telemetryPwm{};
    JointAngleArray telemetryAngles{};
    PoseCapture poseCapture;
};

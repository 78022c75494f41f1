/*
 * Connects the MQTT client, the player, the timeline and the settings dialog. Connection state
 * flows from the client's signals into linkStatus and the two status-bar labels. Those labels
 * exist only after addLabelsTo, so that call must come before connectMqtt or any connection
 * signal. Slider poses go out through a single-shot throttle timer whose period comes from the
 * player's transmit rate, with one pending flag that holds at most one deferred frame. Telemetry
 * updates per-channel caches and goes to poseCapture, and it is re-emitted through a second
 * single-shot timer at most once every kTelemetryRefreshMs.
 */
#include "shell/controllers/RobotLinkController.h"

#include "link/MqttClient.h"
#include "link/RobotProtocol.h"
#include "link/TransmitRate.h"
#include "motion/MotionLibrary.h"
#include "motion/MotionPlayer.h"
#include "robot/JointCalibration.h"
#include "views/RobotStatusLabel.h"
#include "views/SettingsDialog.h"
#include "views/StudioTheme.h"
#include "views/TimelineWidget.h"

#include <QLabel>
#include <QStatusBar>

#include <algorithm>
#include <chrono>

namespace {

// Steady-clock milliseconds, so the timestamps recorded and compared by poseCapture keep their
// order even if the wall clock is changed; only differences between them mean anything.
std::int64_t monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

RobotLinkController::RobotLinkController(MqttClient* mqttClient, MotionPlayer* player,
                                         const TimelineWidget* timeline,
                                         SettingsDialog* settingsDialog, QObject* parent)
    : QObject(parent), mqttClient(mqttClient), player(player), timeline(timeline),
      settingsDialog(settingsDialog)
{
    // Until telemetry arrives, every channel reads as its calibrated centre PWM and the angle for
    // it, so channels the robot has not reported yet still carry plausible values in
    // telemetryShown.
    const JointCalibration* limits = JointCalibration::instance();
    for (int channel = 0; channel < kServoCount; ++channel) {
        const int center = limits->getCalibration(channel).center;
        telemetryPwm[channel] = center;
        telemetryAngles[channel] = limits->pwmToAngle(channel, center);
    }
    connect(mqttClient, &MqttClient::connected, this, &RobotLinkController::onMqttConnected);
    connect(mqttClient, &MqttClient::disconnected, this, &RobotLinkController::onMqttDisconnected);
    connect(mqttClient, &MqttClient::connectionError, this, &RobotLinkController::onMqttError);
    // Queued, so each message is handled as an event on this object's thread, whichever thread the
    // client emits from.
    connect(mqttClient, &MqttClient::telemetryReceived, this,
            &RobotLinkController::onTelemetryReceived, Qt::QueuedConnection);
    connect(settingsDialog, &SettingsDialog::settingsApplied, this,
            &RobotLinkController::onSettingsApplied);

    // Both timers are single-shot and restarted only when something is actually sent or shown, so
    // after a quiet period the next frame goes out at once instead of waiting.
    telemetryRefreshTimer.setSingleShot(true);
    connect(&telemetryRefreshTimer, &QTimer::timeout, this,
            &RobotLinkController::onTelemetryRefreshTimeout);
    sliderTxTimer.setSingleShot(true);
    // The default coarse timer may be off by several percent, which would skew the throttle period
    // computed in transmitCurrentPose.
    sliderTxTimer.setTimerType(Qt::PreciseTimer);
    connect(&sliderTxTimer, &QTimer::timeout, this,
            &RobotLinkController::onSliderTxThrottleTimeout);
}

void RobotLinkController::addLabelsTo(QStatusBar* statusBar, const QLabel* statusLine)
{
    // Kept only to compare its text with the last robot notice; it is never written through.
    this->statusLine = statusLine;
    mqttStatusLabel = new QLabel(statusBar);
    mqttStatusLabel->setObjectName(QStringLiteral("mqttStatusLabel"));
    robotStatusLabel = new RobotStatusLabel(statusBar);
    connect(robotStatusLabel, &RobotStatusLabel::stateChanged, this,
            &RobotLinkController::onRobotStateChanged);
    statusBar->addPermanentWidget(mqttStatusLabel);
    statusBar->addPermanentWidget(robotStatusLabel);
    // Draws the initial link state into the label just created; showLinkState needs
    // mqttStatusLabel to exist.
    showLinkState();
}

void RobotLinkController::applyTxRate()
{
    // The clamped rate also keeps the divisor in transmitCurrentPose above zero.
    player->setTxRateHz(TransmitRate::limited(settingsDialog->txRateHz()));
}

// ---------------------------------------------------------------------------------------------
// Connection

void RobotLinkController::connectMqtt()
{
    // Any earlier session is dropped first, even when the id is then rejected, so the studio never
    // stays on a broker with settings that are no longer current.
    mqttClient->disconnectFromBroker();
    robotStatusLabel->linkDown();
    // A topic the broker rejects makes it drop the session: better no connection at all.
    const QString idProblem = RobotProtocol::robotIdProblem(settingsDialog->mqttRobotId());
    // An empty problem text means the id is acceptable.
    if (!idProblem.isEmpty()) {
        // A rejected id leaves the link idle rather than failed, and no connection attempt is
        // counted.
        linkStatus.idle();
        showLinkState();
        emit statusMessage(QStringLiteral("Not connecting to MQTT: %1").arg(idProblem));
        return;
    }
    mqttClient->setRobotId(settingsDialog->mqttRobotId().toStdString());
    // The label turns amber with host and port before the attempt starts; the outcome arrives
    // later through the connected or connectionError signal.
    linkStatus.connecting(settingsDialog->mqttHost(), settingsDialog->mqttPort());
    showLinkState();
    mqttClient->connectToBroker(
        settingsDialog->mqttHost().toStdString(), settingsDialog->mqttPort(),
        settingsDialog->mqttUsername().toStdString(), settingsDialog->mqttPassword().toStdString(),
        settingsDialog->mqttKeepalive());
}

void RobotLinkController::onMqttConnected()
{
    linkStatus.connected();
    showLinkState();
    robotStatusLabel->linkUp();
    // Goes through showRobotNotice so that onRobotStateChanged can later recognise this text on
    // the status line.
    showRobotNotice(QStringLiteral("MQTT connected. Waiting for robot \"%1\" to answer...")
                        .arg(QString::fromStdString(mqttClient->sanitizedId())));
}

void RobotLinkController::showRobotNotice(const QString& text)
{
    // Remembered so onRobotStateChanged can tell whether the status line still shows this notice
    // or something newer.
    robotNotice = text;
    emit statusMessage(text);
}

// A broker that answers says nothing about the robot: a mistyped id or a robot that is off
// only shows as silence. Whatever the user did since is not written over.
void RobotLinkController::onRobotStateChanged(RobotHealth::State state)
{
    // Example: after "MQTT connected…" the user starts playback and the line reads "Playback
    // started."; a later Silent state then says nothing.
    if (!statusLine || statusLine->text() != robotNotice) {
        return;
    }
    const QString robotId = QString::fromStdString(mqttClient->sanitizedId());
    // States other than Silent and Answering change no text.
    if (state == RobotHealth::State::Silent) {
        showRobotNotice(QStringLiteral("MQTT connected, but robot \"%1\" is not answering: "
                                       "is it on, and does it use robot id \"%1\"?")
                            .arg(robotId));
    } else if (state == RobotHealth::State::Answering) {
        showRobotNotice(QStringLiteral("Robot \"%1\" is answering. Ready to stream.").arg(robotId));
    }
}

void RobotLinkController::onMqttDisconnected()
{
    linkStatus.lost();
    showLinkState();
    robotStatusLabel->linkDown();
    emit statusMessage(QStringLiteral("MQTT disconnected."));
}

void RobotLinkController::showLinkState()
{
    using StudioTheme::WidgetStyle;
    // Amber maps to connecting, green to connected, and any other colour to the disconnected
    // style.
    WidgetStyle style = WidgetStyle::LinkDisconnected;
    if (linkStatus.colour() == LinkStatus::Colour::Amber) {
        style = WidgetStyle::LinkConnecting;
    } else if (linkStatus.colour() == LinkStatus::Colour::Green) {
        style = WidgetStyle::LinkConnected;
    }
    mqttStatusLabel->setText(linkStatus.text());
    // The tooltip keeps the last error text even while the label shows a retry count.
    mqttStatusLabel->setToolTip(linkStatus.lastError());
    mqttStatusLabel->setStyleSheet(StudioTheme::style(style));
}

// Retries fail about once a second; the label counts them and the status bar only hears
// of a new cause, so other status messages stay readable.
void RobotLinkController::onMqttError(const QString& msg)
{
    // failed() records the attempt for the label's count and is true for a cause not yet reported;
    // the label is refreshed either way.
    if (linkStatus.failed(msg)) {
        emit connectionProblem(msg);
    }
    showLinkState();
}

// ---------------------------------------------------------------------------------------------
// Commands

// A slider frame still held back by the throttle would undo the command right after it.
void RobotLinkController::onCenterClicked()
{
    // Without a connection the click does nothing, not even a status message.
    if (!mqttClient->isConnected()) {
        return;
    }
    dropPendingPose();
    mqttClient->sendCenter(mqttClient->controlTopic());
    emit statusMessage(QStringLiteral("Sent CENTER command to robot."));
}

void RobotLinkController::onRelaxClicked()
{
    if (!mqttClient->isConnected()) {
        return;
    }
    // Cleared for the same reason as in onCenterClicked.
    dropPendingPose();
    mqttClient->sendRelax(mqttClient->controlTopic());
    emit statusMessage(QStringLiteral("Sent RELAX (torque off) command to robot."));
}

bool RobotLinkController::sendStop()
{
    // Short-circuits, so no send is tried while disconnected; false also when the client's own
    // send fails.
    return mqttClient->isConnected() && mqttClient->sendStop(mqttClient->controlTopic());
}

// ---------------------------------------------------------------------------------------------
// The sliders' pose

void RobotLinkController::streamPose()
{
    // With sync off or the link down, the frame is dropped, not queued for later.
    if (!canStreamToRobot()) {
        return;
    }
    // While the throttle runs, the request only marks a frame pending. The timeout sends the
    // player's pose as it is then, so at 20 Hz three slider moves within 50 ms become one frame at
    // once and one frame carrying the latest pose.
    if (sliderTxTimer.isActive()) {
        sliderTxPending = true;
        return;
    }
    transmitCurrentPose();
}

void RobotLinkController::dropPendingPose()
{
    // Stopping the timer as well means the next streamPose sends at once.
    sliderTxTimer.stop();
    sliderTxPending = false;
}

void RobotLinkController::onSliderTxThrottleTimeout()
{
    // Sending restarts the timer, so a continuous drag streams at a steady rate. Otherwise the
    // timer stays stopped and the flag is cleared.
    if (sliderTxPending && canStreamToRobot()) {
        transmitCurrentPose();
        return;
    }
    sliderTxPending = false;
}

bool RobotLinkController::canStreamToRobot() const
{
    // Both the timeline's sync box and a live connection are required.
    return timeline->isSyncToRobot() && mqttClient->isConnected();
}

void RobotLinkController::transmitCurrentPose()
{
    // The player's current PWM at the moment of sending, not at the moment of the request.
    mqttClient->sendPwm(player->currentPwm(), mqttClient->controlTopic(), nullptr);
    // Integer period: 25 Hz gives 40 ms, 50 Hz gives 20 ms.
    sliderTxTimer.start(1000 / player->txRateHz());
    sliderTxPending = false;
}

// Teaching by hand: the pose a relaxed robot was bent into becomes the sliders' pose.
// Nothing goes to the robot, not even a throttled slider frame, or it would stiffen and
// jerk back.
std::optional<QString> RobotLinkController::capturePose()
{
    // During playback or a blend the player's pose is being driven, so a captured pose would be
    // overwritten.
    if (player->isPlaying() || player->isBlending()) {
        emit statusMessage(QStringLiteral("Stop playback to capture the robot's pose."));
        return std::nullopt;
    }
    const JointCalibration& limits = *JointCalibration::instance();
    // The player's current angles and the present time go to poseCapture along with what it
    // recorded from telemetry; its result decides everything below.
    const PoseCapture::Result captured =
        poseCapture.capture(player->currentAngles(), monotonicMs(), limits);
    const QString description = PoseCapture::describe(captured, limits);
    emit statusMessage(description);
    // Nothing captured: the description has already been reported and the player is left
    // untouched.
    if (!captured.capturedAny()) {
        return std::nullopt;
    }
    // Only the flag is cleared: a running throttle then expires without sending, so no frame
    // queued before the capture reaches the robot.
    sliderTxPending = false;
    // PWM is derived from the captured angles through the same calibration, so the two stay
    // consistent.
    player->setCurrentPose(captured.angles, limits.anglesToPwm(captured.angles));
    emit poseCaptured();
    return description;
}

void RobotLinkController::onCapturePoseClicked()
{
    // The result is not needed here: capturePose has already reported it on the status line.
    capturePose();
}

// ---------------------------------------------------------------------------------------------
// Telemetry

void RobotLinkController::onTelemetryReceived(const ServoPwmArray& pwmValues,
                                              const ServoValidArray& validMask)
{
    // Telemetry can arrive before addLabelsTo has created the label.
    if (robotStatusLabel) {
        robotStatusLabel->telemetryArrived();
    }
    // Every message is recorded for pose capture, including ones with no valid channel.
    poseCapture.record(pwmValues, validMask, monotonicMs());
    const JointCalibration* limits = JointCalibration::instance();
    bool any = false;
    for (int channel = 0; channel < kServoCount; ++channel) {
        // An invalid channel keeps its previous value, either the last report or the calibrated
        // centre.
        if (!validMask[channel]) {
            continue;
        }
        telemetryPwm[channel] = pwmValues[channel];
        telemetryAngles[channel] = limits->pwmToAngle(channel, pwmValues[channel]);
        any = true;
    }
    // A message with no valid channel is neither shown nor marks anything fresh.
    if (!any) {
        return;
    }
    for (int channel = 0; channel < kServoCount; ++channel) {
        // OR-ed so freshness adds up across messages coalesced within one refresh window: channel
        // 2 in one message and channel 5 in the next both show as fresh.
        telemetryShownValid[channel] = telemetryShownValid[channel] || validMask[channel];
    }
    // Inside the window only the latest values are kept; the timeout shows them.
    if (telemetryRefreshTimer.isActive()) {
        telemetryRefreshPending = true;
        return;
    }
    showTelemetry();
}

// A software-rendered frame can take 15 ms; redrawing for every telemetry message at
// 100 Hz would leave the GUI thread painting all the time. The latest pose is always shown.
void RobotLinkController::showTelemetry()
{
    emit telemetryShown(telemetryAngles, telemetryPwm, telemetryShownValid);
    // Cleared after emitting, so the next emission marks only channels reported since this one.
    telemetryShownValid.fill(false);
    telemetryRefreshPending = false;
    // With 33 ms windows the views redraw at most about 30 times a second, whatever the telemetry
    // rate.
    telemetryRefreshTimer.start(kTelemetryRefreshMs);
}

void RobotLinkController::onTelemetryRefreshTimeout()
{
    // If nothing arrived during the window, the timer stays stopped and the next message is shown
    // at once.
    if (telemetryRefreshPending) {
        showTelemetry();
    }
}

// ---------------------------------------------------------------------------------------------
// Settings

void RobotLinkController::onSettingsClicked()
{
    // The dialog is reloaded from the stored settings before it opens modally; applying it reaches
    // onSettingsApplied through settingsApplied.
    settingsDialog->loadSettings();
    settingsDialog->exec();
}

// Applying any setting reconnects.
void RobotLinkController::onSettingsApplied()
{
    // The rate is applied first, then the link reconnects even when only the workspace changed.
    applyTxRate();
    connectMqtt();
    const QString workspace = settingsDialog->workspaceDirectory();
    // An empty workspace leaves the library's directory as it was.
    if (workspace.isEmpty()) {
        return;
    }
    MotionLibrary::instance()->setCustomWorkspaceDir(workspace);
    // Emitted only when the library was pointed at a new directory.
    emit workspaceChanged();
}

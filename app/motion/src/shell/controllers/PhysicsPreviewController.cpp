/*
 * Wires the physics simulation into the window. A panel runs the simulation on what the player
 * plays, a status label shows the last verdict, and the undo history tells the simulation each
 * time the motion changes. While replay is on, each pose the player shows is swapped in the 3D
 * viewer for the simulated pose at the player's time, with the torso placed from the sample. Once
 * replay is off, the viewer goes back to the player's angles with no body placement.
 */
#include "shell/controllers/PhysicsPreviewController.h"

#include "motion/MotionPlayer.h"
#include "robot/JointCalibration.h"
#include "views/MotionDocument.h"
#include "views/PhysicsController.h"
#include "views/PhysicsPanel.h"
#include "views/TimelineWidget.h"
#include "views/UrdfViewerWidget.h"

#include <QLabel>
#include <QMenu>
#include <QUndoStack>

PhysicsPreviewController::PhysicsPreviewController(MotionDocument* document, MotionPlayer* player,
                                                   UrdfViewerWidget* viewer,
                                                   TimelineWidget* timeline, QObject* parent)
    : QObject(parent), m_document(document), m_player(player), m_viewer(viewer),
      m_timeline(timeline), m_physics(new PhysicsController(this))
{
    // What the player plays, the loop box and the transmit rate included.
    m_panel = new PhysicsPanel(m_physics, [this] {
        MotionSequence played = m_document->motion();
        played.loop = m_player->loop();
        // The rate is pushed into the simulation each time the motion is fetched, so a rate
        // changed since the last run is the one used.
        m_physics->setTxRateHz(m_player->txRateHz());
        return played;
    });
    // Starts with the verdict line of an empty report; plain text keeps report text from being
    // read as rich text.
    m_status = new QLabel(PhysicsPanel::verdictLine(PhysicsReport{}));
    m_status->setObjectName(QStringLiteral("physicsStatus"));
    m_status->setTextFormat(Qt::PlainText);
    connect(m_physics, &PhysicsController::finished, m_status, [this](const PhysicsReport& report) {
        m_status->setText(PhysicsPanel::verdictLine(report));
        showReplay(m_panel->replayEnabled());
    });
    // Each undo index change hands the simulation the motion with the player's loop setting.
    connect(document->history(), &QUndoStack::indexChanged, this, [this] {
        MotionSequence played = m_document->motion();
        played.loop = m_player->loop();
        m_physics->motionEdited(played);
    });
    // Connected after the window's own handler, so the replayed pose is the one drawn.
    connect(player, &MotionPlayer::poseUpdated, this,
            [this](const JointAngleArray& angles, const ServoPwmArray&) { onPoseShown(angles); });
    connect(m_panel, &PhysicsPanel::replayToggled, this, &PhysicsPreviewController::showReplay);
}

void PhysicsPreviewController::setRobotModel(std::shared_ptr<const RobotModel> model)
{
    QString error;
    // The model and the shared joint calibration go in together; on failure the label shows the
    // error.
    if (!m_physics->setRobot(std::move(model), *JointCalibration::instance(), &error))
        m_status->setText(QStringLiteral("Physics: unavailable (%1)").arg(error));
}

void PhysicsPreviewController::addActionsTo(QMenu* menu)
{
    QAction* simulate =
        menu->addAction(QStringLiteral("Simulate Physics"), m_panel, &PhysicsPanel::simulate);
    simulate->setShortcut(Qt::Key_F5);
}

// A looping motion's fall is marked in the pass it happens in.
void PhysicsPreviewController::showReport(const PhysicsReport& report)
{
    m_status->setText(PhysicsPanel::verdictLine(report));
    std::optional<int> fallMs = PhysicsPanel::fallTimeMs(report);
    const int duration = m_document->motion().durationMs;
    // Example: a fall at 5300 ms in a looping 2000 ms motion is marked at 1300 ms. A duration of 0
    // skips the modulo.
    if (fallMs && m_player->loop() && duration > 0)
        *fallMs %= duration;
    m_timeline->setFallMarker(fallMs);
    showReplay(m_panel->replayEnabled());
}

void PhysicsPreviewController::onPoseShown(const JointAngleArray& angles)
{
    if (!m_panel->replayEnabled())
        return;
    const auto sample = m_physics->replaySampleAt(m_player->currentTimeMs());
    // With no sample at this time, the viewer shows the player's angles with no body placement.
    if (!sample) {
        m_viewer->setBodyPlacement(std::nullopt);
        m_viewer->setJointAngles(angles);
        return;
    }
    m_viewer->setBodyPlacement(PhysicsController::torsoPlacement(*sample));
    m_viewer->setJointAngles(sample->angles);
}

void PhysicsPreviewController::showReplay(bool on)
{
    if (on) {
        // Turning replay on redraws at once from the current time instead of waiting for the next
        // pose.
        onPoseShown(m_player->currentAngles());
        return;
    }
    m_viewer->setBodyPlacement(std::nullopt);
    m_viewer->setJointAngles(m_player->currentAngles());
}

#include "shell/controllers/PlaybackController.h"

#include "link/EmergencyStopText.h"

#include "motion/MotionPlayer.h"
#include "shell/controllers/RobotLinkController.h"
#include "views/MotionDocument.h"
#include "views/TimelineWidget.h"

PlaybackController::PlaybackController(MotionPlayer* player, TimelineWidget* timeline,
                                       MotionDocument* document, RobotLinkController* link,
                                       QObject* parent)
    : QObject(parent), player(player), timeline(timeline), document(document), link(link)
{
    connect(player, &MotionPlayer::playheadChanged, this, &PlaybackController::onPlayheadChanged);
    // A motion that ends by itself must not leave the play button reading "Pause".
    connect(player, &MotionPlayer::playbackStopped, timeline,
            [timeline] { timeline->setPlaying(false); });
    connect(timeline, &TimelineWidget::timeChanged, this,
            &PlaybackController::onTimelineTimeChanged);
    connect(timeline, &TimelineWidget::playToggled, this, &PlaybackController::onPlayToggled);
    connect(timeline, &TimelineWidget::stopClicked, this, &PlaybackController::onStopClicked);
    connect(timeline, &TimelineWidget::loopToggled, this, &PlaybackController::onLoopToggled);
    connect(timeline, &TimelineWidget::syncToRobotToggled, this,
            &PlaybackController::onSyncToRobotToggled);
}

void PlaybackController::onPlayheadChanged(int timeMs)
{
    timeline->setTime(timeMs);
}

void PlaybackController::onTimelineTimeChanged(int timeMs)
{
    // The Stop button rewinds the timeline right after asking for the blend to standby;
    // seeking then would cut the blend short and jump to the motion's first pose.
    if (timeMs == 0 && player->isBlending()) {
        return;
    }
    player->seek(timeMs, timeline->isSyncToRobot());
}

void PlaybackController::onPlayToggled(bool playing)
{
    if (playing) {
        player->play();
        emit statusMessage(QStringLiteral("Playback started."));
        return;
    }
    player->pause();
    emit statusMessage(QStringLiteral("Playback paused."));
}

void PlaybackController::onStopClicked()
{
    player->stop(true);
    emit statusMessage(QStringLiteral("Playback stopped. Returned to Standby pose."));
}

// The motion records what the box shows, so saving it keeps the user's choice.
void PlaybackController::onLoopToggled(bool loop)
{
    document->setLoop(loop);
    player->setLoop(loop);
}

void PlaybackController::onSyncToRobotToggled(bool sync)
{
    player->setSyncToRobot(sync);
    emit statusMessage(
        sync ? QStringLiteral("⚡ Robot synchronization ACTIVE. Motion commands streaming to robot.")
             : QStringLiteral("Robot synchronization PAUSED."));
}

// After STOP nothing may reach the robot until the user acts again: playback and any
// blend halt where they stand, a throttled slider frame is dropped and sync goes off.
void PlaybackController::onStopHardwareClicked()
{
    player->halt();
    timeline->setPlaying(false);
    link->dropPendingPose();
    timeline->setSyncToRobot(false);
    player->setSyncToRobot(false);
    emit statusMessage(EmergencyStopText::status(link->sendStop()));
}

void PlaybackController::playOnRobot()
{
    timeline->setSyncToRobot(true);
    player->setSyncToRobot(true);
    timeline->setPlaying(true);
    player->play();
    emit statusMessage(QStringLiteral("Streaming motion '%1' to robot...")
                           .arg(QString::fromStdString(document->motion().name)));
}

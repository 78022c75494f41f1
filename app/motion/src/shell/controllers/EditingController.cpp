/*
 * Turns timeline requests into edits of a MotionDocument and then brings the timeline and the
 * MotionPlayer back in line with the document's motion. Each handler changes the document first,
 * then reads the stored motion back to refresh the widgets and the player, then emits
 * statusMessage, and emits poseStored when a pose was written. presentMotion reloads everything,
 * presentKeyframeEdit reloads only keyframes and the player, and a QUndoGroup holding the
 * document's history provides the undo and redo menu actions.
 */
#include "shell/controllers/EditingController.h"

#include "motion/MotionPlayer.h"
#include "views/MotionDocument.h"
#include "views/TimelineWidget.h"

#include <QKeySequence>
#include <QMenu>
#include <QUndoGroup>
#include <QUndoStack>

EditingController::EditingController(MotionDocument* document, MotionPlayer* player,
                                     TimelineWidget* timeline, QObject* parent)
    : QObject(parent), document(document), player(player), timeline(timeline),
      m_undoGroup(new QUndoGroup(this))
{
    // Making the history the active stack lets the group's undo and redo actions act on it and
    // follow its enabled state.
    m_undoGroup->addStack(document->history());
    m_undoGroup->setActiveStack(document->history());
    connect(document, &MotionDocument::restored, this, &EditingController::onMotionRestored);
    connect(timeline, &TimelineWidget::addKeyframeRequested, this,
            &EditingController::onAddKeyframeRequested);
    connect(timeline, &TimelineWidget::deleteKeyframeRequested, this,
            &EditingController::onDeleteKeyframeRequested);
    connect(timeline, &TimelineWidget::updateKeyframeRequested, this,
            &EditingController::onUpdateKeyframeRequested);
    connect(timeline, &TimelineWidget::keyframeSelected, this,
            &EditingController::onKeyframeSelected);
    connect(timeline, &TimelineWidget::durationChanged, this,
            &EditingController::onTimelineDurationChanged);
    connect(timeline, &TimelineWidget::durationInputRejected, this,
            &EditingController::statusMessage);
    connect(timeline, &TimelineWidget::keyframeEasingRequested, this,
            &EditingController::onKeyframeEasingRequested);
    connect(timeline, &TimelineWidget::keyframeMoveRequested, this,
            &EditingController::onKeyframeMoveRequested);
}

void EditingController::addUndoActionsTo(QMenu* menu)
{
    // Both actions belong to the controller, and their text and enabled state follow the group's
    // active stack.
    QAction* undo = m_undoGroup->createUndoAction(this, QStringLiteral("&Undo"));
    undo->setShortcut(QKeySequence::Undo);
    menu->addAction(undo);
    QAction* redo = m_undoGroup->createRedoAction(this, QStringLiteral("&Redo"));
    // Redo gets two shortcuts, Ctrl+Shift+Z and Ctrl+Y.
    redo->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    menu->addAction(redo);
}

bool EditingController::poseKeyframeAtPlayhead(int gesture)
{
    const int keyframe = timeline->selectedKeyframeAtPlayhead();
    // Returns false with nothing changed when no keyframe is selected at the playhead or when the
    // document refuses the update.
    if (keyframe < 0 || !document->updateKeyframePose(keyframe, player->currentAngles(), gesture)) {
        return false;
    }
    // Read before presentKeyframeEdit reloads the player, so they can be put back afterwards.
    const JointAngleArray posed = player->currentAngles();
    const ServoPwmArray posedPwm = player->currentPwm();
    presentKeyframeEdit(keyframe);
    // A loop shows its start where it ends: the sliders keep the pose just set.
    player->setCurrentPose(posed, posedPwm);
    emit poseStored();
    return true;
}

void EditingController::onAddKeyframeRequested(int timeMs)
{
    // A new keyframe gets "cubic_in_out" easing, and the index returned for it appears in the
    // status message.
    const int index = document->addKeyframe(timeMs, player->currentAngles(), "cubic_in_out");
    const MotionSequence& motion = document->motion();
    // The timeline takes its keyframes and duration from the document's motion, not from timeMs.
    timeline->setKeyframes(motion.keyframes);
    timeline->setDuration(motion.durationMs);
    // Loads without rewinding, then seeks, so the playhead lands on the new keyframe.
    player->setMotion(motion, false);
    player->seek(timeMs, timeline->isSyncToRobot());
    timeline->setTime(timeMs);
    emit poseStored();
    emit statusMessage(QStringLiteral("Added keyframe at %1 ms (index %2)").arg(timeMs).arg(index));
}

void EditingController::onDeleteKeyframeRequested(int index)
{
    // Read before the removal, so the playhead stays where it was.
    const int timeMs = timeline->currentTime();
    document->removeKeyframe(index);
    timeline->setKeyframes(document->motion().keyframes);
    player->setMotion(document->motion(), false);
    player->seek(timeMs, timeline->isSyncToRobot());
    timeline->setTime(timeMs);
    emit statusMessage(QStringLiteral("Deleted keyframe at index %1").arg(index));
}

// The playhead stays, so the sliders show the pose the keyframe now holds when it is there.
void EditingController::onUpdateKeyframeRequested(int index)
{
    // A refused update leaves the document alone, refreshes nothing and emits no signals.
    if (!document->updateKeyframePose(index, player->currentAngles())) {
        return;
    }
    presentMotion(false);
    emit poseStored();
    emit statusMessage(QStringLiteral("Updated keyframe %1 at %2 ms")
                           .arg(index)
                           .arg(document->motion().keyframes[index].timeMs));
}

void EditingController::onKeyframeSelected(int index)
{
    const MotionSequence& motion = document->motion();
    // Indexes that are negative or past the end are ignored, so no message is shown for them.
    if (index < 0 || index >= static_cast<int>(motion.keyframes.size())) {
        return;
    }
    emit statusMessage(QStringLiteral("Selected keyframe %1 at %2 ms")
                           .arg(index)
                           .arg(motion.keyframes[index].timeMs));
}

void EditingController::onTimelineDurationChanged(int durationMs)
{
    document->setDuration(durationMs);
    player->setMotion(document->motion(), false);
    // One decimal place, so 2500 ms reads as "2.5 s".
    emit statusMessage(QStringLiteral("Set motion sequence duration to %1 ms (%2 s)")
                           .arg(durationMs)
                           .arg(durationMs / 1000.0, 0, 'f', 1));
}

// Shows the edited motion, from its start or where the playhead stands; then motion, loop
// box and player agree. Staying put seeks like a scrub, so with sync on the robot takes
// the pose that is shown.
void EditingController::presentMotion(bool fromStart)
{
    const MotionSequence& motion = document->motion();
    timeline->setLoop(motion.loop);
    player->setMotion(motion, fromStart);
    timeline->setDuration(motion.durationMs);
    timeline->setKeyframes(motion.keyframes);
    // Starting over sets the timeline to 0 without seeking.
    if (fromStart) {
        timeline->setTime(0);
        return;
    }
    player->seek(timeline->currentTime(), timeline->isSyncToRobot());
    // The timeline takes the time the player reports after the seek, not the time it asked for.
    timeline->setTime(player->currentTimeMs());
}

// The edited keyframe stays selected; the playhead stays where it is.
void EditingController::presentKeyframeEdit(int index)
{
    // Neither seeks nor changes duration or loop, so the playhead and the selection stay put.
    player->setMotion(document->motion(), false);
    timeline->setKeyframes(document->motion().keyframes);
    timeline->selectKeyframe(index);
}

void EditingController::onKeyframeEasingRequested(int index, const QString& easing)
{
    // A refused easing change skips both the refresh and the message.
    if (!document->setKeyframeEasing(index, easing.toStdString())) {
        return;
    }
    presentKeyframeEdit(index);
    emit statusMessage(QStringLiteral("Set easing of keyframe %1 to '%2'")
                           .arg(index)
                           .arg(TimelineWidget::easingDisplayName(easing.toStdString())));
}

// The playhead follows the keyframe, so the sliders keep editing it.
void EditingController::onKeyframeMoveRequested(int index, int timeMs)
{
    if (!document->moveKeyframe(index, timeMs)) {
        return;
    }
    presentKeyframeEdit(index);
    // Seeks to the time the document stored for the keyframe, not to the requested timeMs.
    const int movedTo = document->motion().keyframes[index].timeMs;
    player->seek(movedTo, timeline->isSyncToRobot());
    timeline->setTime(movedTo);
    emit statusMessage(QStringLiteral("Moved keyframe %1 to %2 ms").arg(index).arg(movedTo));
}

void EditingController::onMotionRestored()
{
    // An undone or restored motion is shown again from the current playhead, not from its start.
    presentMotion(false);
}

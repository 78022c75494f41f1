/*
 * Keeps a pose captured from the robot on screen until it is stored or discarded. A capture holds
 * the player's current angles as the pending pose and shows the bar. A stored keyframe or a
 * discard releases it. Around playback, the pending pose is read again from the player when
 * playback starts and put back into the player when it pauses or stops. captureIntoKeyframeHere
 * asks the link for a capture, then stores it into the keyframe at the playhead or adds one there.
 */
#include "shell/controllers/TeachController.h"

#include "motion/MotionPlayer.h"
#include "robot/JointCalibration.h"
#include "shell/controllers/EditingController.h"
#include "shell/controllers/RobotLinkController.h"
#include "views/CapturedPoseBar.h"
#include "views/MotionDocument.h"
#include "views/TimelineWidget.h"

#include <algorithm>

TeachController::TeachController(Parts parts, CapturedPoseBar* bar, QObject* parent)
    : QObject(parent), parts(parts), bar(bar)
{
    connect(parts.link, &RobotLinkController::poseCaptured, this, &TeachController::hold);
    connect(parts.editing, &EditingController::poseStored, this, &TeachController::release);
    connect(bar, &CapturedPoseBar::discardRequested, this, &TeachController::discard);
    // Playback shows the motion; where it comes to rest the pending pose is shown again,
    // with the slider edits made to it before.
    connect(parts.player, &MotionPlayer::playbackStarted, this, &TeachController::rememberPose);
    connect(parts.player, &MotionPlayer::playbackPaused, this, &TeachController::restorePose);
    connect(parts.player, &MotionPlayer::playbackStopped, this, &TeachController::restorePose);
}

void TeachController::hold()
{
    pending = parts.player->currentAngles();
    parts.player->setPoseHeld(true);
    bar->show();
    emit poseShown();
}

void TeachController::release()
{
    pending.reset();
    parts.player->setPoseHeld(false);
    bar->hide();
}

void TeachController::discard()
{
    if (!pending) {
        return;
    }
    release();
    // Seeking to the playhead replaces the discarded pose with the motion's own pose at that time.
    parts.player->seek(parts.timeline->currentTime(), false);
    emit statusMessage(tr("Discarded the captured pose."));
}

void TeachController::rememberPose()
{
    if (pending) {
        // The player's angles at the start of playback include any slider edits made to the
        // pending pose since capture, so those edits survive playback.
        pending = parts.player->currentAngles();
    }
}

void TeachController::restorePose()
{
    // Without a pending pose there is nothing to put back, and while the player still plays, the
    // motion owns the view.
    if (!pending || parts.player->isPlaying()) {
        return;
    }
    // The pending pose holds angles only, so its PWM is computed again from them through the
    // calibration.
    parts.player->setCurrentPose(*pending, JointCalibration::instance()->anglesToPwm(*pending));
    emit poseShown();
}

// One edit of the motion, so one undo step: the capture itself changes no keyframe.
void TeachController::captureIntoKeyframeHere()
{
    const std::optional<QString> captured = parts.link->capturePose();
    // Without a capture, no keyframe is touched.
    if (!captured) {
        return;
    }
    const int timeMs = parts.timeline->currentTime();
    const auto& keyframes = parts.document->motion().keyframes;
    // Only an exact millisecond match counts: with a keyframe at 1000 ms, a playhead at 1000
    // updates it, but a playhead at 999 adds a new keyframe.
    const auto here = std::find_if(keyframes.begin(), keyframes.end(),
                                   [timeMs](const auto& k) { return k.timeMs == timeMs; });
    if (here == keyframes.end()) {
        parts.editing->onAddKeyframeRequested(timeMs);
        emit statusMessage(*captured + tr(" Added as a new keyframe at %1 ms.").arg(timeMs));
        return;
    }
    // The index is the iterator's distance from the start; a match on the third keyframe gives 2.
    const int index = int(here - keyframes.begin());
    parts.editing->onUpdateKeyframeRequested(index);
    emit statusMessage(*captured + tr(" Stored in keyframe %1 at %2 ms.").arg(index).arg(timeMs));
}

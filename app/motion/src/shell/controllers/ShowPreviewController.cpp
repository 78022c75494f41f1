/*
 * Plays a baked show once, with its song, through a private player whose poses reach the 3D view
 * only while a preview runs. Starting a preview pauses the editor's player. When the preview ends,
 * the editor's pose goes back into the view. stop() halts the player and then finishes. finish()
 * also runs from the player's own stop signal, and m_previewing makes either path act only once.
 */
#include "shell/controllers/ShowPreviewController.h"

#include "motion/MotionPlayer.h"
#include "views/MusicPlayback.h"
#include "views/UrdfViewerWidget.h"

ShowPreviewController::ShowPreviewController(MotionPlayer* editorPlayer, UrdfViewerWidget* viewer,
                                             QObject* parent)
    : QObject(parent), m_editorPlayer(editorPlayer), m_viewer(viewer),
      m_player(new MotionPlayer(this)), m_music(new MusicPlayback(this))
{
    // The preview plays through once, so playbackStopped marks the end of the show.
    m_player->setLoop(false);
    m_music->attachTo(m_player);
    connect(m_music, &MusicPlayback::problem, this, &ShowPreviewController::statusMessage);
    connect(m_player, &MotionPlayer::poseUpdated, this,
            [this](const JointAngleArray& angles, const ServoPwmArray& pwm) {
                // Poses the private player sends outside a preview are dropped, so the view keeps
                // the editor's pose.
                if (m_previewing)
                    showPose(angles, pwm);
            });
    // The end of the show, after its blend back to standby.
    connect(m_player, &MotionPlayer::playbackStopped, this, &ShowPreviewController::finish);
    // Starting the editor's playback ends the preview, so the two players never drive the view at
    // the same time.
    connect(editorPlayer, &MotionPlayer::playbackStarted, this, &ShowPreviewController::stop);
}

void ShowPreviewController::play(const MotionSequence& baked, const QString& songPath,
                                 int songOffsetMs)
{
    // A preview already running is ended first, restoring the editor's pose and emitting
    // playingChanged(false) before the new true.
    stop();
    if (m_editorPlayer->isPlaying())
        m_editorPlayer->pause();
    // The copy leaves the caller's sequence with its own loop flag.
    MotionSequence once = baked;
    once.loop = false;
    m_player->setMotion(once, true);
    m_music->setMusic(songPath, songOffsetMs);
    // Set before play(), so the first pose the player sends is shown.
    m_previewing = true;
    emit playingChanged(true);
    m_player->play();
}

void ShowPreviewController::stop()
{
    if (!m_previewing)
        return;
    m_player->halt();
    // Whether or not halt() leads to playbackStopped, finish() acts once: its guard turns a second
    // call into nothing.
    finish();
}

void ShowPreviewController::finish()
{
    if (!m_previewing)
        return;
    m_previewing = false;
    showPose(m_editorPlayer->currentAngles(), m_editorPlayer->currentPwm());
    emit playingChanged(false);
}

void ShowPreviewController::showPose(const JointAngleArray& angles, const ServoPwmArray& pwm)
{
    m_viewer->setJointAngles(angles);
    m_viewer->setJointPwm(pwm);
}

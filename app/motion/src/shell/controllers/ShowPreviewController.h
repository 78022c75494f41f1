#pragma once

#include "motion/MotionSequence.h"

#include <QObject>
#include <QString>

class MotionPlayer;
class MusicPlayback;
class UrdfViewerWidget;

// Plays a baked show with its song in the 3D view, beside the edited motion: its own
// player, which has no robot link, so a preview never reaches the robot, and its own
// song. The editor's player pauses for it, and the view shows the editor's pose again
// when the preview ends.
class ShowPreviewController : public QObject
{
    Q_OBJECT

public:
    ShowPreviewController(MotionPlayer* editorPlayer, UrdfViewerWidget* viewer, QObject* parent);

    // songPath empty: the show plays without sound.
    void play(const MotionSequence& baked, const QString& songPath, int songOffsetMs);
    void stop();
    bool isPlaying() const { return m_previewing; }
    const MotionPlayer* player() const { return m_player; }
    const MusicPlayback* music() const { return m_music; }

signals:
    void playingChanged(bool playing);
    // Why the show's song cannot be played; the show plays on without it.
    void statusMessage(const QString& text);

private:
    void finish();
    void showPose(const JointAngleArray& angles, const ServoPwmArray& pwm);

    MotionPlayer* m_editorPlayer;
    UrdfViewerWidget* m_viewer;
    MotionPlayer* m_player;
    MusicPlayback* m_music;
    bool m_previewing = false;
};

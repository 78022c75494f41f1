#pragma once

#include <QObject>
#include <QString>

class MotionDocument;
class MotionPlayer;
class RobotLinkController;
class TimelineWidget;

// Playback as the timeline asks for it (play, pause, stop, scrub, loop, sync to the robot),
// playing a motion on the robot, and the Emergency Stop.
class PlaybackController : public QObject
{
    Q_OBJECT

public:
    PlaybackController(MotionPlayer* player, TimelineWidget* timeline, MotionDocument* document,
                       RobotLinkController* link, QObject* parent);

    // Streams the edited motion to the robot from where it stands.
    void playOnRobot();

public slots:
    void onPlayheadChanged(int timeMs);
    void onTimelineTimeChanged(int timeMs);
    void onPlayToggled(bool playing);
    void onStopClicked();
    void onLoopToggled(bool loop);
    void onSyncToRobotToggled(bool sync);
    void onStopHardwareClicked();

signals:
    void statusMessage(const QString& text);

private:
    MotionPlayer* player;
    TimelineWidget* timeline;
    MotionDocument* document;
    RobotLinkController* link;
};

#pragma once

#include <QObject>

class MotionPlayer;
class SettingsDialog;
class TrackingRecorder;

// Keeps the stream ahead of the playhead by the robot's latency. Each streamed playback
// measures it (how late the robot followed its commands) when it pauses or stops; the
// settings use that measurement unless the user set a latency of their own. The lead only
// changes between playbacks, so the robot never jumps in the middle of one.
class RobotLatencyController : public QObject
{
    Q_OBJECT

public:
    RobotLatencyController(const TrackingRecorder* recorder, MotionPlayer* player,
                           SettingsDialog* settings, QObject* parent);

    void measure();
    void apply();

private:
    const TrackingRecorder* m_recorder;
    MotionPlayer* m_player;
    SettingsDialog* m_settings;
};

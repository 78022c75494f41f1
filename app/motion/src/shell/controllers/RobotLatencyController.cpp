/*
 * Feeds the recorder's median command-to-follow lag into the settings each time playback pauses or
 * stops, then hands the settings' latency to the player as its stream lead. The constructor
 * applies the stored value once, so the lead is in place before the first playback.
 */
#include "shell/controllers/RobotLatencyController.h"

#include "motion/MotionPlayer.h"
#include "motion/TrackingRecorder.h"
#include "views/SettingsDialog.h"

RobotLatencyController::RobotLatencyController(const TrackingRecorder* recorder,
                                               MotionPlayer* player, SettingsDialog* settings,
                                               QObject* parent)
    : QObject(parent), m_recorder(recorder), m_player(player), m_settings(settings)
{
    connect(player, &MotionPlayer::playbackPaused, this, &RobotLatencyController::measure);
    connect(player, &MotionPlayer::playbackStopped, this, &RobotLatencyController::measure);
    connect(settings, &SettingsDialog::settingsApplied, this, &RobotLatencyController::apply);
    apply();
}

void RobotLatencyController::measure()
{
    const std::optional<int> latency = TrackingRecorder::medianLagMs(m_recorder->analyse());
    // With no measurement, the settings and the lead stay as they were.
    if (!latency)
        return;
    m_settings->recordMeasuredLatency(*latency);
    apply();
}

void RobotLatencyController::apply()
{
    m_player->setStreamLeadMs(m_settings->robotLatencyMs());
}

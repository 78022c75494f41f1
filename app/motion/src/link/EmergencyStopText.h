#pragma once

#include <QString>

// What the status bar says after Emergency Stop. Playback always halts in the studio, but
// only a STOP handed to a live session may be reported as sent to the robot.
namespace EmergencyStopText {

QString status(bool stopSent);

} // namespace EmergencyStopText

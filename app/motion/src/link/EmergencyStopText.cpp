/*
 * Returns the halt notice, and adds that STOP never reached the robot when stopSent is false.
 */
#include "link/EmergencyStopText.h"

namespace EmergencyStopText {

QString status(bool stopSent)
{
    const QString halted =
        QStringLiteral("EMERGENCY STOP TRIGGERED! Playback halted, Sync to Robot off.");
    if (stopSent) {
        return halted;
    }
    return halted +
           QStringLiteral(" The robot could not be reached: no MQTT session, STOP was not sent.");
}

} // namespace EmergencyStopText

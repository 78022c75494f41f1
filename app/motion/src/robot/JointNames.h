#pragma once

#include <QString>

#include <string>

// The names the window shows for a joint, so that messages use them too instead of the
// calibration's ids: "Shoulder Pitch" under its limb's heading, "Left Shoulder Pitch" where
// a message names the joint on its own.
QString jointShortName(const std::string& jointName);
QString jointDisplayName(const std::string& jointName);
// The display name of a channel's joint, from the loaded calibration.
QString channelDisplayName(int channel);

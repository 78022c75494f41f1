#pragma once

#include "selfupdate/UpdateManifest.h"

#include <cstdint>
#include <string>

namespace selfupdate {

enum class UpdatePhase : std::int32_t
{
    Idle = 0,
    Checking = 1,
    UpToDate = 2,
    Available = 3,
    Downloading = 4,
    ReadyToInstall = 5,
    LaunchingInstaller = 6,
    InstallerLaunched = 7,
    Error = 8,
};

// Snapshot of the whole self-update subsystem, as shown by the dialog and main window.
struct UpdateState
{
    UpdatePhase phase = UpdatePhase::Idle;
    UpdateManifest manifest;
    std::string currentVersionName;
    std::int64_t currentVersionCode = 0;
    std::int64_t bytesReceived = 0;
    // -1 when the package size is unknown.
    std::int64_t bytesTotal = -1;
    // The verified package, set in ReadyToInstall.
    std::string stagedPackagePath;
    std::string errorMessage;
    // Asked for by the user rather than by the start-up check; kept until the next check.
    bool userInitiated = false;
};

} // namespace selfupdate

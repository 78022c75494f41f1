#include "selfupdate/InstallLocation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace selfupdate {

namespace {

// A path that does not exist yet is no obstacle of its own: the copy reports it.
bool writableByUs(const std::string& path, int mode = W_OK)
{
    return ::access(path.c_str(), mode) == 0 || errno == ENOENT;
}

bool ownedByTheSystem(const std::string& folder)
{
    struct stat info
    {
    };
    return ::stat(folder.c_str(), &info) == 0 && info.st_uid == 0 && ::geteuid() != 0;
}

// The filesystem hierarchy leaves /usr, all but /usr/local, to the package manager: a
// program there came from a package even when this user (root) could overwrite it.
bool keptByThePackageManager(const std::string& folder)
{
    const auto under = [&folder](const std::string& root) {
        return folder == root || folder.rfind(root + "/", 0) == 0;
    };
    return under("/usr") && !under("/usr/local");
}

} // namespace

std::string InstallLocation::replaceProblem(const std::string& programPath)
{
    if (programPath.empty())
        return {};
    const std::filesystem::path program = std::filesystem::u8path(programPath);
    std::string folder = program.parent_path().u8string();
    if (folder.empty())
        folder = ".";
    if (keptByThePackageManager(folder))
        return "This program was installed by the system's package manager, and its updates "
               "come through the package manager too (for example: sudo apt update && sudo apt "
               "upgrade).";
    const bool folderOk = writableByUs(folder, W_OK | X_OK);
    const bool fileOk = writableByUs(programPath);
    if (folderOk && fileOk)
        return {};
    if (ownedByTheSystem(folder))
        return "This program was installed by the system's package manager in " + folder +
               ", which this user cannot change. Update it through the package manager "
               "instead (for example: sudo apt update && sudo apt upgrade).";
    return "Cannot update " + programPath + ": this user may not replace it (" +
           (folderOk ? "the file" : "the folder " + folder) +
           " is not writable). Ask whoever installed it to update it, or install the program "
           "in a folder of your own.";
}

} // namespace selfupdate

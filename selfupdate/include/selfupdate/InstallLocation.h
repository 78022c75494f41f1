#pragma once

#include <string>

namespace selfupdate {

// Can this user replace the installed program? An update that cannot must say so before
// the program quits, not after: the copy would fail with nobody left to tell.
class InstallLocation
{
public:
    // Empty when the program's folder and file can be replaced by this user (or the path
    // is unknown, which the installer reports on its own); otherwise why not and what to
    // do instead. A program in a system folder, or under /usr but /usr/local, was installed
    // by the package manager.
    static std::string replaceProblem(const std::string& programPath);
};

} // namespace selfupdate

// Prints the path the installer detects for this running program, after removing its own
// file when asked to: that is what a program sees once an update replaced its binary.
#include "selfupdate/UpdateInstaller.h"

#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--remove-self" && unlink(argv[0]) != 0)
        return 1;
    std::printf("%s", selfupdate::UpdateInstaller::detectCurrentExecutablePath().c_str());
    return 0;
}

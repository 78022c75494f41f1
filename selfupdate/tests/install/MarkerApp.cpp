// A tiny stand-in for an installed program: records what it is and how it was started
// in the file named by its first argument, then exits.
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <string>
#include <unistd.h>

namespace {

int inheritedDescriptors()
{
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int count = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name == std::to_string(dirfd(dir)))
            continue;
        if (std::stoi(name) > 2)
            ++count;
    }
    closedir(dir);
    return count;
}

long long nowNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string marker = argv[1];
    const std::string partial = marker + ".partial";
    // Counted before this program opens anything itself.
    const int inherited = inheritedDescriptors();
    FILE* out = std::fopen(partial.c_str(), "w");
    if (!out)
        return 1;
    std::fprintf(out, "version=%s\n", MARKER_APP_VERSION);
    std::fprintf(out, "session=%d\n", static_cast<int>(getsid(0)));
    std::fprintf(out, "inherited_fds=%d\n", inherited);
    std::fprintf(out, "time_ns=%lld\n", nowNanoseconds());
    for (int i = 2; i < argc; ++i)
        std::fprintf(out, "arg=%s\n", argv[i]);
    std::fclose(out);
    // Appears complete or not at all.
    return std::rename(partial.c_str(), marker.c_str()) == 0 ? 0 : 1;
}

/*
 * Collects environment factories registered during static initialisation, sorts them by SetUpOrder
 * and hands them to GoogleTest. Also keeps the command line for environments that build an
 * application object, and pins loaded libraries in memory.
 */
#include "TestEnvironment.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace kolvanto::test {

namespace {

struct Entry
{
    SetUpOrder order;
    std::function<::testing::Environment*()> make;
};

std::vector<Entry>& registry()
{
    // A function-local static exists from its first use, so registrations that run in other
    // objects' static initialisation before this file's globals still find it.
    static std::vector<Entry> entries;
    return entries;
}

int s_argc = 0;
char** s_argv = nullptr;

int keepResident(dl_phdr_info* info, std::size_t, void*)
{
    // Taking a reference that is never released: RTLD_NODELETE marks the library for good.
    if (info->dlpi_name && info->dlpi_name[0] != '\0')
        dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    // Returning zero keeps the iteration going over every loaded object.
    return 0;
}

} // namespace

EnvironmentRegistration::EnvironmentRegistration(SetUpOrder order,
                                                 std::function<::testing::Environment*()> make)
{
    registry().push_back({order, std::move(make)});
}

void addRegisteredEnvironments()
{
    // Sorts a copy; stable_sort keeps registration order among equal orders, and that order
    // follows static initialisation.
    std::vector<Entry> entries = registry();
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.order < b.order; });
    for (const Entry& entry : entries)
        ::testing::AddGlobalTestEnvironment(entry.make());
}

int& testArgc()
{
    // Returned by reference because QApplication's constructor takes its argc as int& and goes on
    // referring to it.
    return s_argc;
}

char** testArgv()
{
    return s_argv;
}

void setTestCommandLine(int argc, char** argv)
{
    s_argc = argc;
    s_argv = argv;
}

void keepLoadedLibrariesResident()
{
    dl_iterate_phdr(keepResident, nullptr);
}

} // namespace kolvanto::test

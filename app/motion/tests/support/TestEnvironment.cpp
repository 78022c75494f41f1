#include "TestEnvironment.h"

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
    static std::vector<Entry> entries;
    return entries;
}

int s_argc = 0;
char** s_argv = nullptr;

} // namespace

EnvironmentRegistration::EnvironmentRegistration(SetUpOrder order,
                                                 std::function<::testing::Environment*()> make)
{
    registry().push_back({order, std::move(make)});
}

void addRegisteredEnvironments()
{
    std::vector<Entry> entries = registry();
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.order < b.order; });
    for (const Entry& entry : entries)
        ::testing::AddGlobalTestEnvironment(entry.make());
}

int& testArgc()
{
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

} // namespace kolvanto::test

#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char** argv)
{
    // A peer process that has gone must not take the test binary down with it.
    std::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    kolvanto::test::setTestCommandLine(argc, argv);
    kolvanto::test::addRegisteredEnvironments();
    return RUN_ALL_TESTS();
}

// Shared main for the editor view tests: a private home (the real user's settings and
// motion folders are never touched), then a QApplication around the test run.
#include "StudioSandbox.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir sandbox;
    if (!sandbox.isValid())
        return 2;
    kolvanto::test::prepareGuiTestProcess(sandbox.path());
#ifdef VIEWS_TEST_WITHOUT_SESSION_BUS
    // A session bus address that leads nowhere: no credential store can be reached.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kolvanto-test-bus");
#endif
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

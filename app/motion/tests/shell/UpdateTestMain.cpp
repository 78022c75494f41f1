// Shared main for the update window and dialog tests: a private home, no automatic MQTT
// connection, then a QApplication.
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
    qputenv("KOLVANTO_DISABLE_AUTO_MQTT", "1");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

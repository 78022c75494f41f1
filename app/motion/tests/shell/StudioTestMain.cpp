// Main for the studio window tests: a private home and XDG folders so the user's settings
// and motions are never touched, update checks that cannot leave the machine, and the
// same process set-up the program performs before it opens its window.
#include "StudioSandbox.h"
#include "motion/MotionLibrary.h"
#include "shell/StudioApplication.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qunsetenv("KOLVANTO_DISABLE_AUTO_MQTT");
    QTemporaryDir sandbox;
    if (!sandbox.isValid())
        return 2;
    kolvanto::test::prepareGuiTestProcess(sandbox.path());

    StudioApplication::prepareProcess();
    // Qt's own file dialog, so a test can answer it like any other modal widget.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    if (!StudioApplication::initialise(app))
        return 2;
    MotionLibrary::instance()->init();
    return RUN_ALL_TESTS();
}

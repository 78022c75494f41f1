// The studio's own process set-up inside the sandbox: the same steps the program takes
// before it opens its window, then the motion library. Update checks cannot leave the
// machine and the window connects on its own as the program does.
#include "SandboxEnvironment.h"
#include "StudioSandbox.h"
#include "motion/MotionLibrary.h"
#include "shell/StudioApplication.h"

#include <QApplication>

namespace {

using namespace kolvanto::test;

class StudioApplicationEnvironment : public ApplicationEnvironment<QApplication>
{
protected:
    void beforeApplication() override
    {
        qunsetenv("KOLVANTO_DISABLE_AUTO_MQTT");
        StudioApplication::prepareProcess();
        // Qt's own file dialog, so a test can answer it like any other modal widget.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    }
    void afterApplication(QApplication& app) override
    {
        ASSERT_TRUE(StudioApplication::initialise(app)) << "studio initialisation failed";
        MotionLibrary::instance()->init();
    }
};

const EnvironmentRegistration sandbox(SetUpOrder::Sandbox,
                                      [] { return new SandboxEnvironment(prepareGuiTestProcess); });
const EnvironmentRegistration studio(SetUpOrder::Application,
                                     [] { return new StudioApplicationEnvironment; });

} // namespace

// The studio's own process set-up inside the sandbox: the same steps the program takes
// before it opens its window, then the motion library. Update checks cannot leave the
// machine and the window connects on its own as the program does.
#include "SandboxEnvironment.h"
#include "StudioSandbox.h"
#include "motion/MotionLibrary.h"
#include "shell/StudioApplication.h"

#include <QApplication>

#include <memory>

namespace {

using namespace kolvanto::test;

class StudioApplicationEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        qunsetenv("KOLVANTO_DISABLE_AUTO_MQTT");
        StudioApplication::prepareProcess();
        // Qt's own file dialog, so a test can answer it like any other modal widget.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        m_app = std::make_unique<QApplication>(testArgc(), testArgv());
        ASSERT_TRUE(StudioApplication::initialise(*m_app)) << "studio initialisation failed";
        MotionLibrary::instance()->init();
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};

const EnvironmentRegistration sandbox(SetUpOrder::Sandbox,
                                      [] { return new SandboxEnvironment(prepareGuiTestProcess); });
const EnvironmentRegistration studio(SetUpOrder::Application,
                                     [] { return new StudioApplicationEnvironment; });

} // namespace

// A sandboxed QApplication for tests of widgets and dialogs. Windows these tests open
// never connect to a broker on their own.
#include "SandboxEnvironment.h"
#include "StudioSandbox.h"

#include <QApplication>

#include <memory>

namespace {

using namespace kolvanto::test;

class GuiApplicationEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        qputenv("KOLVANTO_DISABLE_AUTO_MQTT", "1");
        m_app = std::make_unique<QApplication>(testArgc(), testArgv());
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};

const EnvironmentRegistration sandbox(SetUpOrder::Sandbox,
                                      [] { return new SandboxEnvironment(prepareGuiTestProcess); });
const EnvironmentRegistration application(SetUpOrder::Application,
                                          [] { return new GuiApplicationEnvironment; });

} // namespace

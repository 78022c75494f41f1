// A sandboxed QApplication for tests of widgets and dialogs. Windows these tests open
// never connect to a broker on their own.
#include "SandboxEnvironment.h"
#include "StudioSandbox.h"

#include <QApplication>

namespace {

using namespace kolvanto::test;

class GuiApplicationEnvironment : public ApplicationEnvironment<QApplication>
{
protected:
    void beforeApplication() override { qputenv("KOLVANTO_DISABLE_AUTO_MQTT", "1"); }
};

const EnvironmentRegistration sandbox(SetUpOrder::Sandbox,
                                      [] { return new SandboxEnvironment(prepareGuiTestProcess); });
const EnvironmentRegistration application(SetUpOrder::Application,
                                          [] { return new GuiApplicationEnvironment; });

} // namespace

// A sandboxed QCoreApplication with the studio's identity around the tests: event loops,
// timers and queued signals, settings and data folders of its own, no widgets.
#include "SandboxEnvironment.h"
#include "TestSandbox.h"

#include "KolvantoVersion.h"

#include <QCoreApplication>

namespace {

using namespace kolvanto::test;

class CoreApplicationEnvironment : public ApplicationEnvironment<QCoreApplication>
{
protected:
    void afterApplication(QCoreApplication&) override
    {
        QCoreApplication::setOrganizationName(kolvanto::version::kOrganizationName);
        QCoreApplication::setApplicationName(kolvanto::version::kApplicationName);
    }
};

const EnvironmentRegistration sandbox(SetUpOrder::Sandbox,
                                      [] { return new SandboxEnvironment(prepareTestProcess); });
const EnvironmentRegistration application(SetUpOrder::Application,
                                          [] { return new CoreApplicationEnvironment; });

} // namespace

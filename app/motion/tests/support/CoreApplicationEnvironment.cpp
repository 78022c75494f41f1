// A sandboxed QCoreApplication with the studio's identity around the tests: event loops,
// timers and queued signals, settings and data folders of its own, no widgets.
#include "SandboxEnvironment.h"
#include "TestSandbox.h"

#include "KolvantoVersion.h"

#include <QCoreApplication>

#include <memory>

namespace {

using namespace kolvanto::test;

class CoreApplicationEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_app = std::make_unique<QCoreApplication>(testArgc(), testArgv());
        QCoreApplication::setOrganizationName(kolvanto::version::kOrganizationName);
        QCoreApplication::setApplicationName(kolvanto::version::kApplicationName);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QCoreApplication> m_app;
};

const EnvironmentRegistration sandbox(SetUpOrder::Sandbox,
                                      [] { return new SandboxEnvironment(prepareTestProcess); });
const EnvironmentRegistration application(SetUpOrder::Application,
                                          [] { return new CoreApplicationEnvironment; });

} // namespace

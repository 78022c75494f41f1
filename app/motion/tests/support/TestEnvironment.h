#pragma once

// Every test binary shares one main (TestMain.cpp). What a binary needs around its tests
// (a sandbox, an application object, the shipped model, the compiled-in resources) it
// gets by linking the object library that registers the matching GoogleTest environment.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kolvanto::test {

// Environments set up in this order and tear down in reverse.
enum class SetUpOrder
{
    Sandbox,
    Process,
    Application,
    Resources,
    Model,
    Studio
};

// Registers, at static initialisation, an environment the main adds before the tests run.
struct EnvironmentRegistration
{
    EnvironmentRegistration(SetUpOrder order, std::function<::testing::Environment*()> make);
};

// Adds the registered environments to GoogleTest in their order; called by the main.
void addRegisteredEnvironments();

// The command line, for environments that create an application object.
int& testArgc();
char** testArgv();
void setTestCommandLine(int argc, char** argv);

// Keeps every library loaded so far in memory until the process ends. Closing the display
// unloads the OpenGL driver, whose data is then the only reference to blocks it allocated:
// LeakSanitizer would report those as leaks of an unknown module.
void keepLoadedLibrariesResident();

// Owns an application object of type App from SetUp to TearDown. Subclasses prepare the
// process before it exists and initialise what needs it afterwards.
template <typename App> class ApplicationEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        beforeApplication();
        m_app = std::make_unique<App>(testArgc(), testArgv());
        afterApplication(*m_app);
    }
    void TearDown() override
    {
        keepLoadedLibrariesResident();
        m_app.reset();
    }

protected:
    virtual void beforeApplication() {}
    virtual void afterApplication(App&) {}

private:
    std::unique_ptr<App> m_app;
};

} // namespace kolvanto::test

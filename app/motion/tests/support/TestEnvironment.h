#pragma once

// Every test binary shares one main (TestMain.cpp). What a binary needs around its tests
// (a sandbox, an application object, the shipped model, the compiled-in resources) it
// gets by linking the object library that registers the matching GoogleTest environment.

#include <gtest/gtest.h>

#include <functional>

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

} // namespace kolvanto::test

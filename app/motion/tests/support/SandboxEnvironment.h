#pragma once

#include "TestEnvironment.h"

#include <QTemporaryDir>

namespace kolvanto::test {

// A private home and XDG folders and no outgoing HTTP, before any application object
// exists: the user's settings and motions are never touched. prepare is the preparation
// for the kind of process (TestSandbox.h, StudioSandbox.h).
class SandboxEnvironment : public ::testing::Environment
{
public:
    explicit SandboxEnvironment(void (*prepare)(const QString& root)) : m_prepare(prepare) {}
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid()) << "cannot create the sandbox folder";
        m_prepare(m_root.path());
    }

private:
    void (*m_prepare)(const QString& root);
    QTemporaryDir m_root;
};

} // namespace kolvanto::test

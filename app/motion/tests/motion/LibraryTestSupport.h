#pragma once

#include "motion/MotionLibrary.h"
#include "motion/MotionSequence.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Each test starts with an empty user folder, no workspace and an empty library
// settings store, all below the sandboxed home of the test process.
class LibraryFixture : public ::testing::Test
{
public:
    static MotionLibrary& library() { return *MotionLibrary::instance(); }
    static QString userDir() { return MotionLibrary::instance()->defaultUserDir(); }

    // A folder below this test's temporary directory (created).
    QString tempPath(const QString& name);

    static MotionSequence motionWithKeyframes(const std::string& name, int keyframes);
    static void writeMotion(const QString& path, const std::string& name, int keyframes);
    static void writeText(const QString& path, const QByteArray& text);
    static QByteArray readBytes(const QString& path);
    // Makes path unreadable for this process; returns why it could not, or "".
    static QString makeUnreadable(const QString& path);

protected:
    void SetUp() override;
    void TearDown() override;

private:
    static void resetState();
    QTemporaryDir m_temp;
};

// Creates a folder for the scope of a test if it did not exist yet.
class ScopedFolder
{
public:
    explicit ScopedFolder(const QString& path);
    ~ScopedFolder();
    bool created() const { return m_created; }

private:
    QString m_path;
    bool m_created = false;
};

/*
 * Gives each library test a clean start and end: the default user folder is deleted, the library's
 * settings store is cleared and the singleton library is re-initialised, in both SetUp and
 * TearDown. Static helpers build motions with predictable values, write and read files, and try to
 * make a file unreadable. ScopedFolder removes a folder on destruction only if its own constructor
 * created it.
 */
#include "LibraryTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <unistd.h>

#include <memory>

QString LibraryFixture::tempPath(const QString& name)
{
    const QString path = m_temp.filePath(name);
    QDir().mkpath(path);
    return path;
}

// Each PWM value is 100 plus a remainder below 70, so it lies in 100..169. Keyframes sit 40 ms
// apart and alternate cubic_in_out for even k and linear for odd k.
MotionSequence LibraryFixture::motionWithKeyframes(const std::string& name, int keyframes)
{
    MotionSequence seq;
    seq.name = name;
    seq.description = name + " description";
    for (int k = 0; k < keyframes; ++k) {
        ServoPwmArray pwm{};
        for (int ch = 0; ch < kServoCount; ++ch)
            pwm[ch] = 100 + (k * 7 + ch * 3) % 70;
        seq.addKeyframe(k * 40, pwm, k % 2 ? "linear" : "cubic_in_out");
    }
    return seq;
}

void LibraryFixture::writeMotion(const QString& path, const std::string& name, int keyframes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A failed ASSERT in this void helper returns only from the helper; the calling test keeps
    // running.
    ASSERT_TRUE(motionWithKeyframes(name, keyframes).saveToFile(path.toStdString()));
}

void LibraryFixture::writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(text), text.size());
}

QByteArray LibraryFixture::readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QString LibraryFixture::makeUnreadable(const QString& path)
{
    if (geteuid() != 0) {
        QFile::setPermissions(path, QFileDevice::Permissions());
    } else {
        // Permission bits do not stop root; a link to a file that refuses every read
        // from offset 0 still lists as a regular file.
        QFile::remove(path);
        if (!QFile::link(QStringLiteral("/proc/self/mem"), path))
            return QStringLiteral("cannot create a link to /proc/self/mem");
    }
    QFile probe(path);
    // A non-empty read means the change did not take, so the caller gets a reason to skip instead
    // of a result it cannot trust.
    if (probe.open(QIODevice::ReadOnly) && !probe.readAll().isEmpty())
        return QStringLiteral("the file is still readable in this environment");
    return QString();
}

void LibraryFixture::SetUp()
{
    ASSERT_TRUE(m_temp.isValid());
    // Never the user's own motions.
    ASSERT_TRUE(userDir().startsWith(QDir::homePath())) << userDir().toStdString();
    resetState();
}

void LibraryFixture::TearDown()
{
    resetState();
}

void LibraryFixture::resetState()
{
    // The folder is removed and the settings are cleared before init, so init starts from the
    // empty state.
    QDir(userDir()).removeRecursively();
    QSettings(QStringLiteral("Orvane"), QStringLiteral("KolvantoMotion")).clear();
    library().init();
}

ScopedFolder::ScopedFolder(const QString& path) : m_path(path)
{
    if (!QFileInfo::exists(path))
        m_created = QDir().mkpath(path);
}

ScopedFolder::~ScopedFolder()
{
    if (m_created)
        QDir(m_path).removeRecursively();
}

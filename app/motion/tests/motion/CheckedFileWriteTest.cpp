// Every file the studio writes lands whole or not at all, and never replaces what is not a
// regular file. The full disk is real: a file size limit makes the kernel refuse the write.

#include "FileBytes.h"
#include "ModelFiles.h"

#include "motion/CheckedFileWrite.h"
#include "motion/MotionExporter.h"
#include "motion/MotionSequence.h"
#include "motion/RecoveryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using kolvanto::test::readBytes;
using kolvanto::test::writeBytes;

constexpr rlim_t kSizeLimit = 4096;

// Long enough that every format of it is larger than the size limit.
MotionSequence longMotion()
{
    MotionSequence motion = MotionSequence::createDefaultStandby();
    motion.name = "Long";
    motion.durationMs = 3000;
    for (int t = 0; t <= 3000; t += 50) {
        JointAngleArray pose{};
        pose.fill(0.001 * t);
        motion.addKeyframe(t, pose, "linear");
    }
    return motion;
}

// One of the studio's writers, writing its file into a folder; returns the file's path,
// or an empty one when the write failed.
struct Writer
{
    const char* label;
    std::function<QString(const QDir& folder)> write;
};

void PrintTo(const Writer& writer, std::ostream* os)
{
    *os << writer.label;
}

QString exportAs(MotionExporter::Format format, const QDir& folder)
{
    const QString path = folder.filePath(QStringLiteral("export"));
    std::string error;
    return MotionExporter(longMotion(), 50).writeFile(format, "m", path.toStdString(), error)
               ? path
               : QString();
}

const Writer kWriters[] = {
    {"motion file",
     [](const QDir& folder) {
         const QString path = folder.filePath(QStringLiteral("long.kmo.json"));
         return longMotion().saveToFile(path.toStdString()) ? path : QString();
     }},
    {"export csv",
     [](const QDir& folder) { return exportAs(MotionExporter::Format::Csv, folder); }},
    {"export c",
     [](const QDir& folder) { return exportAs(MotionExporter::Format::CHeader, folder); }},
    {"export kvb",
     [](const QDir& folder) { return exportAs(MotionExporter::Format::SetPwmFrames, folder); }},
    {"recovery file",
     [](const QDir& folder) {
         RecoveryStore store(folder.path());
         QString error;
         return store.lockSlot(&error) && store.write(longMotion(), QString(), &error)
                    ? store.path()
                    : QString();
     }},
    {"any file",
     [](const QDir& folder) {
         const QString path = folder.filePath(QStringLiteral("any"));
         return CheckedFileWrite::write(path, QByteArray(3 * kSizeLimit, 'x'), nullptr) ? path
                                                                                        : QString();
     }},
};

class FullDisk : public ::testing::TestWithParam<Writer>
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(initShippedModel()); }
};

// Runs in a forked child, where the size limit cannot touch the test process.
[[noreturn]] void writeUnderSizeLimit(const Writer& writer, const QDir& folder)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kSizeLimit, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(writer.write(folder).isEmpty() ? 3 : 0);
}

TEST_P(FullDisk, TheWriteFailsAndThePreviousFileStaysByteForByte)
{
    QTemporaryDir dir;
    const QDir folder(dir.path());
    const QString path = GetParam().write(folder);
    ASSERT_FALSE(path.isEmpty()) << "without a limit the write succeeds";
    ASSERT_GT(QFileInfo(path).size(), qint64(kSizeLimit)) << "the content exceeds the limit";
    const QByteArray previous("a good earlier file\n");
    writeBytes(path, previous);

    EXPECT_EXIT(writeUnderSizeLimit(GetParam(), folder), ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(readBytes(path), previous);
    const QStringList left = folder.entryList({QStringLiteral("*")}, QDir::Files);
    EXPECT_EQ(left.filter(QRegularExpression(QStringLiteral("\\.lock$"))).size() + 1, left.size())
        << "no temporary file is left: " << left.join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, FullDisk, ::testing::ValuesIn(kWriters),
                         [](const auto& info) {
                             std::string name = info.param.label;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

mode_t fileType(const QString& path)
{
    struct stat info
    {
    };
    return lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

// A device node, a FIFO or a folder at the path is refused with a reason and left as it was;
// renaming a regular file over a device node as root would destroy the node.
TEST(CheckedFileWrite, WhatIsNotARegularFileIsRefusedAndLeftAlone)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath("folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Case
    {
        QString path;
        mode_t type;
    };
    std::vector<Case> cases{{fifo, S_IFIFO}, {folder, S_IFDIR}};
    const QString device = dir.filePath("null");
    // Only root can make a device node; CI runs as root.
    if (mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        cases.push_back({device, S_IFCHR});
    const QString link = dir.filePath("link-to-pipe");
    ASSERT_TRUE(QFile::link(fifo, link));
    cases.push_back({link, S_IFLNK});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QString error;
        EXPECT_FALSE(CheckedFileWrite::write(c.path, "data", &error));
        EXPECT_TRUE(error.contains(c.path)) << error.toStdString();
        EXPECT_EQ(fileType(c.path), c.type);
    }
    EXPECT_EQ(QDir(dir.path())
                  .entryList(QDir::Files | QDir::System | QDir::Dirs | QDir::NoDotAndDotDot)
                  .size(),
              int(cases.size()))
        << "no temporary file is left";
}

// A user's own link is written through to its target; a file only the studio should own is
// written as a regular file of its own, whatever link was planted at its path.
TEST(CheckedFileWrite, SymlinksAreFollowedOnlyWhenAsked)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("target");
    writeBytes(target, "old");
    const QString link = dir.filePath("link");
    ASSERT_TRUE(QFile::link(target, link));

    ASSERT_TRUE(CheckedFileWrite::write(link, "followed", nullptr));
    EXPECT_EQ(readBytes(target), "followed");
    EXPECT_EQ(fileType(link), mode_t(S_IFLNK));

    CheckedFileWrite::Options own;
    own.followSymlinks = false;
    ASSERT_TRUE(CheckedFileWrite::write(link, "own", nullptr, own));
    EXPECT_EQ(readBytes(target), "followed");
    EXPECT_EQ(fileType(link), mode_t(S_IFREG));
    EXPECT_EQ(readBytes(link), "own");
}

TEST(CheckedFileWrite, AMissingFolderIsAFailureWithTheReason)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("missing/out.csv");
    QString error;
    EXPECT_FALSE(CheckedFileWrite::write(path, "data", &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("cannot write %1: ").arg(path)))
        << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));
}

} // namespace

/*
 * Checks what happens to motion data when files go wrong underneath the library. A parameterised
 * test changes one of three listed files between scans. It expects the library to drop that file
 * or list it with a problem and no keyframes, the other two to stay listed, a failed reload to
 * leave the in-memory copy as it was, and a player already holding that copy to keep playing it.
 * The FailedSave tests expect a save that cannot finish to leave the old bytes, the last loaded
 * file and the listing unchanged.
 */
#include "LibraryTestSupport.h"
#include "PlayerTestSupport.h"
#include "UnprivilegedRun.h"

#include "motion/MotionLibrary.h"
#include "motion/MotionPlayer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

struct MutationCase
{
    const char* label;
    std::function<QString(const QString&)> mutate; // returns a skip reason or ""
    // A file that is still there but cannot be loaded stays listed, with the reason.
    bool stillListed;
};

// GoogleTest calls this PrintTo to show a parameter in failure messages, so only the label
// appears, not the lambda.
void PrintTo(const MutationCase& c, std::ostream* os)
{
    *os << c.label;
}

class FileChangesBetweenScans : public LibraryFixture,
                                public ::testing::WithParamInterface<MutationCase>
{
};

TEST_P(FileChangesBetweenScans, LibraryShowsWhatBecameOfItAndThePlayerKeepsItsCopy)
{
    const MutationCase& c = GetParam();
    const QString victim = userDir() + "/b.kmo.json";
    writeMotion(userDir() + "/a.kmo.json", "A", 2);
    writeMotion(victim, "B", 5);
    writeMotion(userDir() + "/c.kmo.json", "C", 2);
    library().init();
    // The victim must be listed before the change, so its state afterwards comes only from the
    // rescan.
    ASSERT_NE(library().findItemByPath(victim), nullptr);

    MotionSequence loaded;
    ASSERT_TRUE(loaded.loadFromFile(victim.toStdString()));
    ClockedPlayer clocked;
    MotionPlayer& player = clocked.player;
    player.setMotion(loaded, true);
    player.play();
    // The player starts on the loaded copy before the file changes; its later pose is compared
    // with what that copy evaluates.
    clocked.tick(3);

    const QString skip = c.mutate(victim);
    // GTEST_SKIP returns from the test body, so a mutation this environment cannot perform skips
    // the test rather than passing it.
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    library().scan();

    const MotionLibrary::MotionItem* item = library().findItemByPath(victim);
    if (c.stillListed) {
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(item->problem.isEmpty());
        EXPECT_EQ(item->keyframeCount, 0);
    } else {
        EXPECT_EQ(item, nullptr);
    }
    EXPECT_NE(library().findItemByPath(userDir() + "/a.kmo.json"), nullptr);
    EXPECT_NE(library().findItemByPath(userDir() + "/c.kmo.json"), nullptr);

    MotionSequence reloaded = loaded;
    // reloaded starts as a copy of loaded, so a load that fails must leave its name and keyframe
    // count untouched.
    EXPECT_FALSE(reloaded.loadFromFile(victim.toStdString()));
    EXPECT_EQ(reloaded.name, loaded.name);
    EXPECT_EQ(reloaded.keyframes.size(), loaded.keyframes.size());

    clocked.tick(2);
    JointAngleArray angles{};
    ServoPwmArray pwm{};
    loaded.evaluate(100, angles, pwm);
    // Five ticks after play, the player is expected at 100 ms with the pose loaded evaluates at
    // 100, so the file change did not reach the player's sequence.
    EXPECT_EQ(player.currentTimeMs(), 100);
    EXPECT_EQ(player.currentPwm(), pwm);
    EXPECT_EQ(player.sequence().keyframes.size(), loaded.keyframes.size());
}

const MutationCase kMutations[] = {
    {"disappears",
     [](const QString& p) {
         return QFile::remove(p) ? QString() : QStringLiteral("cannot remove");
     },
     false},
    {"becomes_unreadable", [](const QString& p) { return LibraryFixture::makeUnreadable(p); },
     true},
    {"replaced_by_garbage",
     [](const QString& p) {
         // The length 16 is given so that the embedded zero byte does not end the array early.
         LibraryFixture::writeText(p, QByteArray("\x00\xff\xfe garbage {{{", 16));
         return QString();
     },
     true},
    {"truncated_half_way",
     [](const QString& p) {
         const QByteArray text = LibraryFixture::readBytes(p);
         LibraryFixture::writeText(p, text.left(text.size() / 2));
         return QString();
     },
     true},
    {"becomes_a_folder",
     [](const QString& p) {
         // The folder takes the file's exact name, so the path still exists but is not a motion
         // file, and it is expected to drop out of the listing.
         QFile::remove(p);
         return QDir().mkpath(p) ? QString() : QStringLiteral("cannot create folder");
     },
     false},
};

// Each instance is named after its label, so a failure names the mutation.
INSTANTIATE_TEST_SUITE_P(Safety, FileChangesBetweenScans, ::testing::ValuesIn(kMutations),
                         [](const auto& info) { return std::string(info.param.label); });

class FailedSave : public LibraryFixture
{
protected:
    // Saves over an existing motion and checks that the failure changed nothing.
    void expectSaveFailsAndKeepsOld(const QString& path)
    {
        // A marker is set first, so the check below can show whether the failed save changed the
        // last loaded file.
        library().setLastLoadedFile("before");
        const QByteArray old = readBytes(path);
        const bool wasListed = library().findItemByPath(path) != nullptr;
        EXPECT_FALSE(library().saveMotion(motionWithKeyframes("New", 61), path));
        EXPECT_EQ(readBytes(path), old);
        EXPECT_EQ(library().lastLoadedFile(), "before");
        EXPECT_EQ(library().findItemByPath(path) != nullptr, wasListed);
    }
};

TEST_F(FailedSave, ReadOnlyFileInReadOnlyFolder)
{
    // The body runs through runUnprivileged because root ignores permission bits. Its returned
    // string is the failure text, and an empty string means every check held.
    const std::string failure = kolvanto::test::runUnprivileged([](const QString& workDir) {
        const QString dir = workDir + "/locked";
        const QString path = dir + "/old.kmo.json";
        QDir().mkpath(dir);
        writeMotion(path, "Old", 2);
        library().setCustomWorkspaceDir(dir);
        library().setLastLoadedFile("before");
        const QByteArray old = readBytes(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const bool saved = library().saveMotion(motionWithKeyframes("New", 61), path);
        // Write permission is restored before the checks, so the folder can be cleaned up whatever
        // the outcome.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ExeOwner);
        if (saved)
            return std::string("the save into a read-only folder reported success");
        if (readBytes(path) != old)
            return std::string("the old file changed");
        if (library().lastLoadedFile() != "before")
            return std::string("the failed save became the last loaded file");
        return std::string();
    });
    EXPECT_EQ(failure, "");
}

TEST_F(FailedSave, PathsThatCannotBeWritten)
{
    const QString dir = tempPath("targets");
    writeText(dir + "/plainfile", "x");
    QDir().mkpath(dir + "/folder.kmo.json");
    // These are three paths no save can write: one whose parent is a plain file, one that is an
    // existing folder, and a Qt resource path.
    for (const QString& path : {dir + "/plainfile/child.kmo.json", dir + "/folder.kmo.json",
                                QStringLiteral(":/motions/bow.kmo.json")}) {
        SCOPED_TRACE(path.toStdString());
        expectSaveFailsAndKeepsOld(path);
    }
    EXPECT_TRUE(QFileInfo(dir + "/folder.kmo.json").isDir());
}

// Runs in a forked child: the file size limit cuts the write short, either killing
// the process (the default action of SIGXFSZ) or failing the write.
[[noreturn]] void saveUnderSizeLimit(const QString& path, bool ignoreSignal)
{
    // The soft file-size limit of 4096 bytes stops the write while the hard limit stays unlimited.
    // Exit code 3 marks a save that returned false.
    std::signal(SIGXFSZ, ignoreSignal ? SIG_IGN : SIG_DFL);
    const rlimit limit{4096, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limit);
    const bool saved =
        MotionLibrary::instance()->saveMotion(LibraryFixture::motionWithKeyframes("Big", 61), path);
    _exit(saved ? 0 : 3);
}

TEST_F(FailedSave, InterruptedBeforeCommitKeepsThePreviousFileByteForByte)
{
    const QString path = userDir() + "/keep.kmo.json";
    writeMotion(path, "Keep", 3);
    const QByteArray old = readBytes(path);
    // A probe file checks that the old file fits under the 4096-byte limit and the new motion does
    // not, so the limit must cut the new save short.
    ASSERT_LT(old.size(), 4096);
    ASSERT_TRUE(motionWithKeyframes("Big", 61).saveToFile((path + ".probe").toStdString()));
    ASSERT_GT(QFileInfo(path + ".probe").size(), 4096);
    QFile::remove(path + ".probe");
    library().init();

    // EXPECT_EXIT runs the call in a child process, so the signal setting and the size limit never
    // touch this process. In the first run SIGXFSZ kills the child mid-write; in the second, with
    // the signal ignored, the write fails and the save returns false.
    EXPECT_EXIT(saveUnderSizeLimit(path, false), ::testing::KilledBySignal(SIGXFSZ), "");
    EXPECT_EQ(readBytes(path), old);
    EXPECT_EXIT(saveUnderSizeLimit(path, true), ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(readBytes(path), old);

    // A fresh scan must still read the old motion, with its name and its three keyframes.
    library().scan();
    const MotionLibrary::MotionItem* item = library().findItemByPath(path);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->name, "Keep");
    EXPECT_EQ(item->keyframeCount, 3);
}

} // namespace

// Recovery files that always offer: unreadable ones are kept aside and named, work left by
// a crashed studio is found whatever slot the next studio takes, a slot locked on another
// machine is left alone, and what a recovery file may hold is bounded.

#include "FileBytes.h"
#include "ModelFiles.h"

#include "motion/RecoveryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using kolvanto::test::readBytes;
using kolvanto::test::writeBytes;

MotionSequence namedMotion(const std::string& name)
{
    MotionSequence motion = MotionSequence::createDefaultStandby();
    motion.name = name;
    return motion;
}

QByteArray recoveryText(const QJsonValue& format, const QJsonValue& motion)
{
    return QJsonDocument(QJsonObject{{"kolvantoRecovery", format},
                                     {"filePath", "/home/user/steps.kmo.json"},
                                     {"motion", motion}})
        .toJson();
}

// A process id no process has: a child that has already been reaped.
qint64 deadPid()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

class RecoveryStoreTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(initShippedModel()); }

    QString slotFile(int slot) const
    {
        return dir.filePath(QStringLiteral("motion-%1.json").arg(slot));
    }
    QStringList keptAside() const
    {
        return QDir(dir.path()).entryList({QStringLiteral("*.unreadable")}, QDir::Files);
    }

    QTemporaryDir dir;
};

struct UnreadableCase
{
    const char* label;
    QByteArray text;
    const char* reason;
};

// Each of these was skipped in silence and then overwritten by the next autosave.
TEST_F(RecoveryStoreTest, UnreadableFilesAreKeptAsideNamedAndNeverOverwritten)
{
    const QJsonObject motion = namedMotion("Steps").toJson();
    const QByteArray good = recoveryText(1, motion);
    const UnreadableCase cases[] = {
        {"truncated", good.left(good.size() / 2), "not valid JSON"},
        {"motion not an object", recoveryText(1, 5), "the motion in it"},
        {"keyframes not a list", recoveryText(1, QJsonObject{{"name", "x"}, {"keyframes", "many"}}),
         "the motion in it"},
        {"file name not text",
         QJsonDocument(QJsonObject{{"kolvantoRecovery", 1}, {"filePath", 7}, {"motion", motion}})
             .toJson(),
         "file name"},
        {"newer format", recoveryText(2, motion), "newer studio"},
        {"number out of range",
         QByteArray(good).replace("\"duration_ms\": 1000", "\"duration_ms\": 1e400"),
         "not valid JSON"},
        {"no recovery file", QJsonDocument(motion).toJson(), "not a recovery file"},
    };
    for (const UnreadableCase& c : cases) {
        SCOPED_TRACE(c.label);
        for (const QString& name : keptAside())
            QFile::remove(dir.filePath(name));
        writeBytes(slotFile(0), c.text);
        RecoveryStore store(dir.path());
        QString error;
        ASSERT_TRUE(store.lockSlot(&error)) << error.toStdString();
        ASSERT_EQ(store.path(), slotFile(0));

        const RecoveryStore::LeftBehind found = store.leftBehind();
        EXPECT_TRUE(found.orphans.empty());
        ASSERT_EQ(found.unreadable.size(), 1u);
        EXPECT_NE(found.unreadable[0].why.find(c.reason), std::string::npos)
            << found.unreadable[0].why;
        EXPECT_EQ(readBytes(found.unreadable[0].keptAs), c.text);

        ASSERT_TRUE(store.write(namedMotion("Next"), QString(), &error)) << error.toStdString();
        EXPECT_EQ(readBytes(found.unreadable[0].keptAs), c.text) << "the next autosave spares it";
    }
}

// Studio A holds slot 0 while studio B, in slot 1, crashes. Once A has closed, the next
// studio takes slot 0, and B's work is still offered to it.
TEST_F(RecoveryStoreTest, ACrashedStudiosWorkIsOfferedWhateverSlotTheNextStudioTakes)
{
    QString error;
    auto first = std::make_unique<RecoveryStore>(dir.path());
    ASSERT_TRUE(first->lockSlot(&error));
    const pid_t crashed = fork();
    if (crashed == 0) {
        RecoveryStore second(dir.path());
        QString childError;
        const bool wrote =
            second.lockSlot(&childError) && second.path() == slotFile(1) &&
            second.write(namedMotion("Second Studio's Work"), "/home/user/b.kmo.json", &childError);
        _exit(wrote ? 0 : 1); // no destructor runs: the lock stays behind, as after a crash
    }
    int status = 0;
    ASSERT_EQ(waitpid(crashed, &status, 0), crashed);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    first.reset();

    RecoveryStore next(dir.path());
    ASSERT_TRUE(next.lockSlot(&error));
    EXPECT_EQ(next.path(), slotFile(0));
    RecoveryStore::LeftBehind found = next.leftBehind();
    ASSERT_EQ(found.orphans.size(), 1u);
    EXPECT_EQ(found.orphans[0].entry.motion.name, "Second Studio's Work");
    EXPECT_EQ(found.orphans[0].entry.filePath, "/home/user/b.kmo.json");

    RecoveryStore::drop(found.orphans[0]);
    EXPECT_FALSE(QFileInfo::exists(slotFile(1)));
    EXPECT_TRUE(next.leftBehind().orphans.empty());
}

// A live studio's slot is never offered: its work is not left behind.
TEST_F(RecoveryStoreTest, ARunningStudiosSlotIsNeitherTakenNorOffered)
{
    QString error;
    RecoveryStore running(dir.path());
    ASSERT_TRUE(running.lockSlot(&error));
    ASSERT_TRUE(running.write(namedMotion("Live"), QString(), &error));
    RecoveryStore next(dir.path());
    ASSERT_TRUE(next.lockSlot(&error));
    EXPECT_NE(next.path(), running.path());
    EXPECT_TRUE(next.leftBehind().orphans.empty());
    EXPECT_TRUE(QFileInfo::exists(running.path()));
}

// A shared home folder: slot 0 was locked by a studio on another machine, whose process this
// machine cannot see. It is not broken, its work is not taken, and this studio still gets a
// slot of its own.
TEST_F(RecoveryStoreTest, ASlotLockedOnAnotherMachineIsLeftAlone)
{
    const QByteArray otherMachineId(
        QSysInfo::machineUniqueId().size() > 0 ? QSysInfo::machineUniqueId().size() : 32, 'f');
    ASSERT_NE(otherMachineId, QSysInfo::machineUniqueId());
    const QByteArray lock =
        QByteArray::number(deadPid()) + "\nkolvanto_motion\nother-host\n" + otherMachineId + "\n\n";
    writeBytes(dir.filePath("motion-0.lock"), lock);
    const QByteArray theirs = recoveryText(1, namedMotion("Theirs").toJson());
    writeBytes(slotFile(0), theirs);

    RecoveryStore store(dir.path());
    QString error;
    ASSERT_TRUE(store.lockSlot(&error)) << error.toStdString();
    EXPECT_EQ(store.path(), slotFile(1));
    EXPECT_TRUE(store.leftBehind().orphans.empty());
    ASSERT_TRUE(store.write(namedMotion("Mine"), QString(), &error));
    EXPECT_EQ(readBytes(slotFile(0)), theirs);
    EXPECT_EQ(readBytes(dir.filePath("motion-0.lock")), lock);
}

// What one recovery file may hold is bounded: a motion beyond it is refused with the reason
// before its text is built, a file beyond it is set aside unread; a long name is fine.
TEST_F(RecoveryStoreTest, WhatARecoveryFileHoldsIsBounded)
{
    MotionSequence huge = namedMotion("Huge");
    huge.keyframes.resize(RecoveryStore::kMaxKeyframes + 1, huge.keyframes.front());
    QString tooLarge;
    EXPECT_TRUE(RecoveryStore::serialize(huge, QString(), &tooLarge).isEmpty());
    EXPECT_TRUE(tooLarge.contains(QString::number(RecoveryStore::kMaxKeyframes)))
        << tooLarge.toStdString();

    const MotionSequence longName = namedMotion(std::string(2 * 1024 * 1024, 'n'));
    const QByteArray text = RecoveryStore::serialize(longName, QString(), &tooLarge);
    ASSERT_FALSE(text.isEmpty());
    const RecoveryStore::Parsed parsed = RecoveryStore::parse(text);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.entry.motion.name, longName.name);

    QFile oversized(slotFile(0));
    ASSERT_TRUE(oversized.open(QIODevice::WriteOnly));
    ASSERT_TRUE(oversized.resize(RecoveryStore::kMaxBytes + 1));
    oversized.close();
    RecoveryStore store(dir.path());
    QString error;
    ASSERT_TRUE(store.lockSlot(&error));
    const RecoveryStore::LeftBehind found = store.leftBehind();
    ASSERT_EQ(found.unreadable.size(), 1u);
    EXPECT_NE(found.unreadable[0].why.find("larger than"), std::string::npos);
    EXPECT_EQ(QFileInfo(found.unreadable[0].keptAs).size(), RecoveryStore::kMaxBytes + 1);
}

// Restored work gets the range check of a loaded file: the head's range ends at 123.
TEST_F(RecoveryStoreTest, OutOfRangeValuesAreCountedLikeInALoadedFile)
{
    MotionSequence motion = namedMotion("Wild");
    motion.keyframes.back().pwm[16] = 200;
    const RecoveryStore::Parsed parsed = RecoveryStore::parse(recoveryText(1, motion.toJson()));
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.entry.check.outOfRangeValues, 1);
    EXPECT_EQ(parsed.entry.check.firstOutOfRange, "keyframe 1, channel 16: 200");
}

// A link planted at the recovery path is replaced, not written through.
TEST_F(RecoveryStoreTest, ALinkPlantedAtTheRecoveryPathIsNotFollowed)
{
    RecoveryStore store(dir.path());
    QString error;
    ASSERT_TRUE(store.lockSlot(&error));
    const QString victim = dir.filePath("victim.txt");
    writeBytes(victim, "precious");
    ASSERT_TRUE(QFile::link(victim, store.path()));
    ASSERT_TRUE(store.write(namedMotion("Mine"), QString(), &error)) << error.toStdString();
    EXPECT_EQ(readBytes(victim), "precious");
    EXPECT_FALSE(QFileInfo(store.path()).isSymLink());
    EXPECT_TRUE(RecoveryStore::parse(readBytes(store.path())).ok);
}

} // namespace

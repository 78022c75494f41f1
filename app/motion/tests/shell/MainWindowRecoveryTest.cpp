// No lost work: unsaved changes are autosaved to a recovery file that a save or a clean
// exit removes, and a start after a crash offers them back. The crash is real: the studio
// program runs in a process of its own, is edited through the X server as a user would,
// and is killed.

#include "FileDialogAnswer.h"
#include "MessageBoxAnswer.h"
#include "MosquittoBroker.h"
#include "StudioTestSupport.h"
#include "motion/MotionLibrary.h"
#include "motion/MotionPlayer.h"
#include "motion/RecoveryStore.h"
#include "robot/RobotChannels.h"
#include "views/JointValueBox.h"
#include "views/MotionAutosave.h"
#include "views/MotionDocument.h"
#include "views/MotionLibraryWidget.h"
#include "views/TimelineWidget.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace studio_test;
using namespace std::chrono_literals;

namespace {

const QString kTitle = QStringLiteral("Kolvanto Motion & Gait Studio v2.2.2");

std::string jsonText(const MotionSequence& motion)
{
    return QJsonDocument(motion.toJson()).toJson().toStdString();
}

MotionSequence asStored(const MotionSequence& motion)
{
    MotionSequence stored;
    stored.fromJson(motion.toJson());
    return stored;
}

// Recovery files present now.
QStringList recoveryFiles()
{
    const QDir folder(MotionAutosave::recoveryFolder());
    QStringList paths;
    for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files))
        paths << folder.filePath(name);
    return paths;
}

void setAutosaveSeconds(int seconds)
{
    QSettings store(QStringLiteral("Kolvanto"), QStringLiteral("KolvantoMotion"));
    store.setValue(QStringLiteral("autosaveIntervalSeconds"), seconds);
    store.sync();
}

class MainWindowRecoveryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeOfflineSettings();
        setAutosaveSeconds(1);
        for (const QString& path : recoveryFiles())
            QFile::remove(path);
    }

    void TearDown() override { setAutosaveSeconds(30); }

    static MotionDocument* document(Studio& studio)
    {
        return studio.window().findChild<MotionDocument*>();
    }

    static QString recoveryFile(Studio& studio)
    {
        return studio.window().findChild<MotionAutosave*>()->recoveryFilePath();
    }

    // A motion of the user's own, loaded from the library.
    static QString loadUserMotion(Studio& studio)
    {
        MotionSequence motion = MotionSequence::createDefaultStandby();
        motion.name = "Recovered Steps";
        const QString dir = MotionLibrary::instance()->defaultUserDir();
        QDir().mkpath(dir);
        const QString path = dir + QStringLiteral("/recovered_steps.kmo.json");
        EXPECT_TRUE(motion.saveToFile(path.toStdString()));
        auto* library = studio.window().findChild<MotionLibraryWidget*>();
        library->refresh();
        library->selectFile(path);
        studio.click(QStringLiteral("📂 Load"));
        EXPECT_EQ(document(studio)->filePath(), path);
        return path;
    }

    // The user raises a joint and adds a keyframe half way.
    static void edit(Studio& studio)
    {
        studio.timeline()->findChild<QSlider*>()->setValue(500);
        studio.jointSlider(channel::kLeftShoulderPitch)->setValue(-600);
        studio.click(QStringLiteral("+ Add Keyframe"));
        ASSERT_TRUE(document(studio)->isModified());
    }

    static QJsonObject readJson(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
};

// While unsaved, the motion and its file are written to the recovery file; saving leaves
// nothing to recover, and so does undoing back to the saved motion.
TEST_F(MainWindowRecoveryTest, UnsavedWorkIsAutosavedUntilItIsSaved)
{
    Studio studio;
    const QString path = loadUserMotion(studio);
    const QString recovery = recoveryFile(studio);
    ASSERT_FALSE(recovery.isEmpty());
    EXPECT_FALSE(QFile::exists(recovery)) << "nothing unsaved yet";

    edit(studio);
    ASSERT_TRUE(pollUntil([&] { return QFile::exists(recovery); }));
    const QJsonObject saved = readJson(recovery);
    EXPECT_EQ(saved.value(QStringLiteral("filePath")).toString(), path);
    MotionSequence autosaved;
    ASSERT_TRUE(autosaved.fromJson(saved.value(QStringLiteral("motion")).toObject()));
    EXPECT_EQ(jsonText(autosaved), jsonText(document(studio)->motion()));

    studio.click(QStringLiteral("💾 Save"));
    EXPECT_FALSE(document(studio)->isModified());
    EXPECT_FALSE(QFile::exists(recovery));

    edit(studio);
    ASSERT_TRUE(pollUntil([&] { return QFile::exists(recovery); }));
    document(studio)->history()->undo();
    EXPECT_FALSE(document(studio)->isModified());
    EXPECT_FALSE(QFile::exists(recovery)) << "back at the saved motion";
}

// Closing the window is a clean exit, whether the changes were saved or discarded.
TEST_F(MainWindowRecoveryTest, ACleanCloseRemovesTheRecoveryFile)
{
    Studio studio;
    edit(studio);
    const QString recovery = recoveryFile(studio);
    ASSERT_TRUE(pollUntil([&] { return QFile::exists(recovery); }));
    MessageBoxAnswer discard(QMessageBox::Discard);
    EXPECT_TRUE(studio.window().close());
    EXPECT_TRUE(discard.seen());
    EXPECT_FALSE(QFile::exists(recovery));
}

// A window that goes without closing leaves its work; the next one offers it back unsaved
// and with its file, so Save writes it there without asking where.
TEST_F(MainWindowRecoveryTest, WorkLeftBehindIsRestoredWithItsFile)
{
    QString path;
    MotionSequence lost;
    {
        Studio studio;
        path = loadUserMotion(studio);
        edit(studio);
        lost = document(studio)->motion();
        ASSERT_TRUE(pollUntil([&] { return QFile::exists(recoveryFile(studio)); }));
    }
    Studio studio;
    MessageBoxAnswer restore(QMessageBox::Yes);
    studio.window().offerRecovery();
    ASSERT_TRUE(restore.seen());
    EXPECT_EQ(restore.title(), QStringLiteral("Recover Unsaved Work"));
    EXPECT_EQ(restore.text(),
              QStringLiteral("The studio did not close properly last time and kept unsaved "
                             "changes to the motion 'Recovered Steps' (file: %1).\nRestore them?")
                  .arg(path));
    EXPECT_EQ(restore.buttons(), QMessageBox::Yes | QMessageBox::Discard);
    EXPECT_EQ(jsonText(document(studio)->motion()), jsonText(asStored(lost)));
    EXPECT_EQ(jsonText(studio.player()->sequence()), jsonText(asStored(lost)));
    EXPECT_EQ(document(studio)->filePath(), path);
    EXPECT_EQ(studio.window().windowTitle(), kTitle + QStringLiteral(" *"));
    EXPECT_EQ(
        studio.status(),
        QStringLiteral("Restored unsaved changes to 'Recovered Steps' from the last session."));

    FileDialogAnswer noDialog{QString()};
    studio.click(QStringLiteral("💾 Save"));
    EXPECT_FALSE(noDialog.seen());
    MotionSequence saved;
    ASSERT_TRUE(saved.loadFromFile(path.toStdString()));
    EXPECT_EQ(jsonText(saved), jsonText(asStored(lost)));
    EXPECT_TRUE(recoveryFiles().isEmpty());
}

TEST_F(MainWindowRecoveryTest, DiscardedWorkIsGoneAndNotOfferedAgain)
{
    {
        Studio studio;
        edit(studio);
        ASSERT_TRUE(pollUntil([&] { return QFile::exists(recoveryFile(studio)); }));
    }
    Studio studio;
    {
        MessageBoxAnswer discard(QMessageBox::Discard);
        studio.window().offerRecovery();
        ASSERT_TRUE(discard.seen());
    }
    EXPECT_TRUE(recoveryFiles().isEmpty());
    EXPECT_FALSE(document(studio)->isModified());
    EXPECT_EQ(document(studio)->motion().name, "Standby Neutral");
    MessageBoxAnswer none(QMessageBox::Yes);
    studio.window().offerRecovery();
    EXPECT_FALSE(none.seen());
}

// Two studios open at once keep their work apart.
TEST_F(MainWindowRecoveryTest, TwoStudiosKeepRecoveryFilesOfTheirOwn)
{
    Studio first;
    Studio second;
    ASSERT_NE(recoveryFile(first), recoveryFile(second));
    edit(first);
    second.click(QStringLiteral("+ Add Keyframe"));
    ASSERT_TRUE(pollUntil(
        [&] { return QFile::exists(recoveryFile(first)) && QFile::exists(recoveryFile(second)); }));
    EXPECT_NE(readJson(recoveryFile(first)), readJson(recoveryFile(second)));
}

// A recovery file that cannot be read is named to the user and kept aside, never silently
// replaced by the next autosave.
TEST_F(MainWindowRecoveryTest, AnUnreadableRecoveryFileIsNamedAndKeptAside)
{
    Studio studio;
    const QByteArray truncated = R"({"kolvantoRecovery": 1, "motion": {"name": "Lost)";
    {
        QFile file(recoveryFile(studio));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(truncated);
    }
    MessageBoxAnswer named(QMessageBox::Ok);
    studio.window().offerRecovery();
    ASSERT_TRUE(named.seen());
    EXPECT_EQ(named.title(), QStringLiteral("Recovery File Unreadable"));
    const QStringList kept =
        QDir(MotionAutosave::recoveryFolder()).entryList({QStringLiteral("*.unreadable")});
    ASSERT_EQ(kept.size(), 1);
    const QString keptPath = QDir(MotionAutosave::recoveryFolder()).filePath(kept.front());
    EXPECT_TRUE(named.text().contains(keptPath)) << named.text().toStdString();
    EXPECT_FALSE(document(studio)->isModified());

    edit(studio);
    ASSERT_TRUE(pollUntil([&] { return QFile::exists(recoveryFile(studio)); }));
    QFile file(keptPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), truncated);
    QFile::remove(keptPath);
}

// Restored work gets the range check and the note a loaded file gets: the head's range
// ends at 123.
TEST_F(MainWindowRecoveryTest, RestoredWorkIsRangeCheckedLikeALoadedFile)
{
    Studio studio;
    MotionSequence wild = MotionSequence::createDefaultStandby();
    wild.name = "Wild Head";
    wild.keyframes.back().pwm[channel::kHeadYaw] = 200;
    QString tooLarge;
    {
        QFile file(recoveryFile(studio));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(RecoveryStore::serialize(wild, QString(), &tooLarge));
    }
    MessageBoxAnswer restore(QMessageBox::Yes);
    studio.window().offerRecovery();
    ASSERT_TRUE(restore.seen());
    EXPECT_EQ(studio.status(),
              QStringLiteral("Restored unsaved changes to 'Wild Head' from the last session. (1 "
                             "stored PWM values outside their channel's range were clamped; "
                             "first at keyframe 1, channel 16: 200)"));
}

// A recovery folder that cannot be made is reported at start, not found out after a crash.
TEST_F(MainWindowRecoveryTest, AnUnusableRecoveryFolderIsReported)
{
    const QString folder = MotionAutosave::recoveryFolder();
    QDir(folder).removeRecursively();
    QDir().mkpath(QFileInfo(folder).path());
    {
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)) << "a file where the folder should be";
    }
    {
        Studio studio;
        EXPECT_TRUE(pollUntil([&] {
            return studio.status() ==
                   QStringLiteral("Autosave failed: cannot create the recovery folder '%1'; "
                                  "unsaved work is not kept")
                       .arg(folder);
        })) << studio.status().toStdString();
        EXPECT_TRUE(recoveryFile(studio).isEmpty());
    }
    QFile::remove(folder);
}

// A motion too large for a recovery file: its edits are not autosaved, and the window says
// why instead of staying silent.
TEST_F(MainWindowRecoveryTest, AMotionTooLargeToRecoverIsSaidSo)
{
    MotionSequence huge = MotionSequence::createDefaultStandby();
    huge.keyframes.clear();
    JointAngleArray pose{};
    for (int k = 0; k <= RecoveryStore::kMaxKeyframes; ++k)
        huge.addKeyframe(k * 10, pose, "linear");
    const QString path = MotionLibrary::instance()->defaultUserDir() + "/huge.kmo.json";
    QDir().mkpath(MotionLibrary::instance()->defaultUserDir());
    ASSERT_TRUE(huge.saveToFile(path.toStdString()));

    Studio studio;
    ASSERT_TRUE(studio.window().loadMotionFile(path));
    edit(studio);
    const QString expectedEnd = QStringLiteral(" keyframes; a recovery file holds at most %1")
                                    .arg(RecoveryStore::kMaxKeyframes);
    ASSERT_TRUE(pollUntil([&] { return studio.status().endsWith(expectedEnd); }))
        << studio.status().toStdString();
    EXPECT_TRUE(studio.status().startsWith(QStringLiteral("Autosave failed: the motion has ")));
    EXPECT_FALSE(QFile::exists(recoveryFile(studio)));
}

// ---------------------------------------------------------------------------------------
// A real crash

// An X server of this test's own for the studio program. On the display that other window
// tests share at the same time, their windows take the keyboard focus and lie over this
// one, so typed keys and clicks would reach them instead.
class PrivateDisplay
{
public:
    PrivateDisplay()
    {
        server.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                      QStringLiteral("0"), QStringLiteral("1920x1200x24"),
                      QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        // The server names its display once it listens.
        if (pollUntil([&] { return server.canReadLine(); }, 30s))
            name = QStringLiteral(":") + QString::fromLatin1(server.readLine()).trimmed();
    }

    ~PrivateDisplay()
    {
        server.terminate();
        server.waitForFinished(10000);
    }

    QProcess server;
    QString name;
};

// xdotool's answer on that display, or empty when it failed.
QString xdotool(const QString& display, const QStringList& arguments)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0)
        return {};
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// The studio program with this test's sandbox: its settings and data folders are the ones
// this (test-mode) process uses, so both see the same recovery files.
class StudioProcess
{
public:
    explicit StudioProcess(const QString& display) : display(display)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"),
                   QDir::homePath() + QStringLiteral("/.qttest/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"),
                   QDir::homePath() + QStringLiteral("/.qttest/share"));
        env.insert(QStringLiteral("KOLVANTO_DISABLE_AUTO_MQTT"), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(KOLVANTO_MOTION_EXE), {});
    }

    ~StudioProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    // The X window of its main window, once it is shown. Both conditions must hold: by
    // default xdotool takes a window that meets either.
    QString window()
    {
        QString id;
        pollUntil(
            [&] {
                id = xdotool(display, {QStringLiteral("search"), QStringLiteral("--all"),
                                       QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                       QString::number(process.processId()),
                                       QStringLiteral("--name"), QStringLiteral("Kolvanto Motion")})
                         .section(QLatin1Char('\n'), 0, 0);
                return !id.isEmpty();
            },
            60s);
        return id;
    }

    QString display;
    QProcess process;
};

// Where a control sits in a studio window, measured on a window of this process: the
// program lays out the same window the same way.
QPoint centreIn(Studio& studio, const QWidget* control)
{
    return control ? control->mapTo(&studio.window(), control->rect().center()) : QPoint();
}

// The user types an angle for the left shoulder and adds a keyframe at the playhead.
TEST_F(MainWindowRecoveryTest, AKilledStudioOffersItsWorkAtTheNextStart)
{
    QPoint shoulderBox;
    QPoint addKeyframe;
    MotionSequence edited;
    {
        Studio measured;
        shoulderBox = centreIn(measured, measured.jointValue(channel::kLeftShoulderPitch));
        addKeyframe = centreIn(measured, measured.button(QStringLiteral("+ Add Keyframe")));
        // The same edit here gives the motion the killed studio must hand back.
        measured.jointSlider(channel::kLeftShoulderPitch)->setValue(-573);
        measured.click(QStringLiteral("+ Add Keyframe"));
        edited = document(measured)->motion();
        MessageBoxAnswer discard(QMessageBox::Discard);
        ASSERT_TRUE(measured.window().close());
    }
    ASSERT_FALSE(shoulderBox.isNull());
    ASSERT_FALSE(addKeyframe.isNull());
    ASSERT_TRUE(recoveryFiles().isEmpty());

    PrivateDisplay display;
    ASSERT_FALSE(display.name.isEmpty()) << "no X server of its own";
    StudioProcess program(display.name);
    ASSERT_TRUE(program.process.waitForStarted(10000));
    const QString window = program.window();
    ASSERT_FALSE(window.isEmpty()) << "the studio window did not appear";
    const auto clickAt = [&](const QPoint& point) {
        xdotool(display.name, {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                               QString::number(point.x()), QString::number(point.y()),
                               QStringLiteral("click"), QStringLiteral("1")});
    };
    xdotool(display.name, {QStringLiteral("windowfocus"), window});
    clickAt(shoulderBox);
    xdotool(display.name, {QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("minus"),
                           QStringLiteral("5"), QStringLiteral("7"), QStringLiteral("period"),
                           QStringLiteral("3"), QStringLiteral("Return")});
    clickAt(addKeyframe);
    ASSERT_TRUE(pollUntil(
        [&] {
            return xdotool(display.name, {QStringLiteral("getwindowname"), window}).endsWith(" *");
        },
        30s))
        << "the edit did not reach the studio";
    ASSERT_TRUE(pollUntil([] { return !recoveryFiles().isEmpty(); }, 30s));

    ::kill(pid_t(program.process.processId()), SIGKILL);
    ASSERT_TRUE(program.process.waitForFinished(10000));
    EXPECT_EQ(program.process.exitStatus(), QProcess::CrashExit);
    ASSERT_EQ(recoveryFiles().size(), 1);

    Studio studio;
    MessageBoxAnswer restore(QMessageBox::Yes);
    studio.window().offerRecovery();
    ASSERT_TRUE(restore.seen());
    EXPECT_EQ(restore.text(), QStringLiteral("The studio did not close properly last time and "
                                             "kept unsaved changes to the motion 'Standby "
                                             "Neutral'.\nRestore them?"));
    EXPECT_EQ(jsonText(document(studio)->motion()), jsonText(asStored(edited)))
        << "the typed angle in the keyframe added at the playhead";
    EXPECT_TRUE(document(studio)->isModified());
    EXPECT_TRUE(document(studio)->filePath().isEmpty());

    MessageBoxAnswer discard(QMessageBox::Discard);
    EXPECT_TRUE(studio.window().close());
    EXPECT_TRUE(recoveryFiles().isEmpty()) << "a clean exit leaves nothing to recover";
}

} // namespace

// A show built in the window as a user builds it: two motions added from the library,
// edited, undone and redone, saved, opened again from the library, and baked into the
// motion editor.

#include "FileBytes.h"
#include "FileDialogAnswer.h"
#include "MessageBoxAnswer.h"
#include "MotionEditorDriver.h"
#include "StudioTestSupport.h"
#include "WavFile.h"
#include "motion/MotionLibrary.h"
#include "motion/MotionPlayer.h"
#include "motion/ShowBaker.h"
#include "motion/ShowFile.h"
#include "robot/JointCalibration.h"
#include "robot/JointMirror.h"
#include "robot/RobotModel.h"
#include "shell/controllers/ShowPreviewController.h"
#include "views/MotionDocument.h"
#include "views/MotionLibraryWidget.h"
#include "views/MusicPlayback.h"
#include "views/ShowEditorWidget.h"
#include "views/UrdfViewerWidget.h"

#include <QUndoStack>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>

using namespace studio_test;

namespace {

QString writeMotion(const QString& fileName, const std::string& name, int durationMs, int channel)
{
    MotionSequence motion;
    motion.name = name;
    JointAngleArray pose{};
    motion.addKeyframe(0, pose, "linear");
    pose[channel] = 0.3;
    motion.addKeyframe(durationMs, pose, "cubic_in");
    motion.durationMs = durationMs;
    const QString path = userMotionPath(fileName);
    EXPECT_TRUE(motion.saveToFile(path.toStdString()));
    return path;
}

class ShowWindow
{
public:
    MainWindow& window() { return studio.window(); }
    QWidget* editor() { return window().findChild<QWidget*>(QStringLiteral("showEditor")); }
    template <typename T> T* part(const char* name)
    {
        return editor()->findChild<T*>(QLatin1String(name));
    }
    void click(const char* name) { part<QAbstractButton>(name)->click(); }
    QListWidget* clips() { return part<QListWidget>("showClipList"); }
    MotionLibraryWidget* library() { return window().findChild<MotionLibraryWidget*>(); }
    MotionDocument& motion() { return *window().findChild<MotionDocument*>(); }
    QTabWidget* tabs()
    {
        return qobject_cast<QTabWidget*>(editor()->parentWidget()->parentWidget());
    }
    void showTab() { tabs()->setCurrentWidget(editor()); }
    void libraryTab() { tabs()->setCurrentWidget(library()); }
    // A key as the user presses it, with the keyboard in the clip list.
    void press(QKeyCombination keys)
    {
        window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
        QWidget* target = clips()->isVisible() ? static_cast<QWidget*>(clips()) : library();
        QTest::keyClick(target, keys.key(), keys.keyboardModifiers());
    }

    void addFromLibrary(const QString& path)
    {
        ASSERT_TRUE(library()->selectFile(path));
        click("showAddClip");
    }

    // "Save" of a show without a file, answered with path; saved is what the file holds.
    bool saveAs(const QString& path, Show& saved)
    {
        FileDialogAnswer save(path);
        click("showSave");
        EXPECT_TRUE(save.seen());
        return ShowFile::read(path, saved).ok;
    }

    std::vector<QString> clipTexts()
    {
        std::vector<QString> texts;
        for (int i = 0; i < clips()->count(); ++i)
            texts.push_back(clips()->item(i)->text());
        return texts;
    }

private:
    OfflineSettings offline;
    Studio studio;
};

TEST(MainWindowShowTest, AShowIsBuiltFromTheLibraryEditedSavedReopenedAndBaked)
{
    const QString step = writeMotion("step.kmo.json", "Step", 500, 4);
    const QString turn = writeMotion("turn.kmo.json", "Turn", 300, 11);
    ShowWindow w;
    w.library()->refresh();

    w.addFromLibrary(step);
    w.addFromLibrary(turn);
    // The second clip starts where the first ends.
    EXPECT_EQ(w.clipTexts(), (std::vector<QString>{"0.00 s  step", "0.50 s  turn"}));
    EXPECT_TRUE(w.part<QLabel>("showTitle")->text().endsWith(" *"));

    // The turn, selected as it was added, blends in and plays mirrored.
    ASSERT_EQ(w.clips()->currentRow(), 1);
    w.part<QSpinBox>("showClipBlend")->setValue(200);
    w.part<QCheckBox>("showClipMirrored")->setChecked(true);
    EXPECT_EQ(w.clipTexts()[1], "0.50 s  turn  ⇋ mirrored  ↝ 0.20 s");
    // The step moved after the turn: the list follows the play order.
    w.clips()->setCurrentRow(0);
    w.part<QSpinBox>("showClipStart")->setValue(1000);
    const std::vector<QString> edited{"0.50 s  turn  ⇋ mirrored  ↝ 0.20 s", "1.00 s  step"};
    EXPECT_EQ(w.clipTexts(), edited);

    // Undo walks back one step at a time, redo forward again.
    w.click("showUndo");
    EXPECT_EQ(w.clipTexts(),
              (std::vector<QString>{"0.00 s  step", "0.50 s  turn  ⇋ mirrored  ↝ 0.20 s"}));
    w.click("showUndo");
    EXPECT_EQ(w.clipTexts()[1], "0.50 s  turn  ↝ 0.20 s");
    w.click("showRedo");
    w.click("showRedo");
    EXPECT_EQ(w.clipTexts(), edited);

    // While the tab is shown, the Edit menu's keys work on the show; elsewhere on the motion.
    const int motionSteps = w.motion().history()->index();
    w.showTab();
    w.press(Qt::CTRL | Qt::Key_Z);
    EXPECT_EQ(w.clipTexts(),
              (std::vector<QString>{"0.00 s  step", "0.50 s  turn  ⇋ mirrored  ↝ 0.20 s"}));
    w.press(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
    EXPECT_EQ(w.clipTexts(), edited);
    EXPECT_EQ(w.motion().history()->index(), motionSteps) << "the motion's history is untouched";
    w.libraryTab();
    w.motion().setDuration(w.motion().motion().durationMs + 500);
    w.press(Qt::CTRL | Qt::Key_Z);
    EXPECT_EQ(w.motion().history()->index(), motionSteps) << "undone in the motion";
    EXPECT_EQ(w.clipTexts(), edited) << "the show is left alone";

    const QString showPath = userMotionPath("dance.kshow.json");
    Show saved;
    ASSERT_TRUE(w.saveAs(showPath, saved));
    EXPECT_EQ(saved.name, "dance");
    ASSERT_EQ(saved.clips.size(), 2u);
    // Named beside the show, so show and motions can move together.
    EXPECT_EQ(saved.clips[0], (ShowClip{"turn.kmo.json", 500, 1, true, 200}));
    EXPECT_EQ(saved.clips[1], (ShowClip{"step.kmo.json", 1000, 1, false, 0}));
    EXPECT_FALSE(w.part<QLabel>("showTitle")->text().endsWith(" *"));

    // A new show needs no prompt: nothing is unsaved. An edit then asks before it goes.
    w.click("showNew");
    EXPECT_TRUE(w.clipTexts().empty());
    w.addFromLibrary(step);
    {
        MessageBoxAnswer discard(QMessageBox::Discard);
        ASSERT_TRUE(w.library()->selectFile(showPath));
        w.library()->onLoadBtnClicked();
        EXPECT_TRUE(discard.seen());
    }
    EXPECT_EQ(w.clipTexts(), edited);
    EXPECT_TRUE(w.part<QLabel>("showTitle")->text().startsWith("dance (dance.kshow.json)"));

    w.click("showBake");
    const auto model = RobotModel::loadShared(QStringLiteral(":/model/kolvanto.urdf"),
                                              *JointCalibration::instance());
    ASSERT_TRUE(model);
    const ShowBaker::Result expected =
        ShowBaker::bake(saved, ShowMotions::fileLoader(showPath), JointMirror(*model));
    ASSERT_TRUE(expected.ok) << expected.error;
    EXPECT_EQ(w.motion().motion(), expected.motion);
    EXPECT_TRUE(w.motion().filePath().isEmpty());
    EXPECT_TRUE(w.motion().isModified());
    EXPECT_TRUE(w.window().windowTitle().endsWith(" *"));
}

// A show file dropped on the window, or named on the command line, opens in the "Show"
// tab; the edited motion stays as it was.
TEST(MainWindowShowTest, AShowFileDroppedOrNamedOpensInTheShowTab)
{
    writeMotion("wave.kmo.json", "Wave", 400, 13);
    const QString showPath = userMotionPath("wave.kshow.json");
    Show show;
    show.name = "wave";
    show.clips = {ShowClip{"wave.kmo.json", 0, 2, false, 0}};
    QString error;
    ASSERT_TRUE(ShowFile::write(showPath, show, &error)) << error.toStdString();

    ShowWindow w;
    const MotionSequence motionBefore = w.motion().motion();
    w.libraryTab();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(showPath)});
    const DropResult dropped = dropOnto(w.window(), data);
    EXPECT_TRUE(dropped.enterAccepted);
    EXPECT_TRUE(dropped.dropAccepted);
    ASSERT_TRUE(pollUntil([&] { return !w.clipTexts().empty(); }));
    EXPECT_EQ(w.clipTexts(), (std::vector<QString>{"0.00 s  wave  ×2"}));
    EXPECT_EQ(w.tabs()->currentWidget(), w.editor());
    EXPECT_EQ(w.motion().motion(), motionBefore);

    w.click("showNew");
    w.libraryTab();
    EXPECT_TRUE(w.window().loadMotionFile(showPath));
    EXPECT_EQ(w.clipTexts(), (std::vector<QString>{"0.00 s  wave  ×2"}));
    EXPECT_EQ(w.tabs()->currentWidget(), w.editor());
    EXPECT_EQ(w.motion().motion(), motionBefore);
}

// The song under a show is chosen and removed in the tab, each as a step of its history,
// and saved named relative to the show.
TEST(MainWindowShowTest, AShowGetsItsSongInTheTab)
{
    const QString songPath = userMotionPath("songs/beat.wav");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(songPath).absolutePath()));
    kolvanto::test::writeBytes(
        songPath, kolvanto::test::wavBytes(kolvanto::test::toneSamples(500, 22050), 22050));

    ShowWindow w;
    w.showTab();
    auto* label = w.part<QLabel>("showMusic");
    const QString silent = label->text();
    EXPECT_FALSE(w.part<QPushButton>("showRemoveMusic")->isEnabled());
    {
        FileDialogAnswer choose(songPath);
        w.click("showChooseMusic");
        EXPECT_TRUE(choose.seen());
        EXPECT_TRUE(choose.filters().join(' ').contains("*.wav"));
    }
    EXPECT_TRUE(label->text().contains("beat.wav"));
    EXPECT_TRUE(w.part<QPushButton>("showRemoveMusic")->isEnabled());

    Show saved;
    ASSERT_TRUE(w.saveAs(userMotionPath("with-song.kshow.json"), saved));
    EXPECT_EQ(saved.music.path, "songs/beat.wav");

    w.click("showRemoveMusic");
    EXPECT_EQ(label->text(), silent);
    w.press(Qt::CTRL | Qt::Key_Z);
    EXPECT_TRUE(label->text().contains("beat.wav")) << "removing the song is undone";
}

// "Play Show" plays the baked show with its song in the 3D view, pose for pose what Bake to
// Motion makes, with its playhead on the show's track, and leaves the edited motion alone;
// at its end, or stopped, the view shows the editor's pose again.
TEST(MainWindowShowTest, AShowPlaysWithItsSongInTheView)
{
    writeMotion("bow.kmo.json", "Bow", 3000, 4);
    writeMotion("spin.kmo.json", "Spin", 1000, 11);
    const QString songPath = userMotionPath("show-song.wav");
    kolvanto::test::writeBytes(
        songPath, kolvanto::test::wavBytes(kolvanto::test::toneSamples(8000, 22050), 22050));
    const QString showPath = userMotionPath("bow-and-spin.kshow.json");
    Show show;
    show.name = "bow and spin";
    show.clips = {ShowClip{"bow.kmo.json", 0, 1, false, 0},
                  ShowClip{"spin.kmo.json", 3000, 1, true, 200}};
    show.music.path = "show-song.wav";
    QString error;
    ASSERT_TRUE(ShowFile::write(showPath, show, &error)) << error.toStdString();
    const auto model = RobotModel::loadShared(QStringLiteral(":/model/kolvanto.urdf"),
                                              *JointCalibration::instance());
    ASSERT_TRUE(model);
    const ShowBaker::Result expected =
        ShowBaker::bake(show, ShowMotions::fileLoader(showPath), JointMirror(*model));
    ASSERT_TRUE(expected.ok) << expected.error;

    ShowWindow w;
    ASSERT_TRUE(w.window().loadMotionFile(showPath));
    const MotionSequence motionBefore = w.motion().motion();
    auto* preview = w.window().findChild<ShowPreviewController*>();
    auto* viewer = w.window().findChild<UrdfViewerWidget*>();
    auto* editorPlayer = w.window().findChild<MotionPlayer*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(preview && viewer && editorPlayer);
    auto* play = w.part<QPushButton>("showPlay");
    const QString playText = play->text();

    // Each frame drawn is the baked show's pose at the preview's playhead.
    int frames = 0;
    int mismatches = 0;
    int playheadsOff = 0;
    qint64 songHeardMs = 0;
    auto* track = w.part<ShowTrackWidget>("showTrack");
    const auto connection =
        QObject::connect(preview->player(), &MotionPlayer::playheadChanged, [&](int timeMs) {
            if (!preview->isPlaying() || preview->player()->isBlending() || timeMs == 0)
                return;
            JointAngleArray angles{};
            ServoPwmArray pwm{};
            expected.motion.evaluate(timeMs, angles, pwm);
            ++frames;
            mismatches += viewer->jointAngles() != angles;
            playheadsOff += track->playhead() != timeMs;
            songHeardMs = std::max(songHeardMs, preview->music()->songPositionMs());
        });
    play->click();
    EXPECT_TRUE(preview->isPlaying());
    EXPECT_NE(play->text(), playText);
    ASSERT_TRUE(pollUntil([&] { return !preview->isPlaying(); }, std::chrono::seconds(30)));
    QObject::disconnect(connection);
    EXPECT_GT(songHeardMs, 0) << "the show's song did not play";
    EXPECT_GT(frames, 20);
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(playheadsOff, 0) << "the show's track does not show where the show plays";
    EXPECT_FALSE(track->playhead());
    EXPECT_EQ(play->text(), playText);
    EXPECT_FALSE(preview->music()->isPlaying());
    EXPECT_EQ(viewer->jointAngles(), editorPlayer->currentAngles());
    EXPECT_EQ(w.motion().motion(), motionBefore);
    EXPECT_FALSE(editorPlayer->isPlaying());

    // Stopped by its button, or by playing the edited motion.
    play->click();
    ASSERT_TRUE(preview->isPlaying());
    play->click();
    EXPECT_FALSE(preview->isPlaying());
    EXPECT_FALSE(preview->music()->isPlaying());
    play->click();
    ASSERT_TRUE(preview->isPlaying());
    editorPlayer->play();
    EXPECT_FALSE(preview->isPlaying());
    editorPlayer->stop(false);
}

} // namespace

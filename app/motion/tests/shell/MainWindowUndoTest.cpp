// Editing without fear: every change to the motion can be undone and redone through the
// Edit menu and its keys, the title tells when work is unsaved, and nothing that would drop
// unsaved work happens without asking.

#include "FileDialogAnswer.h"
#include "InputDialogAnswer.h"
#include "MessageBoxAnswer.h"
#include "MotionEditorDriver.h"
#include "gait/ParametricGait.h"
#include "motion/MotionLibrary.h"
#include "motion/MotionPlayer.h"
#include "motion/MotionSequence.h"
#include "robot/Angles.h"
#include "views/MotionDocument.h"
#include "views/MotionLibraryWidget.h"
#include "views/TimelineTrackWidget.h"
#include "views/TimelineWidget.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>

using namespace studio_test;
using namespace std::chrono_literals;

namespace {

// Loads a saved file back through MotionSequence::loadFromFile and renders it with jsonText, so a
// file can be compared as text with editor.shownMotion(). A file that does not load gives a marker
// naming the path, so the comparison fails with a readable message instead of comparing against an
// empty motion.
std::string fileText(const QString& path)
{
    MotionSequence saved;
    if (!saved.loadFromFile(path.toStdString()))
        return "<no motion at " + path.toStdString() + ">";
    return jsonText(saved);
}

// Each test builds its own Editor, and studio is a reference into it. Members initialise in
// declaration order, so editor must stay declared before studio.
class MainWindowUndoTest : public ::testing::Test
{
protected:
    Editor editor;
    Studio& studio = editor.studio;
};

TEST_F(MainWindowUndoTest, EditMenuOffersUndoAndRedoWithTheirKeys)
{
    QAction* undo = editor.editAction(QStringLiteral("&Undo"));
    QAction* redo = editor.editAction(QStringLiteral("&Redo"));
    ASSERT_NE(undo, nullptr);
    ASSERT_NE(redo, nullptr);
    // The shortcut lists are compared whole: undo must carry only Ctrl+Z, and redo must carry both
    // Ctrl+Shift+Z and Ctrl+Y, in that order.
    EXPECT_EQ(undo->shortcuts(), QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+Z"))});
    EXPECT_EQ(redo->shortcuts(), (QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+Shift+Z")),
                                                      QKeySequence(QStringLiteral("Ctrl+Y"))}));
    // Nothing to undo in a fresh window.
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    // kTitle is the title with nothing unsaved; the tests below expect kModifiedTitle after an
    // edit and kTitle again once the saved state is reached.
    EXPECT_EQ(studio.window().windowTitle(), kTitle);
}

// Each edit, made as a user makes it, is one step: undo gives back exactly the motion
// before it, redo exactly the motion after it, by menu and by every key; saving then
// writes what is shown.
TEST_F(MainWindowUndoTest, EveryEditUndoesAndRedoesToTheWholeMotion)
{
    // Every case starts from base, and each expected motion is built from base in code, so the two
    // compare as JSON text with what the editor shows.
    const MotionSequence base = asStored(baseMotion());
    // Evaluates base at a time to give the pose the sliders hold after a scrub there; withKeyframe
    // starts from this pose and changes one joint.
    const auto at = [&](int timeMs) {
        JointAngleArray angles{};
        ServoPwmArray pwm{};
        base.evaluate(timeMs, angles, pwm);
        return angles;
    };
    // The user scrubs, moves one joint slider and adds a keyframe.
    const auto poseAndAdd = [&](int timeMs, int channel, int sliderValue) {
        // The returned closure runs later, inside the loop, after this lambda's parameters are
        // gone, so timeMs, channel and sliderValue are captured by value while editor and studio
        // are captured by reference.
        return [&, timeMs, channel, sliderValue] {
            editor.scrubTo(timeMs);
            studio.jointSlider(channel)->setValue(sliderValue);
            studio.click(QStringLiteral("+ Add Keyframe"));
        };
    };
    const auto withKeyframe = [&](int timeMs, int channel, int sliderValue,
                                  const char* easing = "cubic_in_out") {
        return [&, timeMs, channel, sliderValue, easing] {
            MotionSequence m = base;
            JointAngleArray pose = at(timeMs);
            // Slider values are tenths of a degree: 300 becomes 30.0 degrees, then radians. The
            // update case passes "cubic_in" where adding over the same keyframe expects the
            // default "cubic_in_out", so an update keeps the keyframe's easing and an add replaces
            // it.
            pose[channel] = sliderValue / 10.0 * kDegToRad;
            m.addKeyframe(timeMs, pose, easing);
            return m;
        };
    };
    // changesFile marks edits that replace the motion with a new one that has no file. For those,
    // Save must ask for a name and a path, and undoing must give the loaded file back.
    const struct
    {
        const char* name;
        std::function<void()> edit;
        std::function<MotionSequence()> expected;
        bool changesFile;
    } cases[] = {
        {"add a keyframe between two", poseAndAdd(300, 5, 300), withKeyframe(300, 5, 300), false},
        {"add a keyframe over an existing one", poseAndAdd(600, 9, 100), withKeyframe(600, 9, 100),
         false},
        {"update the middle keyframe to the sliders' pose",
         [&] {
             editor.selectKeyframeAt(600);
             studio.jointSlider(9)->setValue(100);
             studio.click(QStringLiteral("⟳ Update Keyframe"));
         },
         withKeyframe(600, 9, 100, "cubic_in"), false},
        {"delete the middle keyframe",
         [&] {
             editor.selectKeyframeAt(600);
             studio.click(QStringLiteral("- Delete Keyframe"));
         },
         [&] {
             MotionSequence m = base;
             // Index 1 is the keyframe at 600 ms that the edit selected before deleting.
             m.removeKeyframe(1);
             return m;
         },
         false},
        {"change the duration",
         [&] { studio.timeline()->findChild<QDoubleSpinBox*>()->setValue(3.5); },
         [&] {
             MotionSequence m = base;
             // The spin box is in seconds: 3.5 becomes 3500 ms.
             m.durationMs = 3500;
             return m;
         },
         false},
        {"turn the loop on",
         [&] { QTest::mouseClick(studio.timelineCheck(QStringLiteral("🔁 Loop")), Qt::LeftButton); },
         [&] {
             MotionSequence m = base;
             m.loop = true;
             return m;
         },
         false},
        {"synthesize a gait",
         [&] {
             studio.enterGaitParameters(handChosenGait());
             QTest::mouseClick(
                 qobject_cast<QAbstractButton*>(studio.widget("synthesizeGaitButton")),
                 Qt::LeftButton);
         },
         [&] {
             // A synthesized gait is expected to come out with the loop turned on, whatever
             // generateGait returns.
             MotionSequence m = ParametricGait::generateGait(handChosenGait());
             m.loop = true;
             return m;
         },
         true},
        {"synthesize a gesture",
         [&] {
             auto* gestures =
                 qobject_cast<QPushButton*>(studio.button(QStringLiteral("✨ Gestures ▼")));
             // The gesture is found by its menu text. If no action matches, nothing is triggered
             // and the shown motion stays base, which fails the comparison below.
             for (QAction* a : gestures->menu()->actions()) {
                 if (a->text() == QStringLiteral("Respectful Bow"))
                     a->trigger();
             }
         },
         [&] { return ParametricGait::generateGesture("bow"); }, true},
    };
    QAction* undo = editor.editAction(QStringLiteral("&Undo"));
    QAction* redo = editor.editAction(QStringLiteral("&Redo"));
    ASSERT_NE(undo, nullptr);
    ASSERT_NE(redo, nullptr);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes its own numbered file, so a save in one case cannot change the file the
        // next case loads.
        const QString path =
            editor.writeFile(base, QStringLiteral("undo_case_%1.kmo.json").arg(++n));
        editor.loadFromLibrary(path);
        ASSERT_EQ(editor.shownMotion(), jsonText(base));
        // Loading must clear the history, so the single undo below can only reach this case's own
        // edit.
        ASSERT_FALSE(undo->isEnabled()) << "a load starts a fresh history";
        const MotionSequence expected = c.expected();

        c.edit();
        EXPECT_EQ(editor.shownMotion(), jsonText(expected));
        EXPECT_EQ(studio.window().windowTitle(), kModifiedTitle);

        // One undo must restore base exactly and leave nothing more to undo. This proves the edit
        // was exactly one step, and the title returns to kTitle because base is the saved state.
        undo->trigger();
        EXPECT_EQ(editor.shownMotion(), jsonText(base));
        editor.expectTimelineShows(base);
        EXPECT_EQ(studio.window().windowTitle(), kTitle) << "back at the saved state";
        EXPECT_FALSE(undo->isEnabled());

        redo->trigger();
        EXPECT_EQ(editor.shownMotion(), jsonText(expected));
        editor.expectTimelineShows(expected);
        EXPECT_EQ(studio.window().windowTitle(), kModifiedTitle);

        // The keys do the same.
        editor.press(Qt::CTRL | Qt::Key_Z);
        EXPECT_EQ(editor.shownMotion(), jsonText(base));
        editor.press(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
        EXPECT_EQ(editor.shownMotion(), jsonText(expected));
        editor.press(Qt::CTRL | Qt::Key_Z);
        editor.press(Qt::CTRL | Qt::Key_Y);
        EXPECT_EQ(editor.shownMotion(), jsonText(expected));

        // A synthesis has no file yet; undoing it gives the motion its file back.
        const QString savedTo = c.changesFile ? userMotionPath("undo_synth.kmo.json") : path;
        {
            // Both answers live only in this block. Later saves therefore meet no prepared answer,
            // and noDialog below can show that no dialog was opened.
            InputDialogAnswer name; // a motion without a file is named first
            FileDialogAnswer answer(savedTo);
            studio.click(QStringLiteral("💾 Save"));
            // The save is awaited by polling the status line for the saved path rather than
            // checked once.
            ASSERT_TRUE(pollUntil(
                [&] {
                    return studio.status() == QStringLiteral("Saved motion to '%1'").arg(savedTo);
                },
                10s));
            EXPECT_EQ(answer.seen(), c.changesFile);
            EXPECT_EQ(name.seen(), c.changesFile);
        }
        EXPECT_EQ(fileText(savedTo), jsonText(expected));
        EXPECT_EQ(studio.window().windowTitle(), kTitle);
        if (c.changesFile) {
            // Undoing a synthesis restores base together with its file, so this Save must write
            // path without any dialog. The synthesized file is removed afterwards so the next
            // synthesis case starts without it.
            undo->trigger();
            FileDialogAnswer noDialog(QString{});
            studio.click(QStringLiteral("💾 Save"));
            EXPECT_FALSE(noDialog.seen());
            EXPECT_EQ(fileText(path), jsonText(base));
            ASSERT_TRUE(QFile::remove(savedTo));
        }
    }
}

// Ticking Loop and unticking it again leaves the loaded motion as saved: no asterisk, no
// step to undo.
TEST_F(MainWindowUndoTest, LoopTickedAndUntickedLeavesTheMotionSaved)
{
    const MotionSequence base = asStored(baseMotion());
    editor.loadFromLibrary(editor.writeFile(base, QStringLiteral("loop_back.kmo.json")));
    QAbstractButton* loop = studio.timelineCheck(QStringLiteral("🔁 Loop"));
    // Two clicks toggle the loop on and off. The first must mark the title with an asterisk; after
    // the second the motion equals the saved one again.
    QTest::mouseClick(loop, Qt::LeftButton);
    ASSERT_TRUE(studio.window().windowTitle().endsWith(QStringLiteral(" *")));
    QTest::mouseClick(loop, Qt::LeftButton);
    EXPECT_FALSE(studio.window().windowTitle().endsWith(QStringLiteral(" *")));
    // Toggling back leaves no step to undo, rather than two steps that cancel each other.
    EXPECT_FALSE(editor.editAction(QStringLiteral("&Undo"))->isEnabled());
    EXPECT_EQ(editor.shownMotion(), jsonText(base));
}

// A run of edits comes back step by step, in reverse, and goes forward again.
TEST_F(MainWindowUndoTest, ARunOfEditsUndoesStepByStep)
{
    const MotionSequence base = asStored(baseMotion());
    editor.loadFromLibrary(editor.writeFile(base, QStringLiteral("undo_run.kmo.json")));
    // states[0] is the motion as loaded, and each of the three edits appends the motion shown
    // after it.
    std::vector<std::string> states{editor.shownMotion()};
    editor.scrubTo(900);
    studio.jointSlider(2)->setValue(-200);
    studio.click(QStringLiteral("+ Add Keyframe"));
    states.push_back(editor.shownMotion());
    QTest::mouseClick(studio.timelineCheck(QStringLiteral("🔁 Loop")), Qt::LeftButton);
    states.push_back(editor.shownMotion());
    editor.selectKeyframeAt(0);
    studio.click(QStringLiteral("- Delete Keyframe"));
    states.push_back(editor.shownMotion());
    // All four states must differ, or the undo and redo checks could not tell one step from
    // another.
    ASSERT_EQ(std::set<std::string>(states.begin(), states.end()).size(), states.size());

    // This walks down from the last state: with four states, three undos end at states[0]. The
    // redo loop then climbs back to states[3].
    for (std::size_t i = states.size() - 1; i > 0; --i) {
        editor.editAction(QStringLiteral("&Undo"))->trigger();
        EXPECT_EQ(editor.shownMotion(), states[i - 1]) << "undo to state " << i - 1;
    }
    for (std::size_t i = 1; i < states.size(); ++i) {
        editor.editAction(QStringLiteral("&Redo"))->trigger();
        EXPECT_EQ(editor.shownMotion(), states[i]) << "redo to state " << i;
    }
    // The playhead stays where the user left it and the sliders show the pose there.
    EXPECT_EQ(studio.timeline()->currentTime(), 0);
    EXPECT_EQ(studio.player()->currentTimeMs(), 0);
}

// New and Load start a fresh history; a motion just created asks nothing before New.
TEST_F(MainWindowUndoTest, NewAndLoadStartAFreshHistory)
{
    QAction* undo = editor.editAction(QStringLiteral("&Undo"));
    // The window starts with the default motion and no load; adding a keyframe is enough to enable
    // undo.
    editor.scrubTo(400);
    studio.click(QStringLiteral("+ Add Keyframe"));
    ASSERT_TRUE(undo->isEnabled());
    {
        // Discard lets New drop the edit. The fresh motion has an empty history and the unmodified
        // title.
        MessageBoxAnswer discard(QMessageBox::Discard);
        studio.click(QStringLiteral("+ New"));
        EXPECT_TRUE(discard.seen());
    }
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(studio.window().windowTitle(), kTitle);
    {
        MessageBoxAnswer none(QMessageBox::Cancel);
        studio.click(QStringLiteral("+ New"));
        EXPECT_EQ(studio.status(), QStringLiteral("Created new blank motion sequence."));
        // The short wait gives a dialog time to appear if one were queued, before checking that
        // none was shown.
        QTest::qWait(100);
        EXPECT_FALSE(none.seen()) << "nothing unsaved, nothing to ask";
    }
}

// Each value names one way of leaving the motion and selects one branch in both switches of the
// test below.
enum class Trigger
{
    New,
    NewKey,
    Load,
    OpenKey,
    RecentEntry,
    Drop,
    PlayOnRobot,
    Close,
    QuitKey
};

// Unsaved work is never dropped without asking: Save writes it first, Discard drops it and
// Cancel keeps everything as it was, for each way of leaving the motion.
TEST(MainWindowUnsavedChangesTest, EveryWayOfLeavingTheMotionAsksFirst)
{
    // Nine triggers times three answers gives 27 runs, each in a fresh Editor with freshly written
    // files.
    const struct
    {
        const char* name;
        Trigger trigger;
    } triggers[] = {{"New", Trigger::New},
                    {"Ctrl+N", Trigger::NewKey},
                    {"Load", Trigger::Load},
                    {"Ctrl+O", Trigger::OpenKey},
                    {"a recent file", Trigger::RecentEntry},
                    {"a dropped file", Trigger::Drop},
                    {"Play on Robot", Trigger::PlayOnRobot},
                    {"closing the window", Trigger::Close},
                    {"Ctrl+Q", Trigger::QuitKey}};
    const struct
    {
        const char* name;
        QMessageBox::StandardButton answer;
    } answers[] = {{"Save", QMessageBox::Save},
                   {"Discard", QMessageBox::Discard},
                   {"Cancel", QMessageBox::Cancel}};
    const MotionSequence base = asStored(baseMotion());
    // other differs from base in name and duration, so the shown text tells which motion is open.
    MotionSequence other = asStored(baseMotion());
    other.name = "Other";
    other.durationMs = 2400;
    for (const auto& t : triggers) {
        for (const auto& a : answers) {
            SCOPED_TRACE(std::string(t.name) + " answered " + a.name);
            Editor editor;
            Studio& studio = editor.studio;
            const QString path = editor.writeFile(base, QStringLiteral("unsaved.kmo.json"));
            const QString otherPath = editor.writeFile(other, QStringLiteral("other.kmo.json"));
            // Loading other before path makes other the second entry in the recent files, which
            // the "&2 " action opens.
            editor.loadFromLibrary(otherPath); // second in the recent files
            editor.loadFromLibrary(path);
            editor.scrubTo(300);
            studio.jointSlider(5)->setValue(250);
            studio.click(QStringLiteral("+ Add Keyframe"));
            const std::string edited = editor.shownMotion();
            const QString status = studio.status();
            ASSERT_EQ(studio.window().windowTitle(), kModifiedTitle);

            // The answer is prepared before the trigger so it answers the Unsaved Changes prompt
            // the trigger raises.
            MessageBoxAnswer answer(a.answer);
            // Opening another file asks for it only once the work is set aside.
            std::optional<FileDialogAnswer> openOther;
            QMimeData dropped;
            dropped.setUrls({QUrl::fromLocalFile(otherPath)});
            switch (t.trigger) {
            case Trigger::New:
                studio.click(QStringLiteral("+ New"));
                break;
            case Trigger::NewKey:
                editor.press(Qt::CTRL | Qt::Key_N);
                break;
            case Trigger::Load:
                editor.loadFromLibrary(otherPath);
                break;
            case Trigger::OpenKey:
                openOther.emplace(otherPath);
                editor.press(Qt::CTRL | Qt::Key_O);
                break;
            case Trigger::RecentEntry:
                editor.recentAction(QStringLiteral("&2 "))->trigger();
                break;
            case Trigger::Drop:
                dropOnto(studio.window(), dropped);
                break;
            case Trigger::QuitKey:
                editor.press(Qt::CTRL | Qt::Key_Q);
                break;
            case Trigger::PlayOnRobot:
                emit studio.window().findChild<MotionLibraryWidget*>()->motionPlayOnRobotRequested(
                    otherPath);
                break;
            case Trigger::Close:
                studio.window().close();
                break;
            }
            ASSERT_TRUE(answer.seen());
            EXPECT_EQ(answer.title(), QStringLiteral("Unsaved Changes"));
            EXPECT_EQ(answer.text(),
                      QStringLiteral("The motion 'Base' has unsaved changes.\nSave them first?"));
            EXPECT_EQ(answer.buttons(),
                      QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);

            // Only Save writes the edit to path; after Discard or Cancel the file still holds
            // base.
            const bool saved = a.answer == QMessageBox::Save;
            EXPECT_EQ(fileText(path), saved ? edited : jsonText(base));
            // Cancel must leave everything as it was: the edited motion, the title, the status, a
            // visible window, a player that did not start and undo still enabled. continue skips
            // the outcome checks below.
            if (a.answer == QMessageBox::Cancel) {
                EXPECT_EQ(editor.shownMotion(), edited);
                EXPECT_EQ(studio.window().windowTitle(), kModifiedTitle);
                EXPECT_EQ(studio.status(), status);
                EXPECT_TRUE(studio.window().isVisible());
                EXPECT_FALSE(studio.player()->isPlaying());
                EXPECT_TRUE(editor.editAction(QStringLiteral("&Undo"))->isEnabled());
                continue;
            }
            switch (t.trigger) {
            case Trigger::New:
            case Trigger::NewKey:
                // New replaces the edited motion with the motion named "Standby Neutral".
                EXPECT_EQ(studio.player()->sequence().name, "Standby Neutral");
                break;
            case Trigger::Load:
            case Trigger::OpenKey:
            case Trigger::RecentEntry:
            case Trigger::Drop:
                EXPECT_EQ(editor.shownMotion(), jsonText(other));
                // Every opening path ends with the document pointing at otherPath, not only
                // showing its contents.
                EXPECT_EQ(studio.window().findChild<MotionDocument*>()->filePath(), otherPath);
                break;
            case Trigger::PlayOnRobot:
                EXPECT_EQ(editor.shownMotion(), jsonText(other));
                EXPECT_TRUE(studio.player()->isPlaying());
                // This branch started playback, so it is paused here.
                studio.click(QStringLiteral("⏸ Pause"));
                break;
            case Trigger::Close:
            case Trigger::QuitKey:
                // Closing and Ctrl+Q hide the window only after the prompt was answered with Save
                // or Discard.
                EXPECT_FALSE(studio.window().isVisible());
                break;
            }
        }
    }
}

// Closing after saving, or with nothing edited, asks nothing.
TEST(MainWindowUnsavedChangesTest, ClosingWithNothingUnsavedAsksNothing)
{
    Editor editor;
    Studio& studio = editor.studio;
    editor.loadFromLibrary(
        editor.writeFile(asStored(baseMotion()), QStringLiteral("clean.kmo.json")));
    editor.scrubTo(300);
    studio.click(QStringLiteral("+ Add Keyframe"));
    // Saving after the edit brings the title back to kTitle, so the close that follows has nothing
    // unsaved.
    studio.click(QStringLiteral("💾 Save"));
    ASSERT_EQ(studio.window().windowTitle(), kTitle);
    // If a prompt did appear, Cancel would keep the window open. Both the visibility check and the
    // seen check would then fail.
    MessageBoxAnswer none(QMessageBox::Cancel);
    studio.window().close();
    EXPECT_FALSE(studio.window().isVisible());
    EXPECT_FALSE(none.seen());
}

} // namespace

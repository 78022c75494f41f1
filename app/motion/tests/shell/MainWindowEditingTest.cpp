// Editing and playback in the studio window without a robot: sliders, the player driving
// the timeline and sliders, keyframes, motion files and the generators.

#include "FileDialogAnswer.h"
#include "InputDialogAnswer.h"
#include "MessageBoxAnswer.h"
#include "MosquittoBroker.h"
#include "ShownText.h"
#include "StudioTestSupport.h"
#include "gait/BalancedGait.h"
#include "gait/ParametricGait.h"
#include "motion/MotionLibrary.h"
#include "motion/MotionPlayer.h"
#include "motion/MotionSequence.h"
#include "robot/JointCalibration.h"
#include "views/JointValueBox.h"
#include "views/MotionLibraryWidget.h"
#include "views/TimelineTrackWidget.h"
#include "views/TimelineWidget.h"
#include "views/UrdfViewerWidget.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

using namespace studio_test;
using namespace std::chrono_literals;

namespace {

// π/180, the factor from degrees to radians.
constexpr double kRadPerDeg = 0.017453292519943295;

// Slider position of an angle: tenths of a degree, halves away from zero.
int sliderValueOf(double radians)
{
    // 57.29577951308232 is 180/π. std::round sends halves away from zero, e.g. 0.5 rad gives
    // 286.48 tenths, which rounds to 286.
    return static_cast<int>(std::round(radians * 57.29577951308232 * 10.0));
}

QString userMotionPath(const QString& fileName)
{
    const QString dir = MotionLibrary::instance()->defaultUserDir();
    // Creates the user directory on first use so that saving into it can succeed. Its result is
    // not checked.
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + fileName;
}

// Channel 3 rises from 0 to `peak` rad over the motion; every other joint stays at zero.
MotionSequence rampMotion(const std::string& name, int durationMs, double peak, bool loop)
{
    MotionSequence motion;
    motion.name = name;
    motion.durationMs = durationMs;
    motion.loop = loop;
    // Value-initialised, so all 17 angles start at zero.
    JointAngleArray pose{};
    motion.addKeyframe(0, pose, "linear");
    pose[3] = peak;
    motion.addKeyframe(durationMs, pose, "linear");
    return motion;
}

QString writeMotion(const MotionSequence& motion, const QString& fileName)
{
    const QString path = userMotionPath(fileName);
    // Uses EXPECT, so a failed save is recorded but the path is still returned to the caller.
    EXPECT_TRUE(motion.saveToFile(path.toStdString()));
    return path;
}

// The OfflineSettings member is declared before the Studio, so the settings exist before the
// window is constructed. Members are built in declaration order.
class MainWindowEditingTest : public ::testing::Test
{
protected:
    // Loads a file the way a user does: pick it in the library panel, press Load.
    void loadFromLibrary(const QString& path, bool rescan = true)
    {
        auto* library = studio.window().findChild<MotionLibraryWidget*>();
        // Rescanning lists files written since the last scan. Callers pass false when the file
        // changed after it was listed and the library must keep its old entry.
        if (rescan)
            library->refresh();
        library->selectFile(path);
        // In this void helper, ASSERT returns from the helper only. The test goes on with whatever
        // state results.
        ASSERT_EQ(library->selectedFilePath(), path);
        studio.click(QStringLiteral("📂 Load"));
    }

    void scrubTo(int timeMs)
    {
        auto* slider = studio.timeline()->findChild<QSlider*>();
        // The timeline slider's value is a time in milliseconds.
        slider->setValue(timeMs);
    }

    // The next synthesis or load may find unsaved work: the next prompt discards it.
    void discardUnsavedWorkWhenAsked()
    {
        // The previous answer is destroyed first. A Discard answer is then armed only when the
        // title ends in '*', which is how the window marks unsaved work.
        unsavedWork.reset();
        if (studio.window().windowTitle().endsWith(QLatin1Char('*')))
            unsavedWork.emplace(QMessageBox::Discard);
    }

    void expectSlidersShow(const JointAngleArray& angles)
    {
        for (int ch = 0; ch < 17; ++ch) {
            SCOPED_TRACE(ch);
            EXPECT_EQ(studio.jointSlider(ch)->value(), sliderValueOf(angles[ch]));
        }
    }

    OfflineSettings settings;
    Studio studio;
    // Holds an armed Discard answer between calls to discardUnsavedWorkWhenAsked, or nothing when
    // no prompt is expected.
    std::optional<MessageBoxAnswer> unsavedWork;
};

TEST_F(MainWindowEditingTest, SliderSetsTheJointLabelPoseAndViewer)
{
    const struct
    {
        int channel;
        int value;
        const char* label;
    } cases[] = {{3, 125, "12.5°"}, {10, -1427, "-142.7°"}, {16, 7, "0.7°"}, {6, 2709, "270.9°"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        studio.jointSlider(c.channel)->setValue(c.value);
        EXPECT_EQ(studio.jointValue(c.channel)->text(), QString::fromUtf8(c.label));
        // The same tenths-to-radians conversion the window is expected to use. EXPECT_DOUBLE_EQ
        // still allows a few ULPs of difference.
        const double angle = kRadPerDeg * (c.value / 10.0);
        EXPECT_DOUBLE_EQ(studio.player()->currentAngles()[c.channel], angle);
        // The expected PWM comes from the calibration's own conversion, and the player and the
        // viewer must both show that same value.
        const int pwm = JointCalibration::instance()->angleToPwm(c.channel, angle, 0);
        EXPECT_EQ(studio.player()->currentPwm()[c.channel], pwm);
        EXPECT_EQ(studio.viewer()->jointPwm()[c.channel], pwm);
    }
}

// Scrubbing evaluates the motion; the sliders show the pose rounded to tenths of a degree
// (halves away from zero) and never feed the rounded value back into the pose.
TEST_F(MainWindowEditingTest, ScrubbingShowsTheEvaluatedPoseOnTheSliders)
{
    loadFromLibrary(writeMotion(rampMotion("Scrub", 1000, 0.5, false), "scrub.kmo.json"));
    // The file keeps servo units, so the ramp's end is the nearest servo position.
    const double first = studio.player()->sequence().keyframes.front().angles[3];
    const double last = studio.player()->sequence().keyframes.back().angles[3];
    ASSERT_NEAR(last, 0.5, 0.02);
    // Starts at the end, then jumps around. 333 and 999 are times that are not round fractions of
    // the motion.
    const int times[] = {1000, 0, 250, 750, 333, 999};
    for (int timeMs : times) {
        SCOPED_TRACE(timeMs);
        scrubTo(timeMs);
        // Linear interpolation between the two keyframes, e.g. at 250 ms the angle is first + 0.25
        // × (last - first).
        const double angle = first + (last - first) * timeMs / 1000.0;
        EXPECT_EQ(studio.player()->currentTimeMs(), timeMs);
        // A tolerance of 1e-12 is far below a tenth of a degree, so any rounded slider value fed
        // back into the pose would fail here.
        EXPECT_NEAR(studio.player()->currentAngles()[3], angle, 1e-12);
        EXPECT_EQ(studio.jointSlider(3)->value(), sliderValueOf(angle));
        EXPECT_EQ(studio.jointValue(3)->text(),
                  QString::number(angle * 57.29577951308232, 'f', 1) + QStringLiteral("°"));
    }
}

TEST_F(MainWindowEditingTest, PlayPauseStopDriveTimelineAndSliders)
{
    loadFromLibrary(writeMotion(rampMotion("Ramp", 2000, 0.6, false), "ramp.kmo.json"));
    EXPECT_EQ(studio.status(), QStringLiteral("Loaded motion: 'Ramp'"));
    EXPECT_EQ(studio.timeline()->duration(), 2000);

    studio.click(QStringLiteral("▶ Play"));
    EXPECT_EQ(studio.status(), QStringLiteral("Playback started."));
    // Waits until playback has clearly advanced, giving up after 5 s.
    ASSERT_TRUE(pollUntil([&] { return studio.timeline()->currentTime() >= 300; }, 5s));

    studio.click(QStringLiteral("⏸ Pause"));
    EXPECT_EQ(studio.status(), QStringLiteral("Playback paused."));
    EXPECT_FALSE(studio.player()->isPlaying());
    const int pausedAt = studio.timeline()->currentTime();
    EXPECT_EQ(pausedAt, studio.player()->currentTimeMs());
    expectSlidersShow(studio.player()->currentAngles());
    const double last = studio.player()->sequence().keyframes.back().angles[3];
    // The ramp starts at zero, so the angle at pausedAt is last × pausedAt / 2000; e.g. 500 ms
    // gives a quarter of last.
    EXPECT_EQ(studio.jointSlider(3)->value(), sliderValueOf(last * pausedAt / 2000.0));
    // Waits 200 ms to show that the paused timeline does not move on.
    QTest::qWait(200);
    EXPECT_EQ(studio.timeline()->currentTime(), pausedAt);

    studio.click(QStringLiteral("▶ Play"));
    // Resuming must continue from pausedAt, not restart at 0.
    ASSERT_TRUE(pollUntil([&] { return studio.timeline()->currentTime() >= pausedAt + 200; }, 5s));
    studio.click(QStringLiteral("⏹ Stop"));
    EXPECT_EQ(studio.status(), QStringLiteral("Playback stopped. Returned to Standby pose."));
    EXPECT_EQ(studio.timeline()->currentTime(), 0);
    EXPECT_FALSE(studio.timeline()->isPlaying());
    // The blend eases back over several ticks and ends on the standby pose.
    EXPECT_TRUE(studio.player()->isBlending());
    ASSERT_TRUE(pollUntil([&] { return !studio.player()->isBlending(); }, 5s));
    // The sliders end on the blend's target, which is the standby pose.
    expectSlidersShow(studio.player()->blendTo());
}

TEST_F(MainWindowEditingTest, LoopBoxDecidesWhetherPlaybackWraps)
{
    const struct
    {
        bool loop;
    } cases[] = {{true}, {false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loop);
        {
            // The click on the box of the case before is an unsaved change.
            MessageBoxAnswer discard(QMessageBox::Discard);
            loadFromLibrary(writeMotion(rampMotion("Short", 300, 0.3, !c.loop), "short.kmo.json"));
        }
        // The file says the opposite; the user's click on the box wins.
        EXPECT_EQ(studio.timelineCheck(QStringLiteral("🔁 Loop"))->isChecked(), !c.loop);
        // The click flips the box to c.loop, which must then reach the player.
        QTest::mouseClick(studio.timelineCheck(QStringLiteral("🔁 Loop")), Qt::LeftButton);
        EXPECT_EQ(studio.player()->loop(), c.loop);

        studio.click(QStringLiteral("▶ Play"));
        int highest = 0;
        bool wrapped = false;
        // Records the highest time seen and flags a wrap when time goes backwards. It stops on a
        // wrap or when the player stops. The return value is ignored, because a non-looping run
        // ends by stopping rather than by the predicate.
        pollUntil(
            [&] {
                const int t = studio.timeline()->currentTime();
                wrapped = wrapped || t < highest;
                highest = std::max(highest, t);
                return wrapped || !studio.player()->isPlaying();
            },
            3s);
        EXPECT_EQ(wrapped, c.loop);
        EXPECT_EQ(studio.player()->isPlaying(), c.loop);
        if (!c.loop) {
            // The end of the motion eases back to standby, then the transport resets.
            EXPECT_EQ(highest, 300);
            ASSERT_TRUE(pollUntil([&] { return !studio.player()->isBlending(); }, 3s));
            EXPECT_FALSE(studio.timeline()->isPlaying());
            EXPECT_EQ(studio.timeline()->currentTime(), 0);
            expectSlidersShow(studio.player()->blendTo());
        }
        // Stops a looping run so the next case starts idle.
        studio.click(QStringLiteral("⏹ Stop"));
    }
}

TEST_F(MainWindowEditingTest, AddAndDeleteKeyframesKeepThePlayhead)
{
    loadFromLibrary(writeMotion(rampMotion("Edit", 1000, 0.5, false), "edit.kmo.json"));
    scrubTo(400);
    // A value of 300 tenths is 30.0°, set on a channel the ramp leaves at zero.
    studio.jointSlider(5)->setValue(300);
    studio.click(QStringLiteral("+ Add Keyframe"));
    // 400 ms falls between the keyframes at 0 and 1000, so the new one becomes index 1.
    EXPECT_EQ(studio.status(), QStringLiteral("Added keyframe at 400 ms (index 1)"));
    const MotionSequence& edited = studio.player()->sequence();
    ASSERT_EQ(edited.keyframes.size(), 3u);
    EXPECT_EQ(edited.keyframes[1].timeMs, 400);
    EXPECT_DOUBLE_EQ(edited.keyframes[1].angles[5], 30.0 * kRadPerDeg);
    EXPECT_EQ(studio.timeline()->currentTime(), 400);
    EXPECT_EQ(studio.jointSlider(5)->value(), 300);

    // Select the new diamond on the track, move on, then delete it.
    auto* track = studio.timeline()->findChild<TimelineTrackWidget*>();
    // Clicks the diamond where it is drawn: the x of 400 ms, halfway down the track.
    QTest::mouseClick(track, Qt::LeftButton, Qt::NoModifier,
                      QPoint(track->timeToX(400), track->height() / 2));
    EXPECT_EQ(studio.status(), QStringLiteral("Selected keyframe 1 at 400 ms"));
    EXPECT_EQ(studio.timeline()->selectedKeyframe(), 1);
    studio.click(QStringLiteral("- Delete Keyframe"));
    EXPECT_EQ(studio.status(), QStringLiteral("Deleted keyframe at index 1"));
    EXPECT_EQ(studio.player()->sequence().keyframes.size(), 2u);
    EXPECT_EQ(studio.timeline()->currentTime(), 400);
    EXPECT_EQ(studio.player()->currentTimeMs(), 400);
    // With the keyframe gone, channel 5 is evaluated from the ramp's keyframes, which hold it at
    // zero.
    EXPECT_NEAR(studio.player()->currentAngles()[5], 0.0, 1e-12);
    EXPECT_EQ(studio.jointSlider(5)->value(), 0);
}

// Editing hands the player a fresh copy of the motion; the loop box must still decide.
TEST_F(MainWindowEditingTest, LoopBoxStillHoldsAfterEditingTheMotion)
{
    loadFromLibrary(
        writeMotion(rampMotion("Edited loop", 1000, 0.3, false), "edited_loop.kmo.json"));
    // The file says no loop, so this click turns looping on.
    QTest::mouseClick(studio.timelineCheck(QStringLiteral("🔁 Loop")), Qt::LeftButton);
    ASSERT_TRUE(studio.player()->loop());
    const struct
    {
        const char* name;
        std::function<void()> edit;
    } cases[] = {{"add a keyframe",
                  [&] {
                      scrubTo(500);
                      studio.click(QStringLiteral("+ Add Keyframe"));
                  }},
                 {"delete it again",
                  [&] {
                      auto* track = studio.timeline()->findChild<TimelineTrackWidget*>();
                      QTest::mouseClick(track, Qt::LeftButton, Qt::NoModifier,
                                        QPoint(track->timeToX(500), track->height() / 2));
                      studio.click(QStringLiteral("- Delete Keyframe"));
                  }},
                 {"start a new motion", [&] {
                      MessageBoxAnswer discard(QMessageBox::Discard);
                      studio.click(QStringLiteral("+ New"));
                      EXPECT_TRUE(discard.seen());
                  }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The edits run in order on shared state: the delete removes the keyframe the first case
        // added, and the third replaces the whole motion.
        c.edit();
        EXPECT_TRUE(studio.timelineCheck(QStringLiteral("🔁 Loop"))->isChecked());
        EXPECT_TRUE(studio.player()->loop());
    }
}

TEST_F(MainWindowEditingTest, FailedLoadLeavesEverythingAsItWas)
{
    const QString good = writeMotion(rampMotion("Kept", 1500, 0.4, true), "kept.kmo.json");
    const QString bad = writeMotion(rampMotion("Broken", 900, 0.2, false), "broken.kmo.json");
    loadFromLibrary(good);
    scrubTo(700);
    const std::size_t keyframes = studio.player()->sequence().keyframes.size();

    // The file goes bad after the library listed it.
    QFile file(bad);
    // Overwritten after it was listed, and loaded with rescan off, so the library still offers the
    // file.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{ not json");
    file.close();
    // Answers the error box with Ok so that the load can return.
    MessageBoxAnswer answer(QMessageBox::Ok);
    loadFromLibrary(bad, false);
    ASSERT_TRUE(answer.seen());
    EXPECT_EQ(answer.title(), QStringLiteral("Load Error"));
    // The box says why: the parse error and where it is.
    EXPECT_TRUE(answer.shownText().startsWith(
        QStringLiteral("Failed to load motion file:\n%1\n\nnot valid JSON: ").arg(bad)))
        << answer.text().toStdString();
    EXPECT_TRUE(answer.shownText().contains(QStringLiteral(" at line 1, column ")));
    EXPECT_EQ(studio.player()->sequence().name, "Kept");
    EXPECT_EQ(studio.player()->sequence().keyframes.size(), keyframes);
    EXPECT_EQ(studio.timeline()->duration(), 1500);
    // The playhead stays where it was scrubbed before the failed load.
    EXPECT_EQ(studio.timeline()->currentTime(), 700);
    EXPECT_TRUE(studio.timelineCheck(QStringLiteral("🔁 Loop"))->isChecked());
    EXPECT_EQ(studio.status(), QStringLiteral("Loaded motion: 'Kept'"));

    // The file name is kept too: saving writes the good file back without asking.
    ASSERT_TRUE(QFile::remove(good));
    // An empty answer would cancel the dialog if it opened. seen() staying false shows that no
    // dialog opened.
    FileDialogAnswer noDialog(QString{});
    studio.click(QStringLiteral("💾 Save"));
    // Gives a dialog time to appear before the check that none did.
    QTest::qWait(300);
    EXPECT_FALSE(noDialog.seen());
    EXPECT_TRUE(QFile::exists(good));
    EXPECT_EQ(studio.status(), QStringLiteral("Saved motion to '%1'").arg(good));
}

TEST_F(MainWindowEditingTest, SavingABuiltInPresetAsksForAFileName)
{
    // A resource path, which cannot be written to, so saving must ask where to put the file.
    const QString preset = QStringLiteral(":/motions/wave.kmo.json");
    ASSERT_TRUE(QFile::exists(preset));
    loadFromLibrary(preset);
    const std::string presetName = studio.player()->sequence().name;

    const struct
    {
        const char* name;
        QString answer;
    } cases[] = {{"cancelled", QString{}}, {"named", userMotionPath("my_wave.kmo.json")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = studio.status();
        InputDialogAnswer name; // named first, after the preset it came from
        FileDialogAnswer answer(c.answer);
        studio.click(QStringLiteral("💾 Save"));
        ASSERT_TRUE(pollUntil([&] { return answer.seen(); }, 10s));
        EXPECT_EQ(name.offeredText(), QStringLiteral("Friendly Wave"));
        EXPECT_EQ(answer.title(), QStringLiteral("Save Motion Sequence"));
        // The offered file name follows from the motion's name: "Friendly Wave" becomes
        // "friendly_wave.kmo.json" in the user directory.
        EXPECT_EQ(answer.offeredFile(), userMotionPath("friendly_wave.kmo.json"));
        EXPECT_TRUE(
            answer.filters().contains(QStringLiteral("Kolvanto Motion (*.kmo.json *.json)")));
        if (c.answer.isEmpty()) {
            // A cancelled save leaves the status bar untouched.
            EXPECT_EQ(studio.status(), before);
            continue;
        }
        EXPECT_EQ(studio.status(), QStringLiteral("Saved motion to '%1'").arg(c.answer));
        MotionSequence saved;
        ASSERT_TRUE(saved.loadFromFile(c.answer.toStdString()));
        EXPECT_EQ(saved.name, presetName);
        // After a save, the library selects the new file.
        EXPECT_EQ(studio.window().findChild<MotionLibraryWidget*>()->selectedFilePath(), c.answer);
    }
    // Now the motion has a file of its own: the next save asks nothing.
    InputDialogAnswer noName(InputDialogAnswer::Cancel);
    FileDialogAnswer noDialog(QString{});
    studio.click(QStringLiteral("💾 Save"));
    QTest::qWait(300);
    EXPECT_FALSE(noDialog.seen());
    EXPECT_FALSE(noName.seen());
}

// Compares duration, keyframe count, and each keyframe's time and full angle array exactly. ASSERT
// on the count returns from this helper before indexing past the shorter list.
void expectSameMotion(const MotionSequence& actual, const MotionSequence& expected)
{
    EXPECT_EQ(actual.durationMs, expected.durationMs);
    ASSERT_EQ(actual.keyframes.size(), expected.keyframes.size());
    for (std::size_t i = 0; i < expected.keyframes.size(); ++i) {
        EXPECT_EQ(actual.keyframes[i].timeMs, expected.keyframes[i].timeMs);
        EXPECT_EQ(actual.keyframes[i].angles, expected.keyframes[i].angles);
    }
}

TEST_F(MainWindowEditingTest, ABalancedModeSynthesizesTheBalancedWalk)
{
    ParametricGait::GaitParameters params = handChosenGait();
    params.mode = "balanced_turn_left";
    studio.enterGaitParameters(params);
    auto* modes = studio.window().findChild<QComboBox*>(QStringLiteral("gaitModeCombo"));
    EXPECT_EQ(modes->currentText(), QStringLiteral("Balanced Turn Left"));
    QTest::mouseClick(qobject_cast<QAbstractButton*>(studio.widget("synthesizeGaitButton")),
                      Qt::LeftButton);
    // The reference walk is generated from the same URDF and calibration as the studio uses, so
    // exact equality is expected.
    const auto model =
        RobotModel::loadShared(QStringLiteral(":/model/kolvanto.urdf"), *JointCalibration::instance());
    ASSERT_TRUE(model);
    const MotionSequence expected = BalancedGait(model).generate(params);
    expectSameMotion(studio.player()->sequence(), expected);
    EXPECT_EQ(studio.player()->sequence().generatorType, BalancedGait::kGeneratorType);
    EXPECT_TRUE(studio.player()->loop());
}

TEST_F(MainWindowEditingTest, SynthesizedGaitReplacesTheMotionAndLoops)
{
    // Untouched, the panel asks for two 600 ms cycles: 2 × 1200 ms at 40 ms a keyframe.
    QTest::mouseClick(qobject_cast<QAbstractButton*>(studio.widget("synthesizeGaitButton")),
                      Qt::LeftButton);
    // 2400 ms at one keyframe every 40 ms, counting both ends, gives 2400 / 40 + 1 = 61 keyframes.
    EXPECT_EQ(studio.player()->sequence().durationMs, 2400);
    EXPECT_EQ(studio.player()->sequence().keyframes.size(), 2400u / 40 + 1);

    for (const char* stance : {"natural_swing", "guard", "held"}) {
        SCOPED_TRACE(stance);
        // Looping is cleared first, so the checked box afterwards proves that synthesis turned it
        // on.
        studio.timeline()->setLoop(false);
        discardUnsavedWorkWhenAsked();
        const ParametricGait::GaitParameters params = handChosenGait(stance);
        studio.enterGaitParameters(params);
        QTest::mouseClick(qobject_cast<QAbstractButton*>(studio.widget("synthesizeGaitButton")),
                          Qt::LeftButton);
        const MotionSequence expected = ParametricGait::generateGait(params);
        expectSameMotion(studio.player()->sequence(), expected);
        // The mode as the gait panel names it, not the generator's own id.
        EXPECT_EQ(studio.status(),
                  QStringLiteral("Synthesized Forward Walk gait (%1 ms, %2 keyframes)")
                      .arg(expected.durationMs)
                      .arg(expected.keyframes.size()));
        EXPECT_TRUE(studio.timelineCheck(QStringLiteral("🔁 Loop"))->isChecked());
        EXPECT_TRUE(studio.player()->loop());
        EXPECT_EQ(studio.timeline()->duration(), expected.durationMs);
        EXPECT_EQ(studio.timeline()->currentTime(), 0);
        EXPECT_FALSE(studio.player()->isPlaying());
    }
}

TEST_F(MainWindowEditingTest, GestureMenuSynthesizesEachGestureWithoutLoop)
{
    auto* gestures = qobject_cast<QPushButton*>(studio.button(QStringLiteral("✨ Gestures ▼")));
    ASSERT_NE(gestures, nullptr);
    ASSERT_NE(gestures->menu(), nullptr);
    const struct
    {
        const char* entry;
        const char* id;
    } cases[] = {{"Friendly Wave", "wave"},
                 {"Respectful Bow", "bow"},
                 {"Applause Clap", "clap"},
                 {"Martial Arts Guard", "guard"},
                 {"Athletic Squat", "squat"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Looping is set first, so the cleared box afterwards proves that a gesture turns it off.
        studio.timeline()->setLoop(true);
        discardUnsavedWorkWhenAsked();
        QAction* action = nullptr;
        // Finds the menu entry by its text. If two entries shared a text, the last one would win.
        for (QAction* a : gestures->menu()->actions()) {
            if (a->text() == QString::fromUtf8(c.entry))
                action = a;
        }
        ASSERT_NE(action, nullptr);
        action->trigger();
        const MotionSequence expected = ParametricGait::generateGesture(c.id);
        expectSameMotion(studio.player()->sequence(), expected);
        EXPECT_EQ(studio.status(), QStringLiteral("Synthesized '%1' gesture (%2 ms)")
                                       .arg(QString::fromUtf8(c.entry))
                                       .arg(expected.durationMs));
        EXPECT_FALSE(studio.timelineCheck(QStringLiteral("🔁 Loop"))->isChecked());
        EXPECT_FALSE(studio.player()->loop());
        EXPECT_EQ(studio.timeline()->duration(), expected.durationMs);
    }
}

// Loop box, motion and player agree from the first frame, and the box is what a save
// records.
TEST_F(MainWindowEditingTest, LoopBoxIsTheLoopFlagThatIsSaved)
{
    QCheckBox* loopBox = studio.timelineCheck(QStringLiteral("🔁 Loop"));
    EXPECT_EQ(studio.player()->loop(), loopBox->isChecked());

    // Starts a fresh motion that has no file yet, so the first save asks for a name and a path.
    studio.click(QStringLiteral("+ New"));
    const QString path = userMotionPath("hand_made.kmo.json");
    // Toggles the box once each time: first to the opposite of its current state, then back again.
    for (const bool loop : {!loopBox->isChecked(), loopBox->isChecked()}) {
        SCOPED_TRACE(loop);
        QTest::mouseClick(loopBox, Qt::LeftButton);
        ASSERT_EQ(loopBox->isChecked(), loop);
        EXPECT_EQ(studio.player()->loop(), loop);
        // Needed only on the first pass. On the second pass the motion saves straight to the path
        // it already has.
        InputDialogAnswer name;        // asked the first time only
        FileDialogAnswer answer(path); // likewise
        studio.click(QStringLiteral("💾 Save"));
        ASSERT_TRUE(pollUntil([&] { return QFile::exists(path); }, 10s));
        ASSERT_TRUE(pollUntil(
            [&] { return studio.status() == QStringLiteral("Saved motion to '%1'").arg(path); },
            10s));
        MotionSequence saved;
        ASSERT_TRUE(saved.loadFromFile(path.toStdString()));
        EXPECT_EQ(saved.loop, loop);
        // The file is removed so the next pass must write it anew.
        ASSERT_TRUE(QFile::remove(path));
    }
}

// A name typed without ".json" gets ".kmo.json", so the library lists what was saved; a
// file of the completed name is not replaced without asking.
TEST_F(MainWindowEditingTest, SaveDialogCompletesTheMotionSuffix)
{
    const struct
    {
        const char* typed;
        const char* saved;
    } cases[] = {{"walk", "walk.kmo.json"},
                 {"walk.v2", "walk.v2.kmo.json"},
                 {"plain.json", "plain.json"},
                 {"upper.JSON", "upper.JSON"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        studio.click(QStringLiteral("+ New"));
        const QString saved = userMotionPath(QString::fromLatin1(c.saved));
        InputDialogAnswer name;
        FileDialogAnswer answer(userMotionPath(QString::fromLatin1(c.typed)));
        studio.click(QStringLiteral("💾 Save"));
        ASSERT_TRUE(pollUntil([&] { return answer.seen(); }, 10s));
        EXPECT_EQ(studio.status(), QStringLiteral("Saved motion to '%1'").arg(saved));
        EXPECT_TRUE(QFile::exists(saved));
        // When the name was completed, no file of the bare typed name may exist.
        if (QString::fromLatin1(c.typed) != QString::fromLatin1(c.saved)) {
            EXPECT_FALSE(QFile::exists(userMotionPath(QString::fromLatin1(c.typed))));
        }
        EXPECT_NE(MotionLibrary::instance()->findItemByPath(saved), nullptr);
    }

    // The file the first case saved, now the target of an unconfirmed overwrite.
    const QString existing = userMotionPath("walk.kmo.json");
    // The bytes before the attempt, or an empty array if the file cannot be opened.
    const QByteArray before = [&] {
        QFile f(existing);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    studio.click(QStringLiteral("+ New"));
    const QString status = studio.status();
    // Refuses the replacement, so both the status bar and the file must stay unchanged.
    MessageBoxAnswer replace(QMessageBox::No);
    InputDialogAnswer name;
    // "walk" completes to the existing "walk.kmo.json", which is what triggers the prompt.
    FileDialogAnswer answer(userMotionPath("walk"));
    studio.click(QStringLiteral("💾 Save"));
    ASSERT_TRUE(replace.seen());
    EXPECT_TRUE(replace.text().startsWith(QStringLiteral("walk.kmo.json already exists.")));
    EXPECT_EQ(studio.status(), status);
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

// Names from files are shown as text, never as markup.
TEST_F(MainWindowEditingTest, NamesFromFilesAreShownAsPlainText)
{
    // Markup used as a motion name; the status bar must show these characters literally.
    const std::string name = "<h1>Big</h1><img src=\"x.png\">";
    loadFromLibrary(writeMotion(rampMotion(name, 1000, 0.2, false), "markup.kmo.json"));
    auto* status = studio.window().findChild<QLabel*>(QStringLiteral("statusMessage"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(shownText(status),
              QStringLiteral("Loaded motion: '%1'").arg(QString::fromStdString(name)));
}

// Stored PWM values beyond their channel are clamped on load, and the studio says so.
TEST_F(MainWindowEditingTest, LoadingClampedPwmValuesSaysSo)
{
    MotionSequence motion = rampMotion("Wild", 1000, 0.2, false);
    // Starts from the last keyframe's PWM array and puts two values outside their channels: 300 on
    // channel 0 and -20 on channel 9.
    ServoPwmArray pwm = motion.keyframes.back().pwm;
    pwm[0] = 300;
    pwm[9] = -20;
    // A keyframe at 500 ms sorts between the two ramp keyframes, so it becomes index 1, matching
    // "keyframe 1" in the message.
    motion.addKeyframe(500, pwm, "linear");
    loadFromLibrary(writeMotion(motion, "wild.kmo.json"));
    EXPECT_EQ(studio.status(),
              QStringLiteral("Loaded motion: 'Wild' (2 stored PWM values outside their channel's "
                             "range were clamped; first at keyframe 1, channel 0: 300)"));
}

// The joint value boxes are wide enough for the longest angle each joint can show.
TEST_F(MainWindowEditingTest, JointValueBoxesShowEveryAngleWhole)
{
    for (int ch = 0; ch < 17; ++ch) {
        QSlider* slider = studio.jointSlider(ch);
        JointValueBox* box = studio.jointValue(ch);
        for (const int value : {slider->minimum(), slider->maximum()}) {
            SCOPED_TRACE(::testing::Message() << "channel " << ch << " at " << value);
            slider->setValue(value);
            const QString text = box->text();
            // Each end of the range is shown with one decimal, e.g. -1427 becomes "-142.7°".
            EXPECT_EQ(text, QStringLiteral("%1°").arg(value / 10.0, 0, 'f', 1));
            // With the cursor at the end, as after typing, the first character is still in
            // view: the box did not have to scroll. A paint lays the text out, also for a
            // box scrolled out of the panel's view.
            box->end(false);
            box->grab();
            // Position 0 at the left edge means the first character is still in view. The text
            // size at the right edge means the last one is too.
            EXPECT_EQ(box->cursorPositionAt(QPoint(1, box->height() / 2)), 0)
                << text.toStdString() << " in " << box->width() << " px";
            EXPECT_EQ(box->cursorPositionAt(QPoint(box->width() - 2, box->height() / 2)),
                      text.size());
        }
    }
}

// "Play on Robot" with a file that fails to load must not start the previous motion.
TEST_F(MainWindowEditingTest, PlayOnRobotWithAFileThatFailsToLoadPlaysNothing)
{
    loadFromLibrary(writeMotion(rampMotion("Previous", 1000, 0.2, true), "previous.kmo.json"));
    const QString bad = userMotionPath("gone_bad.kmo.json");
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Valid JSON whose "keyframes" is a number, which the load is expected to reject.
    file.write("{\"keyframes\": 1}");
    file.close();
    MessageBoxAnswer answer(QMessageBox::Ok);
    // Emitted directly, as the library panel would emit it when its action is chosen.
    emit studio.window().findChild<MotionLibraryWidget*>()->motionPlayOnRobotRequested(bad);
    ASSERT_TRUE(answer.seen());
    EXPECT_EQ(answer.title(), QStringLiteral("Load Error"));
    EXPECT_FALSE(studio.player()->isPlaying());
    EXPECT_FALSE(studio.timeline()->isPlaying());
    // The failed load must also leave robot sync off.
    EXPECT_FALSE(studio.timelineCheck(QStringLiteral("⚡ Sync to Robot"))->isChecked());
    EXPECT_EQ(studio.status(), QStringLiteral("Loaded motion: 'Previous'"));
}

} // namespace

// Synthesis sets unsaved work aside only after "Save / Discard / Cancel": Cancel keeps the
// edited motion, Discard takes the new one. A synthesis nobody edited is no work to lose.
TEST_F(MainWindowEditingTest, SynthesisAsksBeforeReplacingUnsavedWork)
{
    // Synthesizes through the gait panel and returns the walk the generator makes from the same
    // parameters, for comparison.
    const auto gait = [this] {
        studio.enterGaitParameters(handChosenGait());
        QTest::mouseClick(qobject_cast<QAbstractButton*>(studio.widget("synthesizeGaitButton")),
                          Qt::LeftButton);
        return ParametricGait::generateGait(handChosenGait());
    };
    const auto wave = [this] {
        auto* gestures = qobject_cast<QPushButton*>(studio.button(QStringLiteral("✨ Gestures ▼")));
        // Triggers the first gesture entry, which this test compares with the "wave" gesture.
        gestures->menu()->actions().front()->trigger();
        return ParametricGait::generateGesture("wave");
    };
    const struct
    {
        const char* name;
        std::function<MotionSequence()> synthesize;
        QMessageBox::StandardButton answer;
    } cases[] = {{"gait, cancelled", gait, QMessageBox::Cancel},
                 {"gait, discarded", gait, QMessageBox::Discard},
                 {"gesture, cancelled", wave, QMessageBox::Cancel},
                 {"gesture, discarded", wave, QMessageBox::Discard}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A Cancel case leaves the edited, unsaved motion behind, so the next load must be allowed
        // to discard it.
        discardUnsavedWorkWhenAsked(); // the previous case's
        loadFromLibrary(writeMotion(rampMotion("Work", 1000, 0.5, false), "work.kmo.json"));
        scrubTo(400);
        // Adding a keyframe makes the loaded motion unsaved work with 3 keyframes.
        studio.click(QStringLiteral("+ Add Keyframe"));
        const MotionSequence work = studio.player()->sequence();
        ASSERT_EQ(work.keyframes.size(), 3u);

        // Armed before synthesis, so it answers the Unsaved Changes prompt that synthesis raises.
        MessageBoxAnswer answer(c.answer);
        const MotionSequence synthesized = c.synthesize();
        EXPECT_TRUE(answer.seen());
        EXPECT_EQ(answer.title(), QStringLiteral("Unsaved Changes"));
        // Cancel keeps the edited motion and Discard puts the synthesized one in its place.
        expectSameMotion(studio.player()->sequence(),
                         c.answer == QMessageBox::Cancel ? work : synthesized);
    }

    // The last case left an unedited gesture: synthesising again asks nothing.
    bool asked = false;
    // Rejects any message box that opens and records that it did, so an unexpected prompt cannot
    // block the test.
    NextModal<QMessageBox> watch([&asked](QMessageBox* box) {
        asked = true;
        box->reject();
    });
    const MotionSequence again = gait();
    EXPECT_FALSE(asked);
    expectSameMotion(studio.player()->sequence(), again);
}

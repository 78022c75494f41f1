// Editing keyframes in place: the selected keyframe's curve and time, a drag on the track,
// typed joint angles and slider drags under the playhead, each one undo step; and the
// editor's keys, which leave a focused text box alone.

#include "MotionEditorDriver.h"
#include "motion/MotionPlayer.h"
#include "robot/Angles.h"
#include "views/JointValueBox.h"
#include "views/MotionDocument.h"
#include "views/TimelineTrackWidget.h"
#include "views/TimelineWidget.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace studio_test;

namespace {

// The selected keyframe's fill on the track, within a diamond's antialiased inside.
bool selectedFillAt(const QImage& track, int x, int y)
{
    const QColor c = track.pixelColor(x, y);
    return c.red() < 8 && c.green() > 248 && std::abs(c.blue() - 136) < 8;
}

QPoint handleCentre(QSlider* slider)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    return slider->style()
        ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider)
        .center();
}

void ensureVisible(QWidget* widget)
{
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w))
            area->ensureWidgetVisible(widget);
    }
}

class MainWindowKeyframeEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        editor.loadFromLibrary(editor.writeFile(base, QStringLiteral("keyframe_edit.kmo.json")));
        ASSERT_EQ(editor.shownMotion(), jsonText(base));
        ASSERT_NE(easingCombo(), nullptr);
        ASSERT_NE(timeBox(), nullptr);
    }

    TimelineTrackWidget* track() const
    {
        return studio.timeline()->findChild<TimelineTrackWidget*>();
    }
    QComboBox* easingCombo() const
    {
        return studio.timeline()->findChild<QComboBox*>(QStringLiteral("keyframeEasingCombo"));
    }
    QDoubleSpinBox* timeBox() const
    {
        return studio.timeline()->findChild<QDoubleSpinBox*>(QStringLiteral("keyframeTimeBox"));
    }
    const MotionSequence& edited() const
    {
        return studio.window().findChild<MotionDocument*>()->motion();
    }
    QAction* undo() { return editor.editAction(QStringLiteral("&Undo")); }
    QAction* redo() { return editor.editAction(QStringLiteral("&Redo")); }

    // As a user does: click into the box, select what it holds, type, press Enter.
    void typeInto(QWidget* box, const QString& text)
    {
        ensureVisible(box);
        QTest::mouseClick(box, Qt::LeftButton);
        ASSERT_TRUE(box->hasFocus());
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    }

    // Seconds as the time box reads them in the display locale.
    QString seconds(double value) const { return timeBox()->locale().toString(value, 'f', 2); }

    // Presses on the diamond at fromMs and moves to column toX in steps, as a hand does.
    void pressAndDrag(int fromMs, int toX)
    {
        TimelineTrackWidget* t = track();
        const int y = t->height() / 2;
        const QPoint from(t->timeToX(fromMs), y);
        QTest::mousePress(t, Qt::LeftButton, Qt::NoModifier, from);
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(t, from + (QPoint(toX, y) - from) * step / 4);
    }

    void dragKeyframe(int fromMs, int toX)
    {
        pressAndDrag(fromMs, toX);
        QTest::mouseRelease(track(), Qt::LeftButton, Qt::NoModifier,
                            QPoint(toX, track()->height() / 2));
    }

    // Drags the handle by a third of the slider in steps, towards the side with more room;
    // returns how many values it went through.
    int dragSlider(QSlider* slider)
    {
        ensureVisible(slider);
        QSignalSpy changes(slider, &QSlider::valueChanged);
        const QPoint from = handleCentre(slider);
        const int dx = (from.x() > slider->width() / 2 ? -1 : 1) * slider->width() / 3;
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, from);
        for (int step = 1; step <= 5; ++step)
            QTest::mouseMove(slider, from + QPoint(dx * step / 5, 0));
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, from + QPoint(dx, 0));
        return int(changes.count());
    }

    // Keys go where the keyboard focus is, as on a real keyboard.
    void key(Qt::Key k)
    {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, k);
    }

    // The base motion with the middle keyframe's pose, as the sliders show it there,
    // changed on one channel.
    MotionSequence withMiddlePose(int channel, int tenths) const
    {
        MotionSequence m = base;
        JointAngleArray pose{};
        ServoPwmArray pwm{};
        base.evaluate(base.keyframes[1].timeMs, pose, pwm);
        pose[channel] = tenths / 10.0 * kDegToRad;
        m.addKeyframe(base.keyframes[1].timeMs, pose, base.keyframes[1].easing);
        return m;
    }

    MotionSequence withMiddleAt(int timeMs) const
    {
        MotionSequence m = base;
        m.keyframes[1].timeMs = timeMs;
        return m;
    }

    Editor editor;
    Studio& studio = editor.studio;
    const MotionSequence base = asStored(baseMotion());
};

// Each edit, made as a user makes it, is one step: undo gives back exactly the motion
// before it and redo exactly the motion after it.
TEST_F(MainWindowKeyframeEditTest, EveryKeyframeEditIsOneUndoableStep)
{
    int sliderChanges = 0;
    const struct
    {
        const char* name;
        std::function<void()> edit;
        // Asked after the edit: a slider drag ends where the pointer left the handle.
        std::function<MotionSequence()> expected;
    } cases[] = {
        {"choose the middle keyframe's curve",
         [&] {
             editor.selectKeyframeAt(600);
             EXPECT_EQ(easingCombo()->currentText(), QStringLiteral("Cubic In"));
             easingCombo()->setFocus(Qt::TabFocusReason);
             QTest::keyClick(easingCombo(), Qt::Key_Up);
             EXPECT_EQ(easingCombo()->currentText(), QStringLiteral("Linear"));
             EXPECT_EQ(studio.status(), QStringLiteral("Set easing of keyframe 1 to 'Linear'"))
                 << "the curve as the box names it";
         },
         [&] {
             MotionSequence m = base;
             m.keyframes[1].easing = "linear";
             return m;
         }},
        {"type the middle keyframe's time",
         [&] {
             editor.selectKeyframeAt(600);
             EXPECT_EQ(timeBox()->text(), seconds(0.6) + QStringLiteral(" s"));
             typeInto(timeBox(), seconds(0.85));
         },
         [&] { return withMiddleAt(850); }},
        {"type the next keyframe's time: it stops 10 ms short",
         [&] {
             editor.selectKeyframeAt(600);
             typeInto(timeBox(), seconds(1.2));
             EXPECT_EQ(timeBox()->text(), seconds(1.19) + QStringLiteral(" s"));
         },
         [&] { return withMiddleAt(1190); }},
        {"drag the middle keyframe", [&] { dragKeyframe(600, track()->timeToX(850)); },
         [&] { return withMiddleAt(850); }},
        {"type a joint angle at the selected keyframe",
         [&] {
             editor.selectKeyframeAt(600);
             typeInto(studio.jointValue(5), QStringLiteral("12.5"));
             EXPECT_EQ(studio.jointSlider(5)->value(), 125);
         },
         [&] { return withMiddlePose(5, 125); }},
        {"drag a joint slider at the selected keyframe",
         [&] {
             editor.selectKeyframeAt(600);
             sliderChanges = dragSlider(studio.jointSlider(9));
         },
         [&] {
             EXPECT_GT(sliderChanges, 1) << "a drag through several values";
             return withMiddlePose(9, studio.jointSlider(9)->value());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.edit();
        const std::string expected = jsonText(c.expected());
        ASSERT_NE(expected, jsonText(base));
        EXPECT_EQ(editor.shownMotion(), expected);
        ASSERT_TRUE(undo()->isEnabled());

        undo()->trigger();
        EXPECT_EQ(editor.shownMotion(), jsonText(base));
        EXPECT_FALSE(undo()->isEnabled()) << "one step";
        redo()->trigger();
        EXPECT_EQ(editor.shownMotion(), expected);
        undo()->trigger();
    }
}

// While dragging, only the track shows the keyframe moving; the drop is the one step, at
// the time under the pointer on the 10 ms grid, and undo puts the keyframe back.
TEST_F(MainWindowKeyframeEditTest, ADraggedKeyframeLandsWhereDroppedAndUndoPutsItBack)
{
    const int mid = track()->height() / 2;
    // Beside the playhead's line, which stays at the old time.
    const int oldX = track()->timeToX(600) + 2;
    const int newX = track()->timeToX(853);
    ASSERT_FALSE(selectedFillAt(track()->grab().toImage(), track()->timeToX(850), mid));

    pressAndDrag(600, newX);
    const QImage preview = track()->grab().toImage();
    EXPECT_TRUE(selectedFillAt(preview, track()->timeToX(850), mid)) << "snapped on the track";
    EXPECT_FALSE(selectedFillAt(preview, oldX, mid));
    EXPECT_EQ(editor.shownMotion(), jsonText(base));
    EXPECT_FALSE(undo()->isEnabled());

    QTest::mouseRelease(track(), Qt::LeftButton, Qt::NoModifier, QPoint(newX, mid));
    EXPECT_EQ(edited().keyframes[1].timeMs, 850);
    EXPECT_EQ(editor.shownMotion(), jsonText(withMiddleAt(850)));
    EXPECT_EQ(studio.status(), QStringLiteral("Moved keyframe 1 to 850 ms"));
    // The keyframe stays selected and the playhead went with it.
    EXPECT_EQ(studio.timeline()->selectedKeyframeAtPlayhead(), 1);
    EXPECT_EQ(studio.player()->currentTimeMs(), 850);
    EXPECT_EQ(timeBox()->text(), seconds(0.85) + QStringLiteral(" s"));

    undo()->trigger();
    EXPECT_EQ(editor.shownMotion(), jsonText(base));
    EXPECT_FALSE(undo()->isEnabled());
}

TEST_F(MainWindowKeyframeEditTest, ADragNeverPassesANeighbourAndEscapeCancelsIt)
{
    const int mid = track()->height() / 2;
    dragKeyframe(600, track()->width() + 50);
    EXPECT_EQ(edited().keyframes[1].timeMs, 1190);
    undo()->trigger();
    dragKeyframe(600, -50);
    EXPECT_EQ(edited().keyframes[1].timeMs, 10);
    undo()->trigger();
    dragKeyframe(0, track()->timeToX(300));
    EXPECT_EQ(edited().keyframes[0].timeMs, 300) << "the first keyframe moves too";
    undo()->trigger();
    ASSERT_EQ(editor.shownMotion(), jsonText(base));
    ASSERT_FALSE(undo()->isEnabled());

    // A click on a diamond only selects it.
    editor.selectKeyframeAt(600);
    EXPECT_FALSE(undo()->isEnabled());

    pressAndDrag(600, track()->timeToX(900));
    ASSERT_TRUE(selectedFillAt(track()->grab().toImage(), track()->timeToX(900), mid));
    QTest::keyClick(track(), Qt::Key_Escape);
    const QImage dropped = track()->grab().toImage();
    EXPECT_FALSE(selectedFillAt(dropped, track()->timeToX(900), mid));
    EXPECT_TRUE(selectedFillAt(dropped, track()->timeToX(600) + 2, mid));
    QTest::mouseRelease(track(), Qt::LeftButton, Qt::NoModifier,
                        QPoint(track()->timeToX(900), mid));
    EXPECT_EQ(editor.shownMotion(), jsonText(base));
    EXPECT_FALSE(undo()->isEnabled());
}

// Today's pose edits at a selected keyframe under the playhead stay in it: a scrub away
// and back shows them. Each key step on a slider is a step of its own; without a selected
// keyframe under the playhead the sliders only pose, as before.
TEST_F(MainWindowKeyframeEditTest, SliderEditsAtTheSelectedKeyframeStayInIt)
{
    QSlider* slider = studio.jointSlider(9);
    editor.selectKeyframeAt(600);
    const int original = slider->value();
    ensureVisible(slider);
    slider->setFocus(Qt::TabFocusReason);
    QTest::keyClick(slider, Qt::Key_Up);
    QTest::keyClick(slider, Qt::Key_Up);
    EXPECT_EQ(editor.shownMotion(), jsonText(withMiddlePose(9, original + 2)));

    editor.scrubTo(300);
    EXPECT_NE(slider->value(), original + 2);
    editor.scrubTo(600);
    EXPECT_EQ(slider->value(), original + 2);

    undo()->trigger();
    EXPECT_EQ(editor.shownMotion(), jsonText(withMiddlePose(9, original + 1)));
    undo()->trigger();
    EXPECT_EQ(editor.shownMotion(), jsonText(base));
    EXPECT_FALSE(undo()->isEnabled());

    // Undo cleared the selection: the same slider now poses without editing.
    QTest::keyClick(slider, Qt::Key_Up);
    EXPECT_EQ(slider->value(), original + 1);
    EXPECT_EQ(editor.shownMotion(), jsonText(base));
    EXPECT_FALSE(undo()->isEnabled());
}

// A typed angle outside the joint's range, or no number at all, is refused with the
// reason; the box shows the joint's angle again and nothing changes.
TEST_F(MainWindowKeyframeEditTest, TypedAnglesOutsideTheJointOrNotNumbersAreRefused)
{
    editor.selectKeyframeAt(600);
    JointValueBox* box = studio.jointValue(5);
    QSlider* slider = studio.jointSlider(5);
    const QString shown = box->text();
    const QString lowest = box->textOf(slider->minimum() / 10.0);
    const QString highest = box->textOf(slider->maximum() / 10.0);
    const struct
    {
        QString typed;
        QString reason;
    } cases[] = {
        {box->textOf((slider->maximum() + 1) / 10.0),
         QStringLiteral("This joint turns from %1 to %2.").arg(lowest, highest)},
        {box->textOf((slider->minimum() - 1) / 10.0),
         QStringLiteral("This joint turns from %1 to %2.").arg(lowest, highest)},
        {QStringLiteral("twelve"), QStringLiteral("\"twelve\" is not an angle in degrees.")},
        {QStringLiteral("nan"), QStringLiteral("\"nan\" is not an angle in degrees.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        typeInto(box, c.typed);
        EXPECT_EQ(studio.status(), c.reason);
        EXPECT_EQ(box->text(), shown);
        EXPECT_EQ(editor.shownMotion(), jsonText(base));
        EXPECT_FALSE(undo()->isEnabled());
    }
    // The extremes themselves are taken.
    typeInto(box, highest);
    EXPECT_EQ(slider->value(), slider->maximum());
    EXPECT_EQ(box->text(), highest);
}

// Space, Home, Left/Right, K and Delete do what they say wherever the focus is, unless it
// is in a box that takes the key as typing.
TEST_F(MainWindowKeyframeEditTest, EditorKeysDriveTheTimeline)
{
    editor.selectKeyframeAt(600);
    ASSERT_TRUE(track()->hasFocus());
    key(Qt::Key_Right);
    EXPECT_EQ(studio.timeline()->currentTime(), 620);
    EXPECT_EQ(studio.player()->currentTimeMs(), 620);
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    EXPECT_EQ(studio.timeline()->currentTime(), 580);
    key(Qt::Key_Home);
    EXPECT_EQ(studio.timeline()->currentTime(), 0);
    EXPECT_EQ(studio.player()->currentTimeMs(), 0);
    key(Qt::Key_Left);
    EXPECT_EQ(studio.timeline()->currentTime(), 0) << "not before the start";

    for (int i = 0; i < 5; ++i)
        key(Qt::Key_Right);
    key(Qt::Key_K);
    ASSERT_EQ(edited().keyframes.size(), 4u);
    EXPECT_EQ(edited().keyframes[1].timeMs, 100);
    editor.selectKeyframeAt(100);
    key(Qt::Key_Delete);
    EXPECT_EQ(editor.shownMotion(), jsonText(base));

    key(Qt::Key_Space);
    EXPECT_TRUE(studio.player()->isPlaying());
    EXPECT_NE(studio.button(QStringLiteral("⏸ Pause")), nullptr);
    key(Qt::Key_Space);
    EXPECT_FALSE(studio.player()->isPlaying());
    EXPECT_NE(studio.button(QStringLiteral("▶ Play")), nullptr);
}

TEST_F(MainWindowKeyframeEditTest, KeysTypedIntoABoxStayInIt)
{
    editor.selectKeyframeAt(600);
    const int playhead = studio.timeline()->currentTime();
    const auto expectNothingHappened = [&] {
        EXPECT_FALSE(studio.player()->isPlaying());
        EXPECT_EQ(studio.timeline()->currentTime(), playhead);
        EXPECT_EQ(editor.shownMotion(), jsonText(base));
        EXPECT_FALSE(undo()->isEnabled());
    };

    JointValueBox* box = studio.jointValue(5);
    ensureVisible(box);
    QTest::mouseClick(box, Qt::LeftButton);
    ASSERT_TRUE(box->hasFocus());
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, QStringLiteral("1 k"));
    EXPECT_EQ(box->text(), QStringLiteral("1 k"));
    QTest::keyClick(box, Qt::Key_Home);
    QTest::keyClick(box, Qt::Key_Right);
    QTest::keyClick(box, Qt::Key_Delete);
    EXPECT_EQ(box->text(), QStringLiteral("1k"));
    QTest::keyClick(box, Qt::Key_Left);
    QTest::keyClick(box, Qt::Key_Delete);
    EXPECT_EQ(box->text(), QStringLiteral("k"));
    expectNothingHappened();
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_EQ(box->text(), box->textOf(studio.jointSlider(5)->value() / 10.0));

    // The keyframe time box: Delete and Home edit its text.
    QTest::mouseClick(timeBox(), Qt::LeftButton);
    ASSERT_TRUE(timeBox()->hasFocus());
    QTest::keyClick(timeBox(), Qt::Key_Home);
    QTest::keyClick(timeBox(), Qt::Key_Delete);
    EXPECT_EQ(timeBox()->text(), seconds(0.6).mid(1) + QStringLiteral(" s"));
    QTest::keyClick(timeBox(), Qt::Key_Space);
    QTest::keyClick(timeBox(), Qt::Key_K);
    expectNothingHappened();
}

// Several keyframes picked with Ctrl-click move by one drag and go by one Delete, each
// one step that undo takes back exactly.
TEST_F(MainWindowKeyframeEditTest, SeveralSelectedKeyframesMoveAndGoAsOneStep)
{
    TimelineTrackWidget* t = track();
    const int mid = t->height() / 2;
    const auto selectTwo = [&](int firstMs, int secondMs) {
        QTest::mouseClick(t, Qt::LeftButton, Qt::NoModifier, QPoint(t->timeToX(firstMs), mid));
        QTest::mouseClick(t, Qt::LeftButton, Qt::ControlModifier,
                          QPoint(t->timeToX(secondMs), mid));
        ASSERT_EQ(studio.timeline()->selectedKeyframes().size(), 2u);
    };
    MotionSequence moved = base;
    moved.keyframes[0].timeMs = 300;
    moved.keyframes[1].timeMs = 900;
    MotionSequence thinned = base;
    thinned.keyframes.erase(thinned.keyframes.begin() + 2);
    thinned.keyframes.erase(thinned.keyframes.begin());
    const struct
    {
        const char* what;
        std::function<void()> edit;
        const MotionSequence& expected;
    } cases[] = {
        {"drag the first two 300 ms later",
         [&] {
             selectTwo(0, 600);
             dragKeyframe(600, t->timeToX(900));
         },
         moved},
        {"delete the first and the last",
         [&] {
             selectTwo(0, 1200);
             for (QAbstractButton* b : studio.timeline()->findChildren<QAbstractButton*>())
                 if (b->text() == QStringLiteral("- Delete Keyframe"))
                     QTest::mouseClick(b, Qt::LeftButton);
         },
         thinned},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.edit();
        EXPECT_EQ(editor.shownMotion(), jsonText(c.expected));
        undo()->trigger();
        EXPECT_EQ(editor.shownMotion(), jsonText(base));
        EXPECT_FALSE(undo()->isEnabled()) << "one step";
        redo()->trigger();
        EXPECT_EQ(editor.shownMotion(), jsonText(c.expected));
        undo()->trigger();
    }
}

} // namespace

// The last keyframe of a loop stands where the loop comes round: selecting it still shows its
// own pose, and Update keeps that pose.
TEST_F(MainWindowKeyframeEditTest, TheLastKeyframeShowsItsOwnPoseWhetherOrNotTheMotionLoops)
{
    const MotionSequence::Keyframe& last = base.keyframes.back();
    ASSERT_EQ(last.timeMs, base.durationMs);
    ASSERT_NE(last.angles[3], base.keyframes.front().angles[3]);
    for (const bool loop : {true, false}) {
        SCOPED_TRACE(loop);
        QCheckBox* loopBox = studio.timelineCheck(QStringLiteral("🔁 Loop"));
        if (loopBox->isChecked() != loop)
            QTest::mouseClick(loopBox, Qt::LeftButton);
        ASSERT_EQ(edited().loop, loop);
        editor.selectKeyframeAt(last.timeMs);
        ASSERT_EQ(studio.timeline()->selectedKeyframe(), 2);
        EXPECT_EQ(studio.jointSlider(3)->value(), std::lround(last.angles[3] * kRadToDeg * 10));
        studio.click(QStringLiteral("⟳ Update Keyframe"));
        EXPECT_NEAR(edited().keyframes[2].angles[3], last.angles[3], 0.5 * kDegToRad);
        EXPECT_NEAR(edited().keyframes[2].angles[9], last.angles[9], 0.5 * kDegToRad);
    }
}

// Once the playhead leaves the selected keyframe, nothing looks selected and nothing is:
// Paste goes to the sliders, not to a keyframe off screen.
TEST_F(MainWindowKeyframeEditTest, MovingThePlayheadOffTheSelectedKeyframeDeselectsIt)
{
    editor.selectKeyframeAt(0);
    editor.press(Qt::CTRL | Qt::Key_C);
    const std::string before = editor.shownMotion();
    const struct
    {
        const char* name;
        std::function<void()> movePlayhead;
    } cases[] = {
        {"scrub", [&] { editor.scrubTo(900); }},
        {"click on the track",
         [&] {
             QTest::mouseClick(track(), Qt::LeftButton, Qt::NoModifier,
                               QPoint(track()->timeToX(900), track()->height() / 2));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor.selectKeyframeAt(600);
        ASSERT_EQ(studio.timeline()->selectedKeyframe(), 1);
        ASSERT_TRUE(timeBox()->isEnabled());
        c.movePlayhead();
        ASSERT_NE(studio.timeline()->currentTime(), 600);
        EXPECT_EQ(studio.timeline()->selectedKeyframe(), -1);
        EXPECT_TRUE(studio.timeline()->selectedKeyframes().empty());
        EXPECT_FALSE(timeBox()->isEnabled());
        EXPECT_EQ(timeBox()->text(), QStringLiteral("–"));
        EXPECT_FALSE(studio.button(QStringLiteral("⟳ Update Keyframe"))->isEnabled());
        editor.press(Qt::CTRL | Qt::Key_V);
        EXPECT_EQ(editor.shownMotion(), before);
        EXPECT_EQ(studio.jointSlider(3)->value(), 0) << "the pasted pose is the first keyframe's";
    }
}

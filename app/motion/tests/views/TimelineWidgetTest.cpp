/*
 * Exercises the timeline track, the TimelineWidget around it, the ruler, the shortcut focus rules
 * and the check-motion report through painted pixels, synthetic mouse, key and wheel events, and
 * signal spies. TrackTest shows a bare 416 by 36 track, so cases can state pixels through x(t) = 8
 * + trunc(t / duration * 400). TimelineTest shows a full 1200 by 120 timeline and finds its
 * children by type or text. Programmatic setters are checked to clamp silently, user actions to
 * emit the expected signals, and zoom, scroll and 10 ms snapping against arithmetic done here.
 */
#include "views/TimelineWidget.h"
#include "views/FeasibilityReportDialog.h"
#include "views/TimelineRulerWidget.h"
#include "views/TimelineShortcuts.h"
#include "views/TimelineTrackWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTableWidget>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Keyframes differ only in time and keep the order given, so duplicate and out-of-order times
// reach the widget as written.
std::vector<MotionSequence::Keyframe> keyframesAt(std::initializer_list<int> times)
{
    std::vector<MotionSequence::Keyframe> list;
    for (int t : times) {
        MotionSequence::Keyframe k;
        k.timeMs = t;
        list.push_back(k);
    }
    return list;
}

// Track of 416 pixels: 400 usable pixels between the 8-pixel margins.
constexpr int kTrackWidth = 416;
// 36 is also the track's maximum height; the y of 18 used for clicks is its middle row.
constexpr int kTrackHeight = 36;

// Cases in a loop share one shown track, so each case sets the duration and keyframes itself
// before acting.
class TrackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fixed size keeps the usable width at 400 pixels, which the pixel arithmetic in the
        // cases depends on.
        track.setFixedSize(kTrackWidth, kTrackHeight);
        track.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&track));
    }

    TimelineTrackWidget track;
};

TEST(TrackDefaults, AsConstructed)
{
    TimelineTrackWidget fresh;
    EXPECT_EQ(fresh.duration(), 1000);
    EXPECT_EQ(fresh.playhead(), 0);
    EXPECT_EQ(fresh.selectedKeyframe(), -1);
    EXPECT_EQ(fresh.minimumHeight(), 28);
    EXPECT_EQ(fresh.maximumHeight(), 36);
    EXPECT_EQ(fresh.cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(TrackTest, ClicksSelectWithinTwelvePixelsOrScrub)
{
    // A click within 11 px of a diamond selects it; otherwise trackClicked carries the time under
    // the pointer: 220 is 212 px of 400 on 1000 ms, 530 ms, and 196 gives 470 ms. Clicks past
    // either end clamp to 0 and the duration, and 108 on a 2000 ms track gives 100 / 400 * 2000 =
    // 500.
    const struct
    {
        const char* what;
        int duration;
        std::vector<MotionSequence::Keyframe> keyframes;
        int clickX;
        int expectedIndex; // -1: scrub
        int expectedTime;  // keyframe time, or the scrub time
    } cases[] = {
        // x(t) = 8 + trunc(t / 1000 * 400): 0 -> 8, 500 -> 208, 1000 -> 408
        {"exact hit", 1000, keyframesAt({0, 500, 1000}), 208, 1, 500},
        {"11 px away still hits", 1000, keyframesAt({0, 500, 1000}), 219, 1, 500},
        {"12 px away scrubs", 1000, keyframesAt({0, 500, 1000}), 220, -1, 530},
        {"12 px left scrubs", 1000, keyframesAt({0, 500, 1000}), 196, -1, 470},
        {"same pixel picks the earlier", 1000, keyframesAt({100, 500, 500}), 210, 1, 500},
        {"same pixel, different times", 1000, keyframesAt({501, 500}), 208, 0, 501},
        // 520 -> 216: a click at 213 is 5 from 208 and 3 from 216
        {"nearest wins", 1000, keyframesAt({500, 520}), 213, 1, 520},
        {"left of the start", 1000, keyframesAt({500}), 1, -1, 0},
        {"right of the end", 1000, keyframesAt({500}), 415, -1, 1000},
        {"no keyframes", 2000, {}, 108, -1, 500},
    };
    // Keyframes at 500 and 501 both truncate to pixel 208, and index 0 wins, so ties go to the
    // lower index, not the earlier time.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        track.setDuration(c.duration);
        track.setKeyframes(c.keyframes);
        // A stale selection of 2, which some cases do not even have, shows that a scrub resets it
        // to -1 and a hit replaces it.
        track.setSelectedKeyframe(2);
        QSignalSpy keyframeSpy(&track, &TimelineTrackWidget::keyframeClicked);
        QSignalSpy trackSpy(&track, &TimelineTrackWidget::trackClicked);
        QTest::mouseClick(&track, Qt::LeftButton, Qt::NoModifier, QPoint(c.clickX, 18));
        EXPECT_EQ(track.selectedKeyframe(), c.expectedIndex);
        if (c.expectedIndex >= 0) {
            ASSERT_EQ(keyframeSpy.count(), 1);
            EXPECT_EQ(trackSpy.count(), 0);
            EXPECT_EQ(keyframeSpy[0][0].toInt(), c.expectedIndex);
            EXPECT_EQ(keyframeSpy[0][1].toInt(), c.expectedTime);
        } else {
            EXPECT_EQ(keyframeSpy.count(), 0);
            ASSERT_EQ(trackSpy.count(), 1);
            EXPECT_EQ(trackSpy[0][0].toInt(), c.expectedTime);
        }
    }
}

TEST_F(TrackTest, DurationNeverBelowTen)
{
    // Durations under 10, negative ones included, are raised to 10.
    track.setDuration(5);
    EXPECT_EQ(track.duration(), 10);
    track.setDuration(-100);
    EXPECT_EQ(track.duration(), 10);
}

// Column x and the one to its left are both checked, so a tick landing one pixel left of timeToX
// still counts; only red and blue are compared, and a summed difference over 8 counts as a mark.
bool columnMarked(const QImage& img, int x, int y, QRgb background)
{
    for (int cx = x - 1; cx <= x; ++cx) {
        const QRgb c = img.pixel(cx, y);
        if (std::abs(qRed(c) - qRed(background)) + std::abs(qBlue(c) - qBlue(background)) > 8)
            return true;
    }
    return false;
}

// Tick marks as painted: every multiple of the interval is marked at the bottom edge and
// the half-way points between them are not.
TEST_F(TrackTest, TickIntervalFollowsDuration)
{
    // Durations under 1500 tick every 200 ms, up to 5000 every 500, up to 10000 every 1000 and up
    // to 30000 every 2000; the neighbouring pairs pin each boundary.
    const struct
    {
        int duration;
        int interval;
    } cases[] = {
        {1000, 200},  {1499, 200},   {1500, 500},   {5000, 500},
        {5001, 1000}, {10000, 1000}, {10001, 2000}, {30000, 2000},
    };
    const QRgb background = qRgb(22, 22, 26);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration);
        track.setKeyframes({});
        track.setDuration(c.duration);
        track.setPlayhead(0);
        const QImage img = track.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int bottom = img.height() - 2;
        // With no keyframes and the playhead at 0, the middle of row 10 must be bare, so a mark
        // found at row 10 below can only come from a tick.
        EXPECT_EQ(img.pixel(img.width() / 2, 10), background);
        int ticks = 0;
        for (int t = c.interval; t < c.duration; t += c.interval) {
            const int x = track.timeToX(t);
            EXPECT_TRUE(columnMarked(img, x, bottom, background)) << "tick " << t;
            // Ticks must stay short of row 10, near the top of the track.
            EXPECT_FALSE(columnMarked(img, x, 10, background)) << "tick too tall " << t;
            ++ticks;
        }
        // Half-interval points must be bare at the bottom, which a finer interval than expected
        // would fail.
        for (int t = c.interval / 2; t < c.duration; t += c.interval) {
            const int x = track.timeToX(t);
            EXPECT_FALSE(columnMarked(img, x, bottom, background)) << "between ticks " << t;
        }
        // At least one tick per case, so a case whose loop never ran cannot pass; 1000 ms with 200
        // ms ticks has four, at 200 to 800.
        EXPECT_GE(ticks, 1);
    }
}

// A file may say 2,000,000,000 ms: a repaint draws a bounded number of ticks, and times
// far beyond the duration land off the track instead of overflowing.
TEST_F(TrackTest, LongDurationsDrawABoundedNumberOfTicks)
{
    for (const int duration : {30000, 400000, 400001, 2000000000, INT_MAX}) {
        SCOPED_TRACE(duration);
        // Even at INT_MAX the interval keeps duration / interval within kMaxTicks and is a
        // multiple of 2000; the qint64 result avoids overflow in the division.
        const qint64 interval = TimelineTrackWidget::tickIntervalMs(duration);
        EXPECT_LE(duration / interval, TimelineTrackWidget::kMaxTicks);
        EXPECT_EQ(interval % 2000, 0);
    }
    track.setDuration(INT_MAX);
    // Keyframes at INT_MIN and INT_MAX and a playhead at INT_MAX must paint without the
    // time-to-pixel mapping overflowing.
    track.setKeyframes(keyframesAt({INT_MIN, 0, INT_MAX}));
    track.setPlayhead(INT_MAX);
    const QImage img = track.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // At duration INT_MAX the end maps to 416 - 8 = 408, the right margin.
    EXPECT_EQ(track.timeToX(INT_MAX), kTrackWidth - 8);
    // The playhead there is painted with strong red at row 24, inside the track.
    EXPECT_GT(qRed(img.pixel(kTrackWidth - 8, kTrackHeight - 12)), 150);

    track.setDuration(10);
    // With a 10 ms duration, INT_MAX maps beyond the right edge and INT_MIN beyond the left,
    // keeping their order instead of wrapping.
    EXPECT_GT(track.timeToX(INT_MAX), kTrackWidth);
    EXPECT_LT(track.timeToX(INT_MIN), 0);
}

TEST_F(TrackTest, SelectedKeyframePaintedInGreen)
{
    track.setDuration(1000);
    track.setKeyframes(keyframesAt({250, 750}));
    track.setSelectedKeyframe(1);
    track.setPlayhead(0);
    const QImage img = track.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int mid = kTrackHeight / 2;
    // The unselected diamond at 250 and the selected one at 750 are sampled at the middle row and
    // must have two distinct fixed colours.
    EXPECT_EQ(img.pixel(track.timeToX(250), mid), qRgb(0, 173, 181));
    EXPECT_EQ(img.pixel(track.timeToX(750), mid), qRgb(0, 255, 136));
    // Row kTrackHeight - 12 = 24 at time 0 samples the playhead, which is mostly red.
    const QRgb playhead = img.pixel(track.timeToX(0), kTrackHeight - 12);
    EXPECT_GT(qRed(playhead), 150);
    EXPECT_LT(qGreen(playhead), 120);
}

// Each test gets a newly built timeline; SetUp fails the test if the track, slider, spin box or
// time label is missing.
class TimelineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        timeline.resize(1200, 120);
        timeline.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&timeline));
        track = timeline.findChild<TimelineTrackWidget*>();
        slider = timeline.findChild<QSlider*>();
        spin = timeline.findChild<QDoubleSpinBox*>();
        // Buttons are indexed by their visible text, so a changed text makes button() return null
        // and the ASSERTs fail.
        for (QPushButton* b : timeline.findChildren<QPushButton*>())
            buttons[b->text()] = b;
        // The time label is the QLabel whose text has a '/', as in "00:00.000 / 00:01.600"; if
        // several matched, the last one found would be kept.
        for (QLabel* l : timeline.findChildren<QLabel*>())
            if (l->text().contains(QLatin1Char('/')))
                timeLabel = l;
        ASSERT_TRUE(track && slider && spin && timeLabel);
    }

    QPushButton* button(const char* text) { return buttons.value(QString::fromUtf8(text)); }
    // Exact text match; null when no box has the text.
    QCheckBox* check(const char* text)
    {
        for (QCheckBox* c : timeline.findChildren<QCheckBox*>())
            if (c->text() == QString::fromUtf8(text))
                return c;
        return nullptr;
    }

    TimelineWidget timeline;
    TimelineTrackWidget* track = nullptr;
    QSlider* slider = nullptr;
    QDoubleSpinBox* spin = nullptr;
    QLabel* timeLabel = nullptr;
    QMap<QString, QPushButton*> buttons;
};

TEST_F(TimelineTest, InitialControls)
{
    // The default duration is 1600 ms, shown as minutes, seconds and milliseconds.
    EXPECT_EQ(timeLabel->text(), QStringLiteral("00:00.000 / 00:01.600"));
    ASSERT_TRUE(button("▶ Play") && button("⏹ Stop") && button("+ Add Keyframe"));
    ASSERT_TRUE(button("- Delete Keyframe"));
    EXPECT_FALSE(button("- Delete Keyframe")->isEnabled());
    EXPECT_EQ(button("▶ Play")->width(), 80);
    EXPECT_EQ(button("⏹ Stop")->width(), 75);
    ASSERT_TRUE(check("🔁 Loop") && check("⚡ Sync to Robot"));
    EXPECT_TRUE(timeline.isLoop());
    EXPECT_FALSE(timeline.isSyncToRobot());
    EXPECT_DOUBLE_EQ(spin->value(), 1.6);
    // Any duration a motion can hold is shown; typing takes 0.1 s at least.
    EXPECT_DOUBLE_EQ(spin->minimum(), 0.01);
    EXPECT_DOUBLE_EQ(spin->maximum(), INT_MAX / 1000.0);
    EXPECT_EQ(spin->suffix(), QStringLiteral(" s"));
    EXPECT_EQ(slider->maximum(), 1600);
    EXPECT_EQ(track->duration(), 1600);
}

TEST_F(TimelineTest, TimeLabelFormat)
{
    const struct
    {
        // 3665250 ms is 61 min 5.250 s, shown as 61:05.250, so minutes are not folded into hours;
        // 59999 ms fills every field just short of a minute.
        int time, duration;
        const char* expected;
    } cases[] = {
        {0, 1600, "00:00.000 / 00:01.600"},
        {3665250, 3665250, "61:05.250 / 61:05.250"},
        {61005, 120000, "01:01.005 / 02:00.000"},
        {59999, 60000, "00:59.999 / 01:00.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        QSignalSpy timeSpy(&timeline, &TimelineWidget::timeChanged);
        QSignalSpy durationSpy(&timeline, &TimelineWidget::durationChanged);
        timeline.setDuration(c.duration);
        timeline.setTime(c.time);
        EXPECT_EQ(timeLabel->text(), QString::fromUtf8(c.expected));
        // setDuration and setTime are programmatic and emit neither timeChanged nor
        // durationChanged.
        EXPECT_EQ(timeSpy.count(), 0);
        EXPECT_EQ(durationSpy.count(), 0);
    }
}

TEST_F(TimelineTest, SettersClampWithoutEmitting)
{
    QSignalSpy timeSpy(&timeline, &TimelineWidget::timeChanged);
    QSignalSpy durationSpy(&timeline, &TimelineWidget::durationChanged);
    // 5 ms rises to the 10 ms floor everywhere: timeline, track, slider maximum and the spin box,
    // which shows 0.01.
    timeline.setDuration(5);
    EXPECT_EQ(timeline.duration(), 10);
    EXPECT_EQ(track->duration(), 10);
    EXPECT_EQ(slider->maximum(), 10);
    EXPECT_DOUBLE_EQ(spin->value(), 0.01); // the box shows the real duration

    timeline.setDuration(2000);
    // Times clamp into 0..duration: 5000 becomes 2000 and -3 becomes 0.
    timeline.setTime(5000);
    EXPECT_EQ(timeline.currentTime(), 2000);
    EXPECT_EQ(slider->value(), 2000);
    EXPECT_EQ(track->playhead(), 2000);
    timeline.setTime(-3);
    EXPECT_EQ(timeline.currentTime(), 0);
    EXPECT_EQ(timeSpy.count(), 0);
    EXPECT_EQ(durationSpy.count(), 0);
}

TEST_F(TimelineTest, PlayStopCycle)
{
    QSignalSpy playSpy(&timeline, &TimelineWidget::playToggled);
    QPushButton* play = button("▶ Play");
    // A click toggles playing and emits true; the button then reads Pause with an orange style
    // sheet.
    QTest::mouseClick(play, Qt::LeftButton);
    ASSERT_EQ(playSpy.count(), 1);
    EXPECT_TRUE(playSpy[0][0].toBool());
    EXPECT_EQ(play->text(), QStringLiteral("⏸ Pause"));
    EXPECT_TRUE(play->styleSheet().contains(QStringLiteral("#ffaa00")));

    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_FALSE(playSpy[1][0].toBool());
    EXPECT_EQ(play->text(), QStringLiteral("▶ Play"));

    // setPlaying is programmatic and adds no playToggled, so the count stays at 2.
    timeline.setPlaying(true);
    timeline.setTime(900);
    EXPECT_EQ(playSpy.count(), 2);

    std::vector<QString> order;
    // The two lambdas record emission order; stopClicked must come before the reset to time 0.
    QObject::connect(&timeline, &TimelineWidget::stopClicked, [&] { order.push_back("stop"); });
    QObject::connect(&timeline, &TimelineWidget::timeChanged,
                     [&](int t) { order.push_back(QStringLiteral("time %1").arg(t)); });
    QTest::mouseClick(button("⏹ Stop"), Qt::LeftButton);
    EXPECT_EQ(order, (std::vector<QString>{"stop", "time 0"}));
    EXPECT_FALSE(timeline.isPlaying());
    EXPECT_EQ(play->text(), QStringLiteral("▶ Play"));
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(track->playhead(), 0);
    EXPECT_EQ(timeLabel->text(), QStringLiteral("00:00.000 / 00:01.600"));
}

TEST_F(TimelineTest, SliderScrubbingReportsTime)
{
    QSignalSpy timeSpy(&timeline, &TimelineWidget::timeChanged);
    slider->setFocus();
    // End takes the slider to its maximum, 1600, and this user move emits timeChanged once and
    // updates the track and label.
    QTest::keyClick(slider, Qt::Key_End);
    ASSERT_EQ(timeSpy.count(), 1);
    EXPECT_EQ(timeSpy[0][0].toInt(), 1600);
    EXPECT_EQ(track->playhead(), 1600);
    EXPECT_EQ(timeLabel->text(), QStringLiteral("00:01.600 / 00:01.600"));
    QTest::keyClick(slider, Qt::Key_Left);
    // Left steps back by the slider's singleStep, whatever that is set to.
    EXPECT_EQ(timeSpy.last()[0].toInt(), 1600 - slider->singleStep());
    EXPECT_EQ(timeline.currentTime(), 1600 - slider->singleStep());
}

TEST_F(TimelineTest, TrackClicksSelectAndScrub)
{
    timeline.setDuration(2000);
    timeline.setKeyframes(keyframesAt({0, 1000, 2000}));
    // u is the usable width between the two 8 px margins, and xOf repeats the track's mapping for
    // 2000 ms.
    const int u = track->width() - 16;
    const auto xOf = [&](int t) { return 8 + int(double(t) / 2000 * u); };

    QSignalSpy selectSpy(&timeline, &TimelineWidget::keyframeSelected);
    QSignalSpy timeSpy(&timeline, &TimelineWidget::timeChanged);
    // 5 px right of the diamond at 1000 is within reach, so index 1 is selected, the time jumps to
    // 1000 and Delete becomes enabled.
    QTest::mouseClick(track, Qt::LeftButton, Qt::NoModifier, QPoint(xOf(1000) + 5, 18));
    ASSERT_EQ(selectSpy.count(), 1);
    EXPECT_EQ(selectSpy[0][0].toInt(), 1);
    ASSERT_EQ(timeSpy.count(), 1);
    EXPECT_EQ(timeSpy[0][0].toInt(), 1000);
    EXPECT_EQ(timeline.selectedKeyframe(), 1);
    EXPECT_TRUE(button("- Delete Keyframe")->isEnabled());
    EXPECT_EQ(slider->value(), 1000);

    // A scrub far from every diamond clears the selection on the track.
    const int scrubX = xOf(1500);
    QTest::mouseClick(track, Qt::LeftButton, Qt::NoModifier, QPoint(scrubX, 18));
    EXPECT_EQ(selectSpy.count(), 1);
    ASSERT_EQ(timeSpy.count(), 2);
    // The expected time inverts xOf for the clicked pixel.
    const int expected = int(2000.0 * (scrubX - 8) / u);
    EXPECT_EQ(timeSpy[1][0].toInt(), expected);
    EXPECT_EQ(timeline.currentTime(), expected);
    EXPECT_EQ(track->selectedKeyframe(), -1);
}

TEST_F(TimelineTest, DeleteRequestsSelectedThenClears)
{
    timeline.setKeyframes(keyframesAt({0, 800, 1600}));
    QSignalSpy deleteSpy(&timeline, &TimelineWidget::deleteKeyframeRequested);
    // With nothing selected, the delete slot emits nothing.
    timeline.onDeleteKeyframeBtnClicked();
    EXPECT_EQ(deleteSpy.count(), 0);

    // Calling the track click slot directly selects index 2 as a user click would.
    timeline.onTrackKeyframeClicked(2, 1600);
    QPushButton* del = button("- Delete Keyframe");
    ASSERT_TRUE(del->isEnabled());
    QTest::mouseClick(del, Qt::LeftButton);
    ASSERT_EQ(deleteSpy.count(), 1);
    EXPECT_EQ(deleteSpy[0][0].toInt(), 2);
    EXPECT_FALSE(del->isEnabled());
    EXPECT_EQ(timeline.selectedKeyframe(), -1);
    EXPECT_EQ(track->selectedKeyframe(), -1);

    // After a delete there is no selection, so a second call asks for nothing.
    timeline.onDeleteKeyframeBtnClicked();
    EXPECT_EQ(deleteSpy.count(), 1);

    timeline.onTrackKeyframeClicked(1, 800);
    // Replacing the keyframes clears the selection and disables Delete, even though index 1 still
    // exists in the new list.
    timeline.setKeyframes(keyframesAt({0, 1600}));
    EXPECT_EQ(timeline.selectedKeyframe(), -1);
    EXPECT_FALSE(del->isEnabled());
}

TEST_F(TimelineTest, AddKeyframeAtCurrentTime)
{
    QSignalSpy addSpy(&timeline, &TimelineWidget::addKeyframeRequested);
    // The keyframe is asked for at the current time, here 1234 ms.
    timeline.setTime(1234);
    QTest::mouseClick(button("+ Add Keyframe"), Qt::LeftButton);
    ASSERT_EQ(addSpy.count(), 1);
    EXPECT_EQ(addSpy[0][0].toInt(), 1234);
}

TEST_F(TimelineTest, SwitchesEmitOnChangeOnly)
{
    QSignalSpy loopSpy(&timeline, &TimelineWidget::loopToggled);
    QSignalSpy syncSpy(&timeline, &TimelineWidget::syncToRobotToggled);
    // Loop starts on, so setLoop(true) changes nothing and emits nothing, while setLoop(false)
    // emits once with false; unlike setTime and setDuration, these setters emit on a real change.
    timeline.setLoop(true);
    EXPECT_EQ(loopSpy.count(), 0);
    timeline.setLoop(false);
    ASSERT_EQ(loopSpy.count(), 1);
    EXPECT_FALSE(loopSpy[0][0].toBool());
    QTest::mouseClick(check("⚡ Sync to Robot"), Qt::LeftButton);
    ASSERT_EQ(syncSpy.count(), 1);
    EXPECT_TRUE(syncSpy[0][0].toBool());
    EXPECT_TRUE(timeline.isSyncToRobot());
    // setSyncToRobot emits as well, making two in all.
    timeline.setSyncToRobot(false);
    EXPECT_EQ(syncSpy.count(), 2);
}

TEST_F(TimelineTest, DurationBoxTyping)
{
    const struct
    {
        const char* typed;
        int expectedDuration;
        bool emits; // false: whatever the box reports on the way, it ends where it was
    } cases[] = {
        {"2.5", 2500, true},
        {"60", 60000, true},
        // Below the box minimum: the box keeps its previous value.
        {"0.05", 60000, false},
        {"0.3", 300, true},
    };
    // The time of 200 must survive every case, including the 300 ms duration, which still lies
    // above it.
    timeline.setTime(200);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        QSignalSpy durationSpy(&timeline, &TimelineWidget::durationChanged);
        // Typing goes into the spin box's inner line edit, and Enter commits it.
        QLineEdit* edit = spin->findChild<QLineEdit*>();
        spin->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(c.typed));
        QTest::keyClick(edit, Qt::Key_Enter);
        EXPECT_EQ(timeline.duration(), c.expectedDuration);
        // Whatever happens, the box never ends below 0.1 s, and every emitted duration is at least
        // 100 ms.
        EXPECT_GE(spin->value(), 0.1);
        EXPECT_EQ(slider->maximum(), c.expectedDuration);
        EXPECT_EQ(track->duration(), c.expectedDuration);
        for (const QList<QVariant>& emitted : durationSpy)
            EXPECT_GE(emitted[0].toInt(), 100);
        if (c.emits) {
            ASSERT_GE(durationSpy.count(), 1);
            EXPECT_EQ(durationSpy.last()[0].toInt(), c.expectedDuration);
        }
        EXPECT_EQ(timeline.currentTime(), 200);
    }
}

// Typed durations are taken whole or rejected with a reason; nothing is read out of them
// in part ("abc-5" is not 5 s) and no digit is refused unseen ("99999" is not 9 s).
TEST_F(TimelineTest, DurationBoxTakesWhatItCanHonourAndSaysWhyOtherwise)
{
    // Cases run in order on one timeline, so a rejected entry leaves the 250 ms set by "0.25".
    // "9999999" s would be 9,999,999,000 ms, past INT_MAX, while "2147483.647" is exactly INT_MAX.
    const struct
    {
        const char* typed;
        int expectedDuration;
        const char* reason; // nullptr: taken
    } cases[] = {
        {"99999", 99999000, nullptr},
        {"0.25", 250, nullptr},
        {"abc-5", 250, "is not a duration in seconds"},
        {"-5", 250, "at least 0.1 s"},
        {"0.05", 250, "at least 0.1 s"},
        {"9999999", 250, "at most 2147483.647 s"},
        {"2147483.647", INT_MAX, nullptr},
    };
    QLineEdit* edit = spin->findChild<QLineEdit*>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        QSignalSpy durationSpy(&timeline, &TimelineWidget::durationChanged);
        QSignalSpy rejectedSpy(&timeline, &TimelineWidget::durationInputRejected);
        spin->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(c.typed));
        // Every typed character must show in the edit before Enter, so keys dropped by input
        // checking would fail here.
        EXPECT_TRUE(edit->text().startsWith(QString::fromLatin1(c.typed)))
            << "keystrokes refused unseen: " << edit->text().toStdString();
        QTest::keyClick(edit, Qt::Key_Enter);
        EXPECT_EQ(timeline.duration(), c.expectedDuration);
        EXPECT_EQ(track->duration(), c.expectedDuration);
        if (c.reason) {
            EXPECT_EQ(durationSpy.count(), 0);
            // A rejection emits durationInputRejected once with its reason, and no
            // durationChanged.
            ASSERT_EQ(rejectedSpy.count(), 1);
            EXPECT_TRUE(rejectedSpy[0][0].toString().contains(QLatin1String(c.reason)))
                << rejectedSpy[0][0].toString().toStdString();
        } else {
            ASSERT_EQ(durationSpy.count(), 1);
            EXPECT_EQ(durationSpy[0][0].toInt(), c.expectedDuration);
            EXPECT_EQ(rejectedSpy.count(), 0);
        }
    }
}

// A file's duration is shown as it is, whole, however long.
TEST_F(TimelineTest, DurationBoxShowsTheRealDuration)
{
    // The box keeps at least one decimal and otherwise drops trailing zeros: 1.6, 0.25, 0.01,
    // 2000000.0 and 2147483.647.
    const struct
    {
        int durationMs;
        const char* shown;
    } cases[] = {{1600, "1.6 s"},
                 {250, "0.25 s"},
                 {10, "0.01 s"},
                 {2000000000, "2000000.0 s"},
                 {INT_MAX, "2147483.647 s"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.durationMs);
        timeline.setDuration(c.durationMs);
        EXPECT_EQ(spin->text(), QString::fromLatin1(c.shown));
        // Rounding value * 1000 gives back the milliseconds exactly, so the box holds the duration
        // without loss.
        EXPECT_EQ(std::lround(spin->value() * 1000), c.durationMs);
        const QLineEdit* edit = spin->findChild<QLineEdit*>();
        // The text's pixel width must fit inside the inner edit so no digit is hidden.
        EXPECT_LE(edit->fontMetrics().horizontalAdvance(spin->text()), edit->width())
            << "the box cuts the duration off";
    }
}

TEST_F(TimelineTest, DurationSlotRoundsAndKeepsMinimum)
{
    // 0.05 s and 0.0995 s both rise to the 100 ms minimum; 1234.6 ms rounds to 1235 and 12000.4 ms
    // to 12000.
    const struct
    {
        double seconds;
        int expected;
    } cases[] = {{2.5, 2500}, {0.05, 100}, {0.0995, 100}, {1.2346, 1235}, {12.0004, 12000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        QSignalSpy durationSpy(&timeline, &TimelineWidget::durationChanged);
        // Calling the slot directly emits once per call.
        timeline.onDurationSpinChanged(c.seconds);
        ASSERT_EQ(durationSpy.count(), 1);
        EXPECT_EQ(durationSpy[0][0].toInt(), c.expected);
        EXPECT_EQ(timeline.duration(), c.expected);
    }
}

// A drag keeps the pointer's distance to the diamond, lands on the 10 ms grid and stops
// 10 ms short of a neighbour; a press that hardly moves, or a drag ended by Escape, asks
// for nothing. x(t) = 8 + trunc(t / 1000 * 400): 2.5 ms per pixel.
TEST_F(TrackTest, DraggingADiamondAsksForTheSnappedTime)
{
    // At 2.5 ms a pixel, 50 px is 125 ms, so 625 snaps up to 630, and 54 px is 135, so 635 becomes
    // 640. Pressing at 212 on the diamond at 208 keeps the 4 px offset, so 262 is again 50 px. The
    // neighbours at 0 and 1000 cap the move at 10 and 990.
    const struct
    {
        const char* what;
        int pressX;
        int toX;
        bool escape;
        int expected; // -1: nothing asked
    } cases[] = {
        {"50 px right: 625 ms, halfway up", 208, 258, false, 630},
        {"grabbed 4 px off centre", 212, 262, false, 630},
        {"54 px right", 208, 262, false, 640},
        {"past the next keyframe", 208, 600, false, 990},
        {"past the previous keyframe", 208, -100, false, 10},
        {"a press that hardly moves", 208, 210, false, -1},
        {"Escape before the release", 208, 258, true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        track.setDuration(1000);
        track.setKeyframes(keyframesAt({0, 500, 1000}));
        QSignalSpy clicked(&track, &TimelineTrackWidget::keyframeClicked);
        QSignalSpy dragged(&track, &TimelineTrackWidget::keyframeDragged);
        const int y = kTrackHeight / 2;
        QTest::mousePress(&track, Qt::LeftButton, Qt::NoModifier, QPoint(c.pressX, y));
        // The midpoint move gives the drag a step between the press and the final position.
        QTest::mouseMove(&track, QPoint((c.pressX + c.toX) / 2, y));
        QTest::mouseMove(&track, QPoint(c.toX, y));
        if (c.escape)
            QTest::keyClick(&track, Qt::Key_Escape);
        QTest::mouseRelease(&track, Qt::LeftButton, Qt::NoModifier, QPoint(c.toX, y));
        // Each press on the diamond emits keyframeClicked for index 1 first, whether or not a drag
        // follows.
        ASSERT_EQ(clicked.count(), 1);
        EXPECT_EQ(clicked.front().at(0).toInt(), 1);
        // A 2 px move or Escape asks for no move, so keyframeDragged stays silent.
        if (c.expected < 0) {
            EXPECT_EQ(dragged.count(), 0);
            continue;
        }
        ASSERT_EQ(dragged.count(), 1);
        EXPECT_EQ(dragged.front().at(0).toInt(), 1);
        EXPECT_EQ(dragged.front().at(1).toInt(), c.expected);
    }
}

// The editor's keys stay with a focused control that uses them itself.
TEST(TimelineShortcutsTest, KeysAFocusedControlUsesStayWithIt)
{
    QLineEdit line;
    QDoubleSpinBox spin;
    QSlider slider;
    QComboBox combo;
    QPushButton button;
    // Text and number boxes keep all six keys, a slider keeps Home and the arrows, a combo box
    // keeps Space too, and a button or no focus keeps none, leaving them to the editor.
    const struct
    {
        const char* what;
        QWidget* focus;
        std::vector<int> used;
    } cases[] = {
        {"nothing focused", nullptr, {}},
        {"a text box",
         &line,
         {Qt::Key_Space, Qt::Key_Home, Qt::Key_Left, Qt::Key_Right, Qt::Key_K, Qt::Key_Delete}},
        {"a number box",
         &spin,
         {Qt::Key_Space, Qt::Key_Home, Qt::Key_Left, Qt::Key_Right, Qt::Key_K, Qt::Key_Delete}},
        {"a slider", &slider, {Qt::Key_Home, Qt::Key_Left, Qt::Key_Right}},
        {"a combo box", &combo, {Qt::Key_Space, Qt::Key_Home, Qt::Key_Left, Qt::Key_Right}},
        {"a button", &button, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const int key : {Qt::Key_Space, Qt::Key_Home, Qt::Key_Left, Qt::Key_Right, Qt::Key_K,
                              Qt::Key_Delete}) {
            // A key counts as used when it is in the case's list; focusUsesKey must agree for each
            // of the six keys.
            const bool used = std::find(c.used.begin(), c.used.end(), key) != c.used.end();
            EXPECT_EQ(TimelineShortcuts::focusUsesKey(c.focus, key), used) << "key " << key;
        }
    }
}

// A wheel turned by some notches over a widget, as the mouse sends it.
void turnWheel(QWidget* widget, QPoint at, int notches, Qt::KeyboardModifiers modifiers)
{
    // 120 units of angle delta is one notch of a common mouse wheel, and a positive value turns
    // away from the user; the pixel delta is left empty.
    QWheelEvent event(QPointF(at), QPointF(widget->mapToGlobal(at)), QPoint(),
                      QPoint(0, notches * 120), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    // sendEvent delivers the event before returning, so its effects can be checked at once.
    QApplication::sendEvent(widget, &event);
}

// Ctrl+wheel zooms about the pointer: the time under it stays under it, one notch narrows
// the window by a quarter; a wheel alone then scrolls, and Fit All shows everything again.
TEST_F(TimelineTest, CtrlWheelZoomsAboutThePointerAndFitAllShowsEverything)
{
    timeline.setDuration(180000);
    auto* scrollBar = timeline.findChild<QScrollBar*>(QStringLiteral("timelineScrollBar"));
    ASSERT_TRUE(scrollBar);
    // While the whole motion is in view, the scroll bar is hidden and Fit All is disabled.
    EXPECT_FALSE(scrollBar->isVisible()) << "nothing to scroll at first";
    EXPECT_FALSE(button("Fit All")->isEnabled());
    const struct
    {
        int x;
        int notches;
    } turns[] = {{300, 3}, {900, 5}, {150, 4}, {600, 1}, {1100, 6}};
    for (const auto& turn : turns) {
        SCOPED_TRACE(turn.x);
        // under is the time at the pointer before the turn; after the zoom it must map back within
        // 1 px of the same x.
        const double under = track->timeAt(turn.x);
        const double span = track->viewSpan();
        turnWheel(track, QPoint(turn.x, 18), turn.notches, Qt::ControlModifier);
        // Each notch divides the span by 1.25, so three notches on 180000 ms leave 180000 /
        // 1.953125 = 92160 ms.
        EXPECT_NEAR(track->viewSpan(), span / std::pow(1.25, turn.notches), 1e-6);
        EXPECT_LE(std::abs(track->timeToX(int(std::lround(under))) - turn.x), 1);
        EXPECT_TRUE(scrollBar->isVisible());
        // The scroll bar mirrors the view: its value is the rounded start and its page step the
        // rounded span.
        EXPECT_EQ(scrollBar->value(), int(std::lround(track->viewStart())));
        EXPECT_EQ(scrollBar->pageStep(), int(std::lround(track->viewSpan())));
    }

    const double start = track->viewStart();
    const double span = track->viewSpan();
    // A notch of -1 without Ctrl scrolls right by a tenth of the span and keeps the span.
    turnWheel(track, QPoint(600, 18), -1, Qt::NoModifier);
    EXPECT_NEAR(track->viewStart(), start + span / 10, 1e-6) << "a notch down scrolls right";
    EXPECT_DOUBLE_EQ(track->viewSpan(), span);
    // Moving the scroll bar moves the view start with it.
    scrollBar->setValue(0);
    EXPECT_DOUBLE_EQ(track->viewStart(), 0.0);

    QTest::mouseClick(button("Fit All"), Qt::LeftButton);
    EXPECT_TRUE(track->isFitAll());
    EXPECT_FALSE(scrollBar->isVisible());
    // After Fit All the end of the motion sits at the right margin.
    EXPECT_EQ(track->timeToX(180000), track->width() - TimelineTrackWidget::kMarginPx);
}

// At every zoom from the whole of a three-minute song down to the narrowest window, the
// labels stand at their track column, are steps of one size apart and never touch.
TEST_F(TimelineTest, RulerLabelsFollowTheZoomWithoutOverlapping)
{
    auto* ruler = timeline.findChild<TimelineRulerWidget*>();
    ASSERT_TRUE(ruler);
    // Each zoom level must label at one of these steps.
    const std::vector<int> steps{10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 30000};
    for (const int duration : {1600, 180000}) {
        SCOPED_TRACE(duration);
        timeline.setDuration(duration);
        timeline.fitAll();
        int finest = INT_MAX;
        // Up to 80 zooms of two notches each, at a third of the width, continue while the span
        // exceeds 100 ms; pass 0 checks the fitted view.
        for (int zoom = 0; zoom < 80 && (zoom == 0 || track->viewSpan() > 100.0); ++zoom) {
            if (zoom > 0)
                turnWheel(track, QPoint(track->width() / 3, 18), 2, Qt::ControlModifier);
            const std::vector<TimelineRulerWidget::Label> labels = ruler->labels();
            // At least two labels are needed to measure a step.
            ASSERT_GE(labels.size(), 2u) << "span " << track->viewSpan();
            const int step = labels[1].timeMs - labels[0].timeMs;
            EXPECT_NE(std::find(steps.begin(), steps.end(), step), steps.end()) << step;
            finest = std::min(finest, step);
            // toRuler turns track x into ruler x, since the two widgets need not start at the same
            // position.
            const int toRuler = track->x() - ruler->x();
            for (std::size_t i = 0; i < labels.size(); ++i) {
                const auto& label = labels[i];
                EXPECT_TRUE(ruler->rect().contains(label.rect)) << label.text.toStdString();
                EXPECT_EQ(label.rect.width(), ruler->fontMetrics().horizontalAdvance(label.text));
                const int column = track->timeToX(label.timeMs) + toRuler;
                // A label starts at its time's column or up to 4 px right of it.
                EXPECT_GE(label.rect.left(), column);
                EXPECT_LE(label.rect.left(), column + 4);
                if (i == 0)
                    continue;
                EXPECT_EQ(label.timeMs - labels[i - 1].timeMs, step);
                // Neighbouring label rects keep at least one clear pixel between them.
                EXPECT_GT(label.rect.left(), labels[i - 1].rect.right() + 1)
                    << labels[i - 1].text.toStdString() << " touches " << label.text.toStdString();
            }
        }
        // Zooming this far must reach the finest step of 10 ms.
        EXPECT_EQ(finest, 10) << "the narrowest window labels every 10 ms";
    }
    // With a 5000 ms step, 125000 ms reads as minutes and seconds; with a 50 ms step, 1250 ms
    // reads as seconds with two decimals in the current locale.
    EXPECT_EQ(TimelineRulerWidget::labelText(125000, 5000), QStringLiteral("2:05"));
    EXPECT_EQ(TimelineRulerWidget::labelText(1250, 50), QLocale().toString(1.25, 'f', 2) + " s");
}

// Ctrl++ and Ctrl+- halve and double the window with the playhead where it was; Ctrl+0
// shows the whole motion.
TEST_F(TimelineTest, ZoomKeysKeepThePlayheadInPlace)
{
    // Shortcuts are attached to the timeline; focus goes on the Play button, which keeps none of
    // the editor's keys, so Ctrl combinations reach them.
    TimelineShortcuts shortcuts(&timeline, &timeline);
    timeline.activateWindow();
    // The window must be active for the shortcuts to fire.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&timeline));
    QPushButton* focus = button("▶ Play");
    focus->setFocus();
    timeline.setDuration(180000);
    timeline.setTime(123450);
    const int x = track->timeToX(123450);
    const struct
    {
        // Ctrl++ and Ctrl+= both halve the span, 180000 to 90000 to 45000 to 22500, and Ctrl+-
        // doubles it back to 45000; the playhead at 123450 ms stays within 1 px of its x.
        Qt::Key key;
        double span;
    } presses[] = {{Qt::Key_Plus, 90000},
                   {Qt::Key_Equal, 45000},
                   {Qt::Key_Plus, 22500},
                   {Qt::Key_Minus, 45000}};
    for (const auto& press : presses) {
        SCOPED_TRACE(press.span);
        QTest::keyClick(focus, press.key, Qt::ControlModifier);
        EXPECT_DOUBLE_EQ(track->viewSpan(), press.span);
        EXPECT_LE(std::abs(track->timeToX(123450) - x), 1);
    }
    QTest::keyClick(focus, Qt::Key_0, Qt::ControlModifier);
    EXPECT_TRUE(track->isFitAll());
}

// While playing, the window turns a page whenever the playhead would leave it; paused, a
// moved playhead leaves the view where the user put it.
TEST_F(TimelineTest, ThePlayheadStaysInViewWhilePlaying)
{
    timeline.setDuration(180000);
    // Zooming 18 times about the left margin leaves 180000 / 18 = 10000 ms in view.
    track->zoomAt(18.0, TimelineTrackWidget::kMarginPx);
    ASSERT_NEAR(track->viewSpan(), 10000.0, 1e-6);
    const int left = TimelineTrackWidget::kMarginPx;
    const int right = track->width() - TimelineTrackWidget::kMarginPx;
    timeline.setPlaying(true);
    // Steps of 260 ms over the whole three minutes; at each, the playhead must lie between the
    // margins.
    for (int t = 0; t <= 180000; t += 20 * 13) {
        timeline.setTime(t);
        const int x = track->timeToX(t);
        ASSERT_TRUE(x >= left && x <= right) << "at " << t << " ms: x " << x;
    }
    // While paused, setTime(0) leaves the view start where playing left it, even though 0 is then
    // out of view.
    timeline.setPlaying(false);
    const double start = track->viewStart();
    timeline.setTime(0);
    EXPECT_DOUBLE_EQ(track->viewStart(), start);
}

// A scrub lands on the 10 ms grid, halves away from zero; zoomed in, on the window shown.
TEST_F(TrackTest, ScrubsSnapToTheTenMillisecondGrid)
{
    const struct
    {
        // On a 10 ms grid, 25, 75 and 125 ms are exact halves and go up to 30, 80 and 130, while
        // 502.5 ms is 50.25 steps and goes down. Zoom 10 on 10000 ms shows 1000 ms, the same 2.5
        // ms a pixel as the 1000 ms cases. The end of a 1005 ms duration is kept off the grid.
        const char* what;
        int duration;
        double zoom; // about the left end
        int clickX;
        int expected;
    } cases[] = {
        // 25 ms a pixel: columns 9, 10, 11, 13 are 25, 50, 75, 125 ms
        {"25 ms rounds up", 10000, 1.0, 9, 30},
        {"on the grid", 10000, 1.0, 10, 50},
        {"75 ms rounds up", 10000, 1.0, 11, 80},
        {"125 ms rounds up", 10000, 1.0, 13, 130},
        // 2.5 ms a pixel: 209 -> 502.5, 211 -> 507.5
        {"502.5 ms rounds down", 1000, 1.0, 209, 500},
        {"507.5 ms rounds up", 1000, 1.0, 211, 510},
        {"zoomed ten times, 502.5 ms", 10000, 10.0, 209, 500},
        {"the end of a duration off the grid", 1005, 1.0, 415, 1005},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        track.setDuration(c.duration);
        // fitAll undoes the previous case's zoom before zooming about the left margin.
        track.fitAll();
        track.zoomAt(c.zoom, TimelineTrackWidget::kMarginPx);
        QSignalSpy trackSpy(&track, &TimelineTrackWidget::trackClicked);
        QTest::mouseClick(&track, Qt::LeftButton, Qt::NoModifier, QPoint(c.clickX, 18));
        ASSERT_EQ(trackSpy.count(), 1);
        EXPECT_EQ(trackSpy[0][0].toInt(), c.expected);
    }
}

std::vector<int> selectionOf(const TimelineTrackWidget& track)
{
    return track.selectedKeyframes();
}

// Shift or Ctrl adds a keyframe to the selection or takes it out, a drag over empty track
// selects what it spans, and dragging one of several moves them all by one grid shift.
// x(t) = 8 + trunc(t / 1000 * 400): keyframes 0, 250, 500, 750, 1000 at 8, 108, 208, 308, 408.
TEST_F(TrackTest, SeveralKeyframesAreSelectedAndDraggedTogether)
{
    track.setDuration(1000);
    track.setKeyframes(keyframesAt({0, 250, 500, 750, 1000}));
    const int y = kTrackHeight / 2;
    QSignalSpy changed(&track, &TimelineTrackWidget::selectionChanged);
    QSignalSpy clicked(&track, &TimelineTrackWidget::keyframeClicked);
    QSignalSpy scrubbed(&track, &TimelineTrackWidget::trackClicked);

    // A plain click on 108 selects index 1; a Ctrl-click on 308 adds index 3, makes it current and
    // emits keyframeClicked with 750.
    QTest::mouseClick(&track, Qt::LeftButton, Qt::NoModifier, QPoint(108, y));
    QTest::mouseClick(&track, Qt::LeftButton, Qt::ControlModifier, QPoint(308, y));
    EXPECT_EQ(selectionOf(track), (std::vector<int>{1, 3}));
    EXPECT_EQ(track.selectedKeyframe(), 3);
    ASSERT_EQ(clicked.count(), 2);
    EXPECT_EQ(clicked[1][1].toInt(), 750);

    // Shift on a selected diamond takes it out, leaving {3}; by now selectionChanged has fired
    // once over the three clicks, and keyframeClicked does not grow.
    QTest::mouseClick(&track, Qt::LeftButton, Qt::ShiftModifier, QPoint(108, y));
    EXPECT_EQ(selectionOf(track), (std::vector<int>{3}));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(clicked.count(), 2) << "taking one out selects nothing new";

    // Rubber band from 150 to 330 spans the diamonds at 208 and 308; the press scrubs.
    QTest::mousePress(&track, Qt::LeftButton, Qt::NoModifier, QPoint(150, y));
    QTest::mouseMove(&track, QPoint(240, y));
    QTest::mouseMove(&track, QPoint(330, y));
    QTest::mouseRelease(&track, Qt::LeftButton, Qt::NoModifier, QPoint(330, y));
    EXPECT_EQ(selectionOf(track), (std::vector<int>{2, 3}));
    EXPECT_EQ(changed.count(), 2);
    ASSERT_EQ(scrubbed.count(), 1);
    // The press at 150 is 142 px, or 355 ms, rounded up to 360 on the grid.
    EXPECT_EQ(scrubbed[0][0].toInt(), 360) << "355 ms on the grid";

    // With Shift the band adds to the selection and does not scrub.
    QTest::mousePress(&track, Qt::LeftButton, Qt::ShiftModifier, QPoint(60, y));
    QTest::mouseMove(&track, QPoint(90, y));
    QTest::mouseMove(&track, QPoint(125, y));
    QTest::mouseRelease(&track, Qt::LeftButton, Qt::ShiftModifier, QPoint(125, y));
    // The Shift band from 60 to 125 covers the diamond at 108 and adds index 1.
    EXPECT_EQ(selectionOf(track), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(scrubbed.count(), 1);

    const struct
    {
        const char* what;
        int toX;
        int expectedShift; // 0: nothing asked
    } drags[] = {
        // 50 px are 125 ms, halfway up to 130
        {"50 px right", 258, 130},
        // keyframe 3 stops at 990, 10 ms before the last: 240 ms
        {"far right", 700, 240},
        // keyframe 1 stops at 10, 10 ms after the first: -240 ms
        {"far left", -300, -240},
    };
    for (const auto& drag : drags) {
        SCOPED_TRACE(drag.what);
        QSignalSpy dragged(&track, &TimelineTrackWidget::keyframesDragged);
        // Pressing on the selected diamond at 208 drags all three, and one shift is clamped so no
        // selected keyframe comes within 10 ms of an unselected one.
        QTest::mousePress(&track, Qt::LeftButton, Qt::NoModifier, QPoint(208, y));
        QTest::mouseMove(&track, QPoint((208 + drag.toX) / 2, y));
        QTest::mouseMove(&track, QPoint(drag.toX, y));
        QTest::mouseRelease(&track, Qt::LeftButton, Qt::NoModifier, QPoint(drag.toX, y));
        ASSERT_EQ(dragged.count(), 1);
        EXPECT_EQ(dragged[0][0].value<std::vector<int>>(), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(dragged[0][1].toInt(), drag.expectedShift);
        EXPECT_EQ(selectionOf(track), (std::vector<int>{1, 2, 3}));
    }

    // A click on one of them without moving leaves it selected alone.
    QTest::mouseClick(&track, Qt::LeftButton, Qt::NoModifier, QPoint(208, y));
    // A click without movement on 208 leaves index 2 selected alone.
    EXPECT_EQ(selectionOf(track), (std::vector<int>{2}));
}

// With several keyframes selected, Delete and a typed time ask for all of them.
TEST_F(TimelineTest, DeleteAndTypedTimeTakeEverySelectedKeyframe)
{
    timeline.setDuration(2000);
    timeline.setKeyframes(keyframesAt({0, 500, 1000, 1500}));
    const int y = track->height() / 2;
    // Clicks go through timeToX, so they hit the diamonds wherever the track's width puts them.
    QTest::mouseClick(track, Qt::LeftButton, Qt::NoModifier, QPoint(track->timeToX(500), y));
    QTest::mouseClick(track, Qt::LeftButton, Qt::ControlModifier, QPoint(track->timeToX(1000), y));
    EXPECT_EQ(timeline.selectedKeyframes(), (std::vector<int>{1, 2}));
    EXPECT_EQ(timeline.selectedKeyframe(), 2);

    QSignalSpy shifted(&timeline, &TimelineWidget::keyframesShiftRequested);
    auto* timeBox = timeline.findChild<QDoubleSpinBox*>(QStringLiteral("keyframeTimeBox"));
    // Setting 1.12 s for the shown keyframe 2 at 1000 ms asks to move both selected keyframes by
    // 1120 - 1000 = 120 ms.
    timeBox->setValue(1.12);
    ASSERT_EQ(shifted.count(), 1);
    EXPECT_EQ(shifted[0][0].value<std::vector<int>>(), (std::vector<int>{1, 2}));
    EXPECT_EQ(shifted[0][1].toInt(), 120) << "the shown keyframe's new time, less its old";

    QSignalSpy deleted(&timeline, &TimelineWidget::keyframesDeleteRequested);
    QSignalSpy deletedOne(&timeline, &TimelineWidget::deleteKeyframeRequested);
    // With two selected, Delete asks once for both through keyframesDeleteRequested, not through
    // the single-keyframe signal, and then clears the selection.
    QTest::mouseClick(button("- Delete Keyframe"), Qt::LeftButton);
    ASSERT_EQ(deleted.count(), 1);
    EXPECT_EQ(deleted[0][0].value<std::vector<int>>(), (std::vector<int>{1, 2}));
    EXPECT_EQ(deletedOne.count(), 0);
    EXPECT_TRUE(timeline.selectedKeyframes().empty());
}

// A double-click on a row of Check Motion puts the playhead at the move's start, selects
// the keyframe there and brings it into a zoomed view.
TEST_F(TimelineTest, DoubleClickInCheckMotionShowsTheMove)
{
    timeline.setDuration(60000);
    timeline.setKeyframes(keyframesAt({0, 20000, 45000, 60000}));
    // Zoom 20 about the left margin shows 3000 ms from the start, so 45000 ms begins out of view.
    track->zoomAt(20.0, TimelineTrackWidget::kMarginPx);
    FeasibilityIssue first;
    first.fromMs = 20000;
    first.toMs = 45000;
    FeasibilityIssue second;
    second.fromMs = 45000;
    second.toMs = 60000;
    FeasibilityReportDialog report({first, second});
    QObject::connect(&report, &FeasibilityReportDialog::segmentActivated, &timeline,
                     &TimelineWidget::showSegment);
    report.show();
    report.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&report));
    QSignalSpy selected(&timeline, &TimelineWidget::keyframeSelected);
    QSignalSpy moved(&timeline, &TimelineWidget::timeChanged);

    QTableWidget* table = report.table();
    // Row 1 is the second issue, which starts at 45000 ms.
    const QPoint cell = table->visualItemRect(table->item(1, 3)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    ASSERT_EQ(table->currentRow(), 1);
    EXPECT_EQ(selected.count(), 0) << "a single click only picks the row";
    // The double-click emits segmentActivated, and showSegment moves the playhead to 45000 and
    // selects keyframe 2, the one at that time.
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected[0][0].toInt(), 2);
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved[0][0].toInt(), 45000);
    EXPECT_EQ(timeline.selectedKeyframeAtPlayhead(), 2);
    const int x = track->timeToX(45000);
    // The view follows, so the keyframe's x lies between the margins.
    EXPECT_TRUE(x >= TimelineTrackWidget::kMarginPx &&
                x <= track->width() - TimelineTrackWidget::kMarginPx)
        << x;
}

} // namespace

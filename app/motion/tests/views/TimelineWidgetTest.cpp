#include "views/TimelineWidget.h"
#include "views/TimelineShortcuts.h"
#include "views/TimelineTrackWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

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
constexpr int kTrackHeight = 36;

class TrackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        track.setDuration(c.duration);
        track.setKeyframes(c.keyframes);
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
    track.setDuration(5);
    EXPECT_EQ(track.duration(), 10);
    track.setDuration(-100);
    EXPECT_EQ(track.duration(), 10);
}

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
        EXPECT_EQ(img.pixel(img.width() / 2, 10), background);
        int ticks = 0;
        for (int t = c.interval; t < c.duration; t += c.interval) {
            const int x = track.timeToX(t);
            EXPECT_TRUE(columnMarked(img, x, bottom, background)) << "tick " << t;
            EXPECT_FALSE(columnMarked(img, x, 10, background)) << "tick too tall " << t;
            ++ticks;
        }
        for (int t = c.interval / 2; t < c.duration; t += c.interval) {
            const int x = track.timeToX(t);
            EXPECT_FALSE(columnMarked(img, x, bottom, background)) << "between ticks " << t;
        }
        EXPECT_GE(ticks, 1);
    }
}

// A file may say 2,000,000,000 ms: a repaint draws a bounded number of ticks, and times
// far beyond the duration land off the track instead of overflowing.
TEST_F(TrackTest, LongDurationsDrawABoundedNumberOfTicks)
{
    for (const int duration : {30000, 400000, 400001, 2000000000, INT_MAX}) {
        SCOPED_TRACE(duration);
        const qint64 interval = TimelineTrackWidget::tickIntervalMs(duration);
        EXPECT_LE(duration / interval, TimelineTrackWidget::kMaxTicks);
        EXPECT_EQ(interval % 2000, 0);
    }
    track.setDuration(INT_MAX);
    track.setKeyframes(keyframesAt({INT_MIN, 0, INT_MAX}));
    track.setPlayhead(INT_MAX);
    const QImage img = track.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(track.timeToX(INT_MAX), kTrackWidth - 8);
    EXPECT_GT(qRed(img.pixel(kTrackWidth - 8, kTrackHeight - 12)), 150);

    track.setDuration(10);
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
    EXPECT_EQ(img.pixel(track.timeToX(250), mid), qRgb(0, 173, 181));
    EXPECT_EQ(img.pixel(track.timeToX(750), mid), qRgb(0, 255, 136));
    const QRgb playhead = img.pixel(track.timeToX(0), kTrackHeight - 12);
    EXPECT_GT(qRed(playhead), 150);
    EXPECT_LT(qGreen(playhead), 120);
}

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
        for (QPushButton* b : timeline.findChildren<QPushButton*>())
            buttons[b->text()] = b;
        for (QLabel* l : timeline.findChildren<QLabel*>())
            if (l->text().contains(QLatin1Char('/')))
                timeLabel = l;
        ASSERT_TRUE(track && slider && spin && timeLabel);
    }

    QPushButton* button(const char* text) { return buttons.value(QString::fromUtf8(text)); }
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
        EXPECT_EQ(timeSpy.count(), 0);
        EXPECT_EQ(durationSpy.count(), 0);
    }
}

TEST_F(TimelineTest, SettersClampWithoutEmitting)
{
    QSignalSpy timeSpy(&timeline, &TimelineWidget::timeChanged);
    QSignalSpy durationSpy(&timeline, &TimelineWidget::durationChanged);
    timeline.setDuration(5);
    EXPECT_EQ(timeline.duration(), 10);
    EXPECT_EQ(track->duration(), 10);
    EXPECT_EQ(slider->maximum(), 10);
    EXPECT_DOUBLE_EQ(spin->value(), 0.01); // the box shows the real duration

    timeline.setDuration(2000);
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
    QTest::mouseClick(play, Qt::LeftButton);
    ASSERT_EQ(playSpy.count(), 1);
    EXPECT_TRUE(playSpy[0][0].toBool());
    EXPECT_EQ(play->text(), QStringLiteral("⏸ Pause"));
    EXPECT_TRUE(play->styleSheet().contains(QStringLiteral("#ffaa00")));

    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_FALSE(playSpy[1][0].toBool());
    EXPECT_EQ(play->text(), QStringLiteral("▶ Play"));

    timeline.setPlaying(true);
    timeline.setTime(900);
    EXPECT_EQ(playSpy.count(), 2);

    std::vector<QString> order;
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
    QTest::keyClick(slider, Qt::Key_End);
    ASSERT_EQ(timeSpy.count(), 1);
    EXPECT_EQ(timeSpy[0][0].toInt(), 1600);
    EXPECT_EQ(track->playhead(), 1600);
    EXPECT_EQ(timeLabel->text(), QStringLiteral("00:01.600 / 00:01.600"));
    QTest::keyClick(slider, Qt::Key_Left);
    EXPECT_EQ(timeSpy.last()[0].toInt(), 1600 - slider->singleStep());
    EXPECT_EQ(timeline.currentTime(), 1600 - slider->singleStep());
}

TEST_F(TimelineTest, TrackClicksSelectAndScrub)
{
    timeline.setDuration(2000);
    timeline.setKeyframes(keyframesAt({0, 1000, 2000}));
    const int u = track->width() - 16;
    const auto xOf = [&](int t) { return 8 + int(double(t) / 2000 * u); };

    QSignalSpy selectSpy(&timeline, &TimelineWidget::keyframeSelected);
    QSignalSpy timeSpy(&timeline, &TimelineWidget::timeChanged);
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
    const int expected = int(2000.0 * (scrubX - 8) / u);
    EXPECT_EQ(timeSpy[1][0].toInt(), expected);
    EXPECT_EQ(timeline.currentTime(), expected);
    EXPECT_EQ(track->selectedKeyframe(), -1);
}

TEST_F(TimelineTest, DeleteRequestsSelectedThenClears)
{
    timeline.setKeyframes(keyframesAt({0, 800, 1600}));
    QSignalSpy deleteSpy(&timeline, &TimelineWidget::deleteKeyframeRequested);
    timeline.onDeleteKeyframeBtnClicked();
    EXPECT_EQ(deleteSpy.count(), 0);

    timeline.onTrackKeyframeClicked(2, 1600);
    QPushButton* del = button("- Delete Keyframe");
    ASSERT_TRUE(del->isEnabled());
    QTest::mouseClick(del, Qt::LeftButton);
    ASSERT_EQ(deleteSpy.count(), 1);
    EXPECT_EQ(deleteSpy[0][0].toInt(), 2);
    EXPECT_FALSE(del->isEnabled());
    EXPECT_EQ(timeline.selectedKeyframe(), -1);
    EXPECT_EQ(track->selectedKeyframe(), -1);

    timeline.onDeleteKeyframeBtnClicked();
    EXPECT_EQ(deleteSpy.count(), 1);

    timeline.onTrackKeyframeClicked(1, 800);
    timeline.setKeyframes(keyframesAt({0, 1600}));
    EXPECT_EQ(timeline.selectedKeyframe(), -1);
    EXPECT_FALSE(del->isEnabled());
}

TEST_F(TimelineTest, AddKeyframeAtCurrentTime)
{
    QSignalSpy addSpy(&timeline, &TimelineWidget::addKeyframeRequested);
    timeline.setTime(1234);
    QTest::mouseClick(button("+ Add Keyframe"), Qt::LeftButton);
    ASSERT_EQ(addSpy.count(), 1);
    EXPECT_EQ(addSpy[0][0].toInt(), 1234);
}

TEST_F(TimelineTest, SwitchesEmitOnChangeOnly)
{
    QSignalSpy loopSpy(&timeline, &TimelineWidget::loopToggled);
    QSignalSpy syncSpy(&timeline, &TimelineWidget::syncToRobotToggled);
    timeline.setLoop(true);
    EXPECT_EQ(loopSpy.count(), 0);
    timeline.setLoop(false);
    ASSERT_EQ(loopSpy.count(), 1);
    EXPECT_FALSE(loopSpy[0][0].toBool());
    QTest::mouseClick(check("⚡ Sync to Robot"), Qt::LeftButton);
    ASSERT_EQ(syncSpy.count(), 1);
    EXPECT_TRUE(syncSpy[0][0].toBool());
    EXPECT_TRUE(timeline.isSyncToRobot());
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
    timeline.setTime(200);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        QSignalSpy durationSpy(&timeline, &TimelineWidget::durationChanged);
        QLineEdit* edit = spin->findChild<QLineEdit*>();
        spin->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(c.typed));
        QTest::keyClick(edit, Qt::Key_Enter);
        EXPECT_EQ(timeline.duration(), c.expectedDuration);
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
        EXPECT_TRUE(edit->text().startsWith(QString::fromLatin1(c.typed)))
            << "keystrokes refused unseen: " << edit->text().toStdString();
        QTest::keyClick(edit, Qt::Key_Enter);
        EXPECT_EQ(timeline.duration(), c.expectedDuration);
        EXPECT_EQ(track->duration(), c.expectedDuration);
        if (c.reason) {
            EXPECT_EQ(durationSpy.count(), 0);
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
        EXPECT_EQ(std::lround(spin->value() * 1000), c.durationMs);
        const QLineEdit* edit = spin->findChild<QLineEdit*>();
        EXPECT_LE(edit->fontMetrics().horizontalAdvance(spin->text()), edit->width())
            << "the box cuts the duration off";
    }
}

TEST_F(TimelineTest, DurationSlotRoundsAndKeepsMinimum)
{
    const struct
    {
        double seconds;
        int expected;
    } cases[] = {{2.5, 2500}, {0.05, 100}, {0.0995, 100}, {1.2346, 1235}, {12.0004, 12000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        QSignalSpy durationSpy(&timeline, &TimelineWidget::durationChanged);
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
        QTest::mouseMove(&track, QPoint((c.pressX + c.toX) / 2, y));
        QTest::mouseMove(&track, QPoint(c.toX, y));
        if (c.escape)
            QTest::keyClick(&track, Qt::Key_Escape);
        QTest::mouseRelease(&track, Qt::LeftButton, Qt::NoModifier, QPoint(c.toX, y));
        ASSERT_EQ(clicked.count(), 1);
        EXPECT_EQ(clicked.front().at(0).toInt(), 1);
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
            const bool used = std::find(c.used.begin(), c.used.end(), key) != c.used.end();
            EXPECT_EQ(TimelineShortcuts::focusUsesKey(c.focus, key), used) << "key " << key;
        }
    }
}

} // namespace

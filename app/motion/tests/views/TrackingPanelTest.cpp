// The "Tracking" tab over a recorder fed by hand: the table's order and texts, the plot's
// window on the chosen joint, and an export that cannot be written.

#include "views/TrackingPanel.h"
#include "FileDialogAnswer.h"
#include "MessageBoxAnswer.h"

#include <QAbstractButton>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A 20 s run sampled every 20 ms gives 1001 samples, at t = 0, 20, …, 20000, because the loop in
// feed includes both ends.
constexpr int kRunMs = 20000;
constexpr int kPeriodMs = 20;

// Every channel but the last commanded along a slow wave; channels 5 and 2 report 20 and 2
// units high, the others exactly; the last channel reports nothing.
void feed(TrackingRecorder& recorder)
{
    // The pose is recorded as commanded first and then offset before it is reported, so each
    // report carries the same timestamp as its command. That same-time pairing is what the table
    // shows as a lag of 0.
    recorder.startRunAt(0);
    ServoValidArray commanded{};
    commanded.fill(true);
    ServoValidArray reported = commanded;
    // Only the report mask is cleared for the last channel; it is still commanded. That is why its
    // row shows dashes rather than numbers.
    reported[kServoCount - 1] = false;
    for (int t = 0; t <= kRunMs; t += kPeriodMs) {
        ServoPwmArray pose{};
        // Every channel gets the same value, 150 + 30·sin(t/800) rounded, so it runs between 120
        // and 180. At t = 0 it is 150.
        pose.fill(static_cast<int>(std::lround(150 + 30 * std::sin(t / 800.0))));
        recorder.addCommand(t, pose, commanded);
        // Channel 5 reports 20 above its command and channel 2 reports 2 above it. Those offsets
        // make the peak errors 20 and 2 and set the worst-first order with channel 5 on top.
        pose[5] += 20;
        pose[2] += 2;
        recorder.addReport(t, pose, reported);
    }
}

class TrackingPanelTest : public ::testing::Test
{
protected:
    // The recorder is filled before the panel is shown, and refreshNow runs once the window is
    // exposed. The tests then read a table and plot built from all 1001 samples.
    void SetUp() override
    {
        feed(recorder);
        panel.resize(420, 700);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        panel.refreshNow();
    }

    QTableWidget* table() const
    {
        return panel.findChild<QTableWidget*>(QStringLiteral("trackingTable"));
    }
    QLineSeries* series(const QString& name) const
    {
        for (QAbstractSeries* s : chart()->series()) {
            if (s->name() == name)
                return qobject_cast<QLineSeries*>(s);
        }
        return nullptr;
    }
    QChart* chart() const
    {
        return panel.findChild<QChartView*>(QStringLiteral("trackingChart"))->chart();
    }

    // recorder is declared before panel, so it is built first and outlives the panel that holds
    // its address.
    TrackingRecorder recorder;
    TrackingPanel panel{&recorder};
};

TEST_F(TrackingPanelTest, ListsJointsWorstFirstAndDashesWhatWasNotMeasured)
{
    QTableWidget* rows = table();
    ASSERT_EQ(rows->rowCount(), kServoCount);
    EXPECT_EQ(rows->horizontalHeaderItem(1)->text(), QStringLiteral("Lag\n(ms)"));
    EXPECT_EQ(rows->horizontalHeaderItem(2)->text(), QStringLiteral("RMS error\n(PWM)"));
    EXPECT_EQ(rows->horizontalHeaderItem(3)->text(), QStringLiteral("Peak error\n(PWM)"));
    EXPECT_EQ(rows->item(0, 0)->text(), TrackingPanel::jointLabel(5));
    EXPECT_EQ(rows->item(0, 1)->text(), QStringLiteral("0"));
    EXPECT_EQ(rows->item(0, 3)->text(), QStringLiteral("20"));
    EXPECT_EQ(rows->item(1, 0)->text(), TrackingPanel::jointLabel(2));
    EXPECT_EQ(rows->item(1, 3)->text(), QStringLiteral("2"));
    const int last = kServoCount - 1;
    EXPECT_EQ(rows->item(last, 0)->text(), TrackingPanel::jointLabel(last));
    for (int column = 1; column < 4; ++column)
        EXPECT_EQ(rows->item(last, column)->text(), QStringLiteral("—"));
}

TEST_F(TrackingPanelTest, PlotsTheLastTenSecondsOfTheJointClickedInTheTable)
{
    QTableWidget* rows = table();
    const QRect second = rows->visualItemRect(rows->item(1, 0));
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(panel.selectedChannel(), 2);

    QLineSeries* commanded = series(QStringLiteral("Commanded"));
    QLineSeries* reported = series(QStringLiteral("Reported"));
    ASSERT_TRUE(commanded && reported);
    // The window holds one point per 20 ms period plus the sample at its start. If kPlotWindowMs
    // is 10000, as the 10–20 s axis checks imply, that is 10000/20 + 1 = 501 points.
    const int window = TrackingPanel::kPlotWindowMs / kPeriodMs + 1;
    ASSERT_EQ(commanded->count(), window);
    ASSERT_EQ(reported->count(), window);
    EXPECT_DOUBLE_EQ(commanded->at(0).x(), (kRunMs - TrackingPanel::kPlotWindowMs) / 1000.0);
    EXPECT_DOUBLE_EQ(commanded->at(window - 1).x(), kRunMs / 1000.0);
    // Channel 2 was reported 2 PWM units above its command at every sample, so the two series
    // differ by exactly 2.0 at the first point.
    EXPECT_DOUBLE_EQ(reported->at(0).y() - commanded->at(0).y(), 2.0);
    auto* time = qobject_cast<QValueAxis*>(chart()->axes(Qt::Horizontal).value(0));
    ASSERT_NE(time, nullptr);
    EXPECT_DOUBLE_EQ(time->min(), 10.0);
    EXPECT_DOUBLE_EQ(time->max(), 20.0);
}

// A folder that is gone by the time the file is written (tests run as root, so no folder is
// read-only).
TEST_F(TrackingPanelTest, AnExportThatCannotBeWrittenIsReportedNotClaimed)
{
    QTemporaryDir dir;
    // The "gone" subfolder is never created inside the temporary directory, so saving to the path
    // the dialog answers with must fail. Both answers are installed before the click so the modal
    // dialogs return at once.
    FileDialogAnswer file(dir.filePath(QStringLiteral("gone/tracking.csv")));
    MessageBoxAnswer box(QMessageBox::Ok);
    QTest::mouseClick(qobject_cast<QAbstractButton*>(
                          panel.findChild<QWidget*>(QStringLiteral("trackingExportButton"))),
                      Qt::LeftButton);
    ASSERT_TRUE(file.seen());
    ASSERT_TRUE(box.seen());
    EXPECT_EQ(box.title(), QStringLiteral("Export Error"));
    EXPECT_TRUE(box.text().startsWith(QStringLiteral("Failed to export tracking:")));
    // After a failed export the status label stays empty, so no success text is shown.
    EXPECT_TRUE(panel.findChild<QLabel*>(QStringLiteral("trackingExportLabel"))->text().isEmpty());
}

} // namespace

// Motions the servos cannot follow, in the studio window: the status bar's count after
// every edit, the marks on the timeline track and the "Check Motion" list.

#include "MosquittoBroker.h"
#include "StudioTestSupport.h"
#include "robot/Angles.h"
#include "robot/RobotChannels.h"
#include "views/FeasibilityReportDialog.h"
#include "views/StudioTheme.h"
#include "views/TimelineTrackWidget.h"
#include "views/TimelineWidget.h"

#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace studio_test;

namespace {

class MainWindowFeasibilityTest : public ::testing::Test
{
protected:
    MainWindowFeasibilityTest()
    {
        writeOfflineSettings();
        studio = std::make_unique<Studio>();
        track = studio->timeline()->findChild<TimelineTrackWidget*>();
    }

    QString verdict() const
    {
        return qobject_cast<QLabel*>(studio->widget("feasibilityStatus"))->text();
    }

    // Opens Motion ▸ Check Motion and reads its list, one row of cell texts per issue.
    std::vector<QStringList> checkMotionRows() const
    {
        studio->menuAction(QStringLiteral("&Motion"), QStringLiteral("Check Motion"))->trigger();
        auto* report = studio->window().findChild<FeasibilityReportDialog*>();
        std::vector<QStringList> rows;
        if (!report) {
            ADD_FAILURE() << "Check Motion showed no report";
            return rows;
        }
        for (int row = 0; row < report->table()->rowCount(); ++row) {
            rows.emplace_back();
            for (int col = 0; col < report->table()->columnCount(); ++col)
                rows.back() << report->table()->item(row, col)->text();
        }
        report->close();
        return rows;
    }

    std::unique_ptr<Studio> studio;
    TimelineTrackWidget* track = nullptr;
};

TEST_F(MainWindowFeasibilityTest, CountMarksAndListFollowTheEdits)
{
    ASSERT_NE(studio->widget("feasibilityStatus"), nullptr);
    EXPECT_EQ(verdict(), QStringLiteral("✔ Motion Feasible"));

    // Half a radian of knee in 100 ms on a cubic curve peaks at 15 rad/s, the servo has
    // 3.14; the 900 ms back to the standby pose needs 1.67 and is fine.
    studio->timeline()->findChild<QSlider*>()->setValue(100);
    studio->jointSlider(channel::kLeftKneePitch)->setValue(int(std::lround(radToDeg(0.5) * 10)));
    studio->click(QStringLiteral("+ Add Keyframe"));
    EXPECT_EQ(verdict(), QStringLiteral("⚠ Motion: 1 too fast"));

    const QImage image = track->grab().toImage();
    const QRgb warning = StudioTheme::balanceColour(BalanceStability::Outside).rgb();
    const int barY = track->height() - 3;
    EXPECT_EQ(image.pixelColor((track->timeToX(0) + track->timeToX(100)) / 2, barY).rgb(), warning);
    EXPECT_NE(image.pixelColor((track->timeToX(100) + track->timeToX(1000)) / 2, barY).rgb(),
              warning);

    const std::vector<QStringList> rows = checkMotionRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], QStringLiteral("left_knee_pitch_joint"));
    EXPECT_EQ(rows[0][3], QStringLiteral("too fast"));

    // Deleting the keyframe is an edit too: the count goes back to none.
    QTest::mouseClick(track, Qt::LeftButton, {}, QPoint(track->timeToX(100), track->height() / 2));
    ASSERT_EQ(studio->timeline()->selectedKeyframe(), 1);
    studio->click(QStringLiteral("- Delete Keyframe"));
    EXPECT_EQ(verdict(), QStringLiteral("✔ Motion Feasible"));
}

// Playback snaps a loop back to its first pose at the wrap, so a loop that ends away from
// where it starts is counted while "🔁 Loop" is ticked, and only then.
TEST_F(MainWindowFeasibilityTest, ALoopEndingAwayFromItsStartCountsTheWrap)
{
    QCheckBox* loop = studio->timelineCheck(QStringLiteral("🔁 Loop"));
    studio->click(QStringLiteral("+ New"));
    ASSERT_EQ(studio->timeline()->duration(), 1000);
    studio->timeline()->setLoop(false);

    // The standby pose's closing keyframe gets a bent knee: 0.3 rad over a second is slow.
    QTest::mouseClick(track, Qt::LeftButton, {}, QPoint(track->timeToX(1000), track->height() / 2));
    ASSERT_EQ(studio->timeline()->selectedKeyframe(), 1);
    studio->jointSlider(channel::kLeftKneePitch)->setValue(int(std::lround(radToDeg(0.3) * 10)));
    studio->click(QStringLiteral("⟳ Update Keyframe"));
    EXPECT_EQ(verdict(), QStringLiteral("✔ Motion Feasible"));

    QTest::mouseClick(loop, Qt::LeftButton);
    ASSERT_TRUE(loop->isChecked());
    EXPECT_EQ(verdict(), QStringLiteral("⚠ Motion: 1 too fast"));
    const std::vector<QStringList> rows = checkMotionRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], QStringLiteral("left_knee_pitch_joint"));
    EXPECT_EQ(rows[0][4], QStringLiteral("instant jump"));

    QTest::mouseClick(loop, Qt::LeftButton);
    EXPECT_EQ(verdict(), QStringLiteral("✔ Motion Feasible"));
}

} // namespace

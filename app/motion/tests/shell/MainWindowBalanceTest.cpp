// The balance of the displayed pose in the studio window: the status bar label, the viewer's
// support polygon and the timeline's marks for keyframes that would tip over.

#include "MosquittoBroker.h"
#include "StudioTestSupport.h"
#include "robot/Angles.h"
#include "robot/RobotChannels.h"
#include "views/StudioTheme.h"
#include "views/TimelineTrackWidget.h"
#include "views/TimelineWidget.h"
#include "views/UrdfViewerWidget.h"

#include <QLabel>
#include <QSlider>

#include <gtest/gtest.h>

#include <cmath>

using namespace studio_test;
using namespace std::chrono_literals;

namespace {

class MainWindowBalanceTest : public ::testing::Test
{
protected:
    MainWindowBalanceTest()
    {
        writeOfflineSettings();
        studio = std::make_unique<Studio>();
    }

    // Slider positions are tenths of a degree.
    void setJoint(int channel, double radians)
    {
        studio->jointSlider(channel)->setValue(int(std::lround(radToDeg(radians) * 10.0)));
    }

    // Thigh forward, knee bent twice as far, ankle back: the sole rises level.
    void liftRightFoot(double thighRadians)
    {
        setJoint(channel::kRightHipPitch, -thighRadians);
        setJoint(channel::kRightKneePitch, 2 * thighRadians);
        setJoint(channel::kRightAnklePitch, -thighRadians);
    }

    QString balanceText() const
    {
        return qobject_cast<QLabel*>(studio->widget("balanceStatus"))->text();
    }

    std::unique_ptr<Studio> studio;
};

TEST_F(MainWindowBalanceTest, LabelFollowsThePoseAsALegIsLiftedAndTheBodyShifted)
{
    ASSERT_NE(studio->widget("balanceStatus"), nullptr);
    EXPECT_EQ(balanceText(), QStringLiteral("🟢 CoM Stable"));
    EXPECT_TRUE(studio->viewer()->balance().leftFootDown);
    EXPECT_TRUE(studio->viewer()->balance().rightFootDown);

    // Lifting the right foot half a millimetre leaves it carrying weight.
    liftRightFoot(0.1);
    EXPECT_EQ(balanceText(), QStringLiteral("🟢 CoM Stable"));
    EXPECT_TRUE(studio->viewer()->balance().rightFootDown);

    // Far enough (17 mm) and the robot stands on its left foot alone, centre of mass beside it.
    liftRightFoot(0.6);
    EXPECT_EQ(balanceText(), QStringLiteral("🔴 CoM Outside Support"));
    EXPECT_FALSE(studio->viewer()->balance().rightFootDown);

    // Leaning the body over the standing foot (sole kept flat) makes it stand again.
    setJoint(channel::kLeftHipRoll, -0.2);
    setJoint(channel::kLeftAnkleRoll, 0.2);
    EXPECT_EQ(balanceText(), QStringLiteral("🟢 CoM Stable"));
    EXPECT_TRUE(studio->viewer()->balance().leftFootDown);
    EXPECT_FALSE(studio->viewer()->balance().rightFootDown);

    // Halfway back the centre of mass hovers just inside the inner edge of the sole.
    setJoint(channel::kLeftHipRoll, -0.05);
    setJoint(channel::kLeftAnkleRoll, 0.05);
    EXPECT_EQ(balanceText(), QStringLiteral("🟡 CoM Near Edge"));
}

TEST_F(MainWindowBalanceTest, KeyframeThatWouldTipOverIsMarkedOnTheTrack)
{
    auto* track = studio->timeline()->findChild<TimelineTrackWidget*>();
    ASSERT_NE(track, nullptr);
    studio->timeline()->findChild<QSlider*>()->setValue(500);
    liftRightFoot(0.6);
    studio->click(QStringLiteral("+ Add Keyframe"));

    ASSERT_EQ(studio->timeline()->findChild<TimelineTrackWidget*>()->duration(), 1000);
    EXPECT_FALSE(track->isKeyframeUnstable(0));
    EXPECT_TRUE(track->isKeyframeUnstable(1));
    EXPECT_FALSE(track->isKeyframeUnstable(2));

    const QImage image = track->grab().toImage();
    const QColor warning = StudioTheme::balanceColour(BalanceStability::Outside);
    // Inside each diamond, clear of the playhead line at 500 ms.
    const int mid = track->height() / 2;
    EXPECT_EQ(image.pixelColor(track->timeToX(500) + 3, mid).rgb(), warning.rgb());
    EXPECT_NE(image.pixelColor(track->timeToX(1000) - 3, mid).rgb(), warning.rgb());
}

} // namespace

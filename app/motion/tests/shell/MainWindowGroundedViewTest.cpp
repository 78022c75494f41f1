// The grounded view: off at start, so the robot hangs from its torso as before; on, a bow
// stands on its feet instead of swinging them off the floor.

#include "MosquittoBroker.h"
#include "StudioTestSupport.h"
#include "robot/Angles.h"
#include "robot/RobotChannels.h"
#include "views/UrdfViewerWidget.h"

#include <QCheckBox>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace studio_test;

namespace {

TEST(MainWindowGroundedViewTest, OffByDefaultAndTogglingItRedrawsABowStandingUp)
{
    writeOfflineSettings();
    Studio studio;
    auto* grounded = qobject_cast<QCheckBox*>(studio.widget("groundedViewCheckBox"));
    ASSERT_NE(grounded, nullptr);
    EXPECT_EQ(grounded->text(), QStringLiteral("🦶 Grounded"));
    EXPECT_FALSE(grounded->isChecked());
    EXPECT_FALSE(studio.viewer()->grounded());
    EXPECT_FALSE(studio.telemetryViewer()->grounded());

    // Both hips bent 0.5 rad: hanging from the torso, the straight legs swing back and up.
    for (const int channel : {channel::kLeftHipPitch, channel::kRightHipPitch})
        studio.jointSlider(channel)->setValue(int(std::lround(radToDeg(0.5) * 10.0)));
    const QImage hanging = renderedFrame(studio.viewer());

    QTest::mouseClick(grounded, Qt::LeftButton);
    ASSERT_TRUE(grounded->isChecked());
    EXPECT_TRUE(studio.viewer()->grounded());
    EXPECT_TRUE(studio.telemetryViewer()->grounded());
    EXPECT_EQ(studio.status(), QStringLiteral("Grounded view enabled."));
    const int changed = differingPixels(hanging, renderedFrame(studio.viewer()));
    EXPECT_GT(changed, 500) << "the bow must be drawn standing";

    QTest::mouseClick(grounded, Qt::LeftButton);
    EXPECT_EQ(studio.status(), QStringLiteral("Grounded view disabled."));
    EXPECT_EQ(differingPixels(hanging, renderedFrame(studio.viewer())), 0)
        << "off draws exactly what it drew before";
}

} // namespace

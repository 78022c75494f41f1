// The window's controllers with the studio's own player, client, timeline and settings,
// but without the window: what they decide does not depend on it.
#include "PollUntil.h"
#include "link/MqttClient.h"
#include "motion/MotionPlayer.h"
#include "motion/MotionSequence.h"
#include "shell/controllers/PlaybackController.h"
#include "shell/controllers/RobotLinkController.h"
#include "views/MotionDocument.h"
#include "views/SettingsDialog.h"
#include "views/TimelineWidget.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using kolvanto::test::pollUntil;

class ControllersTest : public ::testing::Test
{
protected:
    MqttClient client;
    MotionPlayer player;
    TimelineWidget timeline;
    SettingsDialog settings;
    MotionDocument document;
    RobotLinkController link{&client, &player, &timeline, &settings, nullptr};
    PlaybackController playback{&player, &timeline, &document, &link, nullptr};
};

// ---------------------------------------------------------------------------------------------
// Telemetry reaches the views at a bounded rate, never losing the latest report.

struct Shown
{
    ServoPwmArray pwm;
    std::set<int> fresh;
};

class TelemetryDisplayTest : public ControllersTest
{
protected:
    TelemetryDisplayTest()
    {
        QObject::connect(
            &link, &RobotLinkController::telemetryShown, &link,
            [this](const JointAngleArray&, const ServoPwmArray& pwm, const ServoValidArray& fresh) {
                Shown frame{pwm, {}};
                for (int channel = 0; channel < kServoCount; ++channel) {
                    if (fresh[channel])
                        frame.fresh.insert(channel);
                }
                shown.push_back(frame);
            });
    }

    void report(int channel, int pwm)
    {
        ServoPwmArray values{};
        ServoValidArray valid{};
        values[channel] = pwm;
        valid[channel] = true;
        link.onTelemetryReceived(values, valid);
    }

    std::vector<Shown> shown;
};

TEST_F(TelemetryDisplayTest, ReportWithoutDataNeitherDrawsNorDelaysTheNextOne)
{
    link.onTelemetryReceived(ServoPwmArray{}, ServoValidArray{});
    EXPECT_TRUE(shown.empty());

    report(4, 150);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].pwm[4], 150);
    EXPECT_EQ(shown[0].fresh, std::set<int>{4});
}

// Reports inside one refresh interval are drawn together once it ends: the latest value of
// each channel, marked fresh for every channel any of them carried and for no other.
TEST_F(TelemetryDisplayTest, BurstIsDrawnOnceWithItsLatestValues)
{
    report(4, 150);
    ASSERT_EQ(shown.size(), 1u);

    report(9, 160);
    report(12, 170);
    report(9, 161);
    EXPECT_EQ(shown.size(), 1u) << "drawn again inside the refresh interval";

    ASSERT_TRUE(pollUntil([&] { return shown.size() == 2; }));
    EXPECT_EQ(shown[1].pwm[9], 161);
    EXPECT_EQ(shown[1].pwm[12], 170);
    EXPECT_EQ(shown[1].pwm[4], 150) << "a channel keeps its last reported value";
    EXPECT_EQ(shown[1].fresh, (std::set<int>{9, 12}));
}

// ---------------------------------------------------------------------------------------------
// Stopping

class StoppingTest : public ControllersTest
{
protected:
    StoppingTest()
    {
        player.setMotion(MotionSequence::createDefaultStandby(), true);
        player.seek(400, false);
    }
};

// The timeline's Stop button rewinds it right after asking for the blend to standby.
TEST_F(StoppingTest, StopButtonBlendsBackDespiteTheRewind)
{
    emit timeline.stopClicked();
    ASSERT_TRUE(player.isBlending());
    emit timeline.timeChanged(0);
    EXPECT_TRUE(player.isBlending());
}

TEST_F(StoppingTest, EmergencyStopHaltsTheBlendAndEndsSync)
{
    timeline.setSyncToRobot(true);
    ASSERT_TRUE(player.syncToRobot());
    timeline.setPlaying(true);
    emit timeline.stopClicked();
    ASSERT_TRUE(player.isBlending());

    playback.onStopHardwareClicked();

    EXPECT_FALSE(player.isBlending());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(timeline.isPlaying());
    EXPECT_FALSE(timeline.isSyncToRobot());
    EXPECT_FALSE(player.syncToRobot());
}

} // namespace

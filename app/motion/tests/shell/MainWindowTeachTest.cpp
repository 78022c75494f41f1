// Teaching by hand: the simulated robot is relaxed, bent through its own pose topic, and
// its reported pose is captured into a keyframe, with not a single frame sent to it.

#include "StudioLinkSupport.h"
#include "link/RobotProtocol.h"
#include "motion/MotionPlayer.h"
#include "robot/Angles.h"
#include "robot/RobotChannels.h"
#include "views/MotionDocument.h"
#include "views/TimelineTrackWidget.h"
#include "views/TimelineWidget.h"
#include "views/UrdfViewerWidget.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

using namespace studio_test;
using namespace std::chrono_literals;

namespace {

struct HandPosed
{
    int channel;
    int pwm;
    // The angle the calibration gives that position, worked out by hand.
    double degrees;
};

// Left hip pitch: centre 168, 1 degree per unit. Left elbow: centre 159. Right knee:
// centre 150. Head: centre 90, 0.02827433 rad (1.62 degrees) per unit.
const HandPosed kHandPose[] = {
    {channel::kLeftHipPitch, 150, -18.0},
    {channel::kLeftElbow, 120, -39.0},
    {channel::kRightKneePitch, 190, 40.0},
    {channel::kHeadYaw, 60, radToDeg(-30 * 0.02827433)},
};

std::string hexOf(const std::string& text)
{
    return kolvanto::test::RobotPeerProcess::hex({text.begin(), text.end()});
}

// Control messages of one type the robot received, by position.
std::vector<std::size_t> positionsOf(const std::vector<RobotMessage>& messages, int type)
{
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (messages[i].type == type)
            at.push_back(i);
    }
    return at;
}

QAction* motionMenuAction(MainWindow& window, const QString& text)
{
    for (QAction* menu : window.menuBar()->actions()) {
        if (menu->text() != QStringLiteral("&Motion"))
            continue;
        for (QAction* action : menu->menu()->actions()) {
            if (action->text() == text)
                return action;
        }
    }
    return nullptr;
}

class TeachModeTest : public RobotLinkTest
{
protected:
    bool relaxCountReaches(std::size_t count)
    {
        return pollUntil(
            [&] {
                return positionsOf(receivedMessages(*robot), RobotProtocol::Relax).size() >= count;
            },
            5s);
    }

    void selectKeyframeAt(int timeMs)
    {
        auto* track = studio->timeline()->findChild<TimelineTrackWidget*>();
        QTest::mouseClick(track, Qt::LeftButton, Qt::NoModifier,
                          QPoint(track->timeToX(timeMs), track->height() / 2));
    }
};

TEST_F(TeachModeTest, AHandPosedRelaxedRobotIsCapturedIntoTheSelectedKeyframeSendingNothing)
{
    start("teach");
    SimulatedRobot sim(sharedBroker().port(), QStringLiteral("teach"), 50);
    ASSERT_TRUE(pollUntil([&] { return studio->viewer()->hasTelemetry(); }, 10s))
        << sim.output().toStdString();
    // Sync on: even then a capture must not reach the robot.
    setSync(true);
    // A keyframe of the user's own in the middle of the standby motion, selected.
    studio->timeline()->findChild<QSlider*>()->setValue(500);
    studio->click(QStringLiteral("+ Add Keyframe"));
    selectKeyframeAt(500);
    ASSERT_EQ(studio->timeline()->selectedKeyframe(), 1);

    // The first RELAX marks the start: whatever the studio sent before it has arrived.
    studio->click(QStringLiteral("⏸ Relax"));
    ASSERT_TRUE(relaxCountReaches(1));
    std::string pose = "{";
    for (const HandPosed& joint : kHandPose)
        pose += (pose.size() > 1 ? ", \"" : "\"") + std::to_string(joint.channel) +
                "\": " + std::to_string(joint.pwm);
    robot->command("rawtopic robot/kolvanto/teach/sim/pose " + hexOf(pose + "}"));
    ASSERT_TRUE(pollUntil(
        [&] {
            for (const HandPosed& joint : kHandPose) {
                if (studio->viewer()->telemetryJointPwm()[joint.channel] != joint.pwm)
                    return false;
            }
            return true;
        },
        10s))
        << sim.output().toStdString();

    studio->click(QStringLiteral("📥 Capture Pose"));
    EXPECT_EQ(studio->status(), QStringLiteral("Captured the robot's pose."));
    for (const HandPosed& joint : kHandPose)
        EXPECT_EQ(studio->jointSlider(joint.channel)->value(), std::lround(joint.degrees * 10))
            << "channel " << joint.channel;

    // A second RELAX closes the window: the broker keeps the studio's order, so anything the
    // capture had sent would sit between the two.
    studio->click(QStringLiteral("⏸ Relax"));
    ASSERT_TRUE(relaxCountReaches(2));
    const std::vector<RobotMessage> messages = receivedMessages(*robot);
    const std::vector<std::size_t> relaxes = positionsOf(messages, RobotProtocol::Relax);
    ASSERT_EQ(relaxes.size(), 2u);
    EXPECT_EQ(relaxes[1], relaxes[0] + 1) << "the capture sent something to the robot";

    studio->click(QStringLiteral("⟳ Update Keyframe"));
    const MotionSequence::Keyframe& stored =
        studio->window().findChild<MotionDocument*>()->motion().keyframes[1];
    const double halfUnit = degToRad(0.5);
    for (const HandPosed& joint : kHandPose) {
        EXPECT_NEAR(stored.angles[joint.channel], degToRad(joint.degrees), halfUnit)
            << "channel " << joint.channel;
        EXPECT_EQ(stored.pwm[joint.channel], joint.pwm) << "channel " << joint.channel;
    }
    // The joints nobody touched report their centres: angle 0.
    EXPECT_NEAR(stored.angles[channel::kRightElbow], 0.0, halfUnit);
}

TEST_F(TeachModeTest, WithoutTelemetryNothingIsCapturedAndTheMenuSaysSo)
{
    writeLinkSettings({sharedBroker().port(), QStringLiteral("silent"), false, 20});
    Studio offline;
    const int before = offline.jointSlider(channel::kLeftElbow)->value();
    QAction* capture = motionMenuAction(offline.window(), QStringLiteral("Capture Pose"));
    ASSERT_TRUE(capture);
    capture->trigger();
    EXPECT_EQ(offline.status(),
              QStringLiteral("No fresh robot telemetry: the pose was not captured."));
    EXPECT_EQ(offline.jointSlider(channel::kLeftElbow)->value(), before);
}

} // namespace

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

    // The standby motion with a keyframe of the user's own at 500 ms, and the simulated robot
    // reporting.
    void startWithUserKeyframe(const std::string& robotId)
    {
        start(robotId);
        sim = std::make_unique<SimulatedRobot>(sharedBroker().port(),
                                               QString::fromStdString(robotId), 50);
        ASSERT_TRUE(pollUntil([&] { return studio->viewer()->hasTelemetry(); }, 10s))
            << sim->output().toStdString();
        studio->timeline()->findChild<QSlider*>()->setValue(500);
        studio->click(QStringLiteral("+ Add Keyframe"));
    }

    // Relaxes the robot and bends it into kHandPose through its own pose topic.
    void bendRelaxedRobot(const std::string& robotId)
    {
        studio->click(QStringLiteral("⏸ Relax"));
        ASSERT_TRUE(relaxCountReaches(1));
        std::string pose = "{";
        for (const HandPosed& joint : kHandPose)
            pose += (pose.size() > 1 ? ", \"" : "\"") + std::to_string(joint.channel) +
                    "\": " + std::to_string(joint.pwm);
        robot->command("rawtopic robot/kolvanto/" + robotId + "/sim/pose " + hexOf(pose + "}"));
        ASSERT_TRUE(pollUntil(
            [&] {
                for (const HandPosed& joint : kHandPose) {
                    if (studio->viewer()->telemetryJointPwm()[joint.channel] != joint.pwm)
                        return false;
                }
                return true;
            },
            10s))
            << sim->output().toStdString();
    }

    // The sliders show the hand pose.
    void expectSlidersShowHandPose()
    {
        for (const HandPosed& joint : kHandPose)
            EXPECT_EQ(studio->jointSlider(joint.channel)->value(), std::lround(joint.degrees * 10))
                << "channel " << joint.channel;
    }

    const MotionSequence& motion()
    {
        return studio->window().findChild<MotionDocument*>()->motion();
    }

    void expectHandPoseIn(const MotionSequence::Keyframe& stored)
    {
        const double halfUnit = degToRad(0.5);
        for (const HandPosed& joint : kHandPose) {
            EXPECT_NEAR(stored.angles[joint.channel], degToRad(joint.degrees), halfUnit)
                << "channel " << joint.channel;
            EXPECT_EQ(stored.pwm[joint.channel], joint.pwm) << "channel " << joint.channel;
        }
        // The joints nobody touched report their centres: angle 0.
        EXPECT_NEAR(stored.angles[channel::kRightElbow], 0.0, halfUnit);
    }

    bool pendingShown()
    {
        QWidget* bar = studio->widget("capturedPoseBar");
        return bar && bar->isVisible();
    }

    std::unique_ptr<SimulatedRobot> sim;

    void selectKeyframeAt(int timeMs)
    {
        auto* track = studio->timeline()->findChild<TimelineTrackWidget*>();
        QTest::mouseClick(track, Qt::LeftButton, Qt::NoModifier,
                          QPoint(track->timeToX(timeMs), track->height() / 2));
    }
};

TEST_F(TeachModeTest, AHandPosedRelaxedRobotIsCapturedIntoTheSelectedKeyframeSendingNothing)
{
    ASSERT_NO_FATAL_FAILURE(startWithUserKeyframe("teach"));
    // Sync on: even then a capture must not reach the robot.
    setSync(true);
    selectKeyframeAt(500);
    ASSERT_EQ(studio->timeline()->selectedKeyframe(), 1);

    // The first RELAX marks the start: whatever the studio sent before it has arrived.
    ASSERT_NO_FATAL_FAILURE(bendRelaxedRobot("teach"));

    studio->click(QStringLiteral("📥 Capture Pose"));
    EXPECT_EQ(studio->status(), QStringLiteral("Captured the robot's pose."));
    expectSlidersShowHandPose();

    // A second RELAX closes the window: the broker keeps the studio's order, so anything the
    // capture had sent would sit between the two.
    studio->click(QStringLiteral("⏸ Relax"));
    ASSERT_TRUE(relaxCountReaches(2));
    const std::vector<RobotMessage> messages = receivedMessages(*robot);
    const std::vector<std::size_t> relaxes = positionsOf(messages, RobotProtocol::Relax);
    ASSERT_EQ(relaxes.size(), 2u);
    EXPECT_EQ(relaxes[1], relaxes[0] + 1) << "the capture sent something to the robot";

    studio->click(QStringLiteral("⟳ Update Keyframe"));
    expectHandPoseIn(motion().keyframes[1]);
}

// As the README teaches: capture first, then go to the keyframe and store it there.
TEST_F(TeachModeTest, ACapturedPoseOutlivesPlayheadAndSelectionUntilAKeyframeStoresIt)
{
    ASSERT_NO_FATAL_FAILURE(startWithUserKeyframe("pending"));
    ASSERT_NO_FATAL_FAILURE(bendRelaxedRobot("pending"));
    EXPECT_FALSE(pendingShown());
    studio->click(QStringLiteral("📥 Capture Pose"));
    EXPECT_TRUE(pendingShown());

    studio->timeline()->findChild<QSlider*>()->setValue(800);
    expectSlidersShowHandPose();
    selectKeyframeAt(500);
    ASSERT_EQ(studio->timeline()->selectedKeyframe(), 1);
    expectSlidersShowHandPose();
    EXPECT_TRUE(pendingShown());

    studio->click(QStringLiteral("⟳ Update Keyframe"));
    expectHandPoseIn(motion().keyframes[1]);
    EXPECT_FALSE(pendingShown());
}

TEST_F(TeachModeTest, DiscardingTheCapturedPoseShowsTheMotionAgain)
{
    ASSERT_NO_FATAL_FAILURE(startWithUserKeyframe("discard"));
    ASSERT_NO_FATAL_FAILURE(bendRelaxedRobot("discard"));
    const MotionSequence before = motion();
    studio->click(QStringLiteral("📥 Capture Pose"));
    studio->timeline()->findChild<QSlider*>()->setValue(250);
    expectSlidersShowHandPose();

    studio->click(QStringLiteral("Discard"));
    EXPECT_FALSE(pendingShown());
    EXPECT_EQ(studio->status(), QStringLiteral("Discarded the captured pose."));
    JointAngleArray shown{};
    ServoPwmArray pwm{};
    before.evaluate(250, shown, pwm);
    for (const HandPosed& joint : kHandPose)
        EXPECT_EQ(studio->jointSlider(joint.channel)->value(),
                  std::lround(radToDeg(shown[joint.channel]) * 10))
            << "channel " << joint.channel;
    // Now a scrub shows the motion, as without a capture.
    studio->timeline()->findChild<QSlider*>()->setValue(500);
    EXPECT_EQ(studio->jointSlider(channel::kLeftElbow)->value(),
              std::lround(radToDeg(before.keyframes[1].angles[channel::kLeftElbow]) * 10));
    EXPECT_TRUE(motion().toJson() == before.toJson());
}

// Into the keyframe at the playhead, or a new one there; either way one undo step.
TEST_F(TeachModeTest, CaptureIntoKeyframeHereStoresAtThePlayheadAsOneUndoStep)
{
    ASSERT_NO_FATAL_FAILURE(startWithUserKeyframe("here"));
    ASSERT_NO_FATAL_FAILURE(bendRelaxedRobot("here"));
    QAction* captureHere =
        motionMenuAction(studio->window(), QStringLiteral("Capture into Keyframe Here"));
    ASSERT_TRUE(captureHere);
    QAction* undo = studio->menuAction(QStringLiteral("&Edit"), QStringLiteral("&Undo"));
    ASSERT_TRUE(undo);

    struct Case
    {
        int playheadMs;
        std::size_t keyframesAfter;
        int storedIndex;
        QString status;
    };
    const Case cases[] = {
        {500, 3, 1, QStringLiteral("Captured the robot's pose. Stored in keyframe 1 at 500 ms.")},
        {250, 4, 1,
         QStringLiteral("Captured the robot's pose. Added as a new keyframe at 250 ms.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.playheadMs);
        const MotionSequence before = motion();
        studio->timeline()->findChild<QSlider*>()->setValue(c.playheadMs);
        captureHere->trigger();
        EXPECT_EQ(studio->status(), c.status);
        ASSERT_EQ(motion().keyframes.size(), c.keyframesAfter);
        EXPECT_EQ(motion().keyframes[std::size_t(c.storedIndex)].timeMs, c.playheadMs);
        expectHandPoseIn(motion().keyframes[std::size_t(c.storedIndex)]);
        EXPECT_FALSE(pendingShown());
        undo->trigger();
        EXPECT_TRUE(motion().toJson() == before.toJson());
    }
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

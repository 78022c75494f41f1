// The Physics tab against the real engine: a run happens on a worker while the window's
// event loop keeps turning, reports progress and its verdict, can be cancelled or replaced,
// and re-runs once after a burst of edits.

#include "ModelFiles.h"
#include "PollUntil.h"

#include "motion/MotionSequence.h"
#include "robot/RobotModel.h"
#include "robot/StaticBalance.h"
#include "robot/JointCalibration.h"
#include "views/PhysicsController.h"
#include "views/PhysicsPanel.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using kolvanto::test::pollUntil;
using namespace std::chrono_literals;

namespace {

std::shared_ptr<const RobotModel> shippedRobot()
{
    return RobotModel::loadShared(QString::fromStdString(shippedModelPath("kolvanto.urdf")),
                                  *JointCalibration::instance());
}

// Standby for a while: the robot has nothing to do but stand.
MotionSequence standing(int durationMs)
{
    MotionSequence motion = MotionSequence::createDefaultStandby();
    motion.keyframes.back().timeMs = durationMs;
    motion.durationMs = durationMs;
    return motion;
}

// Both hips bent forward and the ankles back, far enough that the static balance puts the
// centre of mass well outside the feet.
MotionSequence tipping(const StaticBalance& balance)
{
    JointAngleArray pose = JointCalibration::instance()->defaultAngles();
    for (int hip : {3, 12})
        pose[hip] = 1.2;
    MotionSequence motion;
    motion.addKeyframe(0, JointCalibration::instance()->defaultAngles(), "linear");
    motion.addKeyframe(800, pose, "linear");
    motion.durationMs = 3000;
    EXPECT_EQ(balance.analyze(pose).stability, BalanceStability::Outside)
        << "the test pose must be out of balance";
    return motion;
}

class PhysicsPanelTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(initShippedModel()); }

    void SetUp() override
    {
        robot = shippedRobot();
        ASSERT_TRUE(robot);
        QString error;
        ASSERT_TRUE(controller.setRobot(robot, *JointCalibration::instance(), &error))
            << error.toStdString();
    }

    std::shared_ptr<const RobotModel> robot;
    PhysicsController controller;
};

TEST_F(PhysicsPanelTest, ARunLeavesTheEventLoopTurningAndReportsProgressAndItsVerdict)
{
    QSignalSpy progress(&controller, &PhysicsController::progressed);
    QSignalSpy finished(&controller, &PhysicsController::finished);
    // A timer on the GUI thread: its ticks show the event loop is not blocked meanwhile.
    int ticks = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++ticks; });
    heartbeat.start(10);

    controller.setCycles(1);
    controller.simulate(standing(3000));
    EXPECT_TRUE(controller.isRunning());
    ASSERT_TRUE(pollUntil([&] { return finished.size() == 1; }, 120s));
    EXPECT_GT(ticks, 0);
    ASSERT_FALSE(progress.isEmpty());
    double last = 0.0;
    for (const QList<QVariant>& share : progress) {
        EXPECT_GE(share.front().toDouble(), last);
        last = share.front().toDouble();
    }
    EXPECT_EQ(controller.lastReport().verdict, PhysicsReport::Verdict::StaysUp);
    EXPECT_FALSE(controller.isRunning());
    EXPECT_EQ(PhysicsPanel::verdictLine(controller.lastReport()),
              QStringLiteral("🟢 Physics: stays up"));
}

TEST_F(PhysicsPanelTest, APoseOutsideTheFeetFallsAndThePanelSaysWhen)
{
    const StaticBalance balance(robot);
    const MotionSequence motion = tipping(balance);
    PhysicsPanel panel(&controller, [&] { return motion; });
    QSignalSpy finished(&controller, &PhysicsController::finished);
    panel.findChild<QPushButton*>(QStringLiteral("simulatePhysicsButton"))->click();
    ASSERT_TRUE(pollUntil([&] { return finished.size() == 1; }, 120s));
    const PhysicsReport& report = controller.lastReport();
    ASSERT_NE(report.verdict, PhysicsReport::Verdict::StaysUp);
    const std::optional<int> fallMs = PhysicsPanel::fallTimeMs(report);
    ASSERT_TRUE(fallMs);
    EXPECT_GT(*fallMs, 0);
    const QString shown = panel.findChild<QLabel*>(QStringLiteral("physicsVerdict"))->text();
    EXPECT_EQ(shown, PhysicsPanel::verdictLine(report));
    EXPECT_TRUE(shown.contains(QStringLiteral("falls")) ||
                shown.contains(QStringLiteral("marginal")))
        << shown.toStdString();
    // The replay follows the nominal run: before the fall the torso is up, long after it is
    // low on the floor.
    const auto before = controller.replaySampleAt(0);
    const auto after = controller.replaySampleAt(*fallMs + 1500);
    ASSERT_TRUE(before && after);
    EXPECT_GT(before->torsoPosition[2], after->torsoPosition[2] + 0.03);
}

// Cancel ends a long run with a cancelled report; a new run replaces a running one, whose
// report is never delivered; destroying a controller mid-run neither hangs nor crashes.
TEST_F(PhysicsPanelTest, CancelAndReplaceEndRunsThatNoLongerMatter)
{
    QSignalSpy finished(&controller, &PhysicsController::finished);
    controller.setCycles(1);
    controller.simulate(standing(60000));
    controller.cancel();
    ASSERT_TRUE(pollUntil([&] { return finished.size() == 1; }, 60s));
    EXPECT_TRUE(controller.lastReport().cancelled);
    EXPECT_EQ(PhysicsPanel::verdictLine(controller.lastReport()),
              QStringLiteral("Physics: cancelled"));

    controller.simulate(standing(60000));
    controller.simulate(standing(1000));
    ASSERT_TRUE(pollUntil([&] { return finished.size() == 2; }, 120s));
    EXPECT_EQ(controller.lastReport().verdict, PhysicsReport::Verdict::StaysUp);
    EXPECT_LT(controller.lastReport().nominal()->simulatedS, 10.0) << "the short motion's report";

    auto doomed = std::make_unique<PhysicsController>();
    QString error;
    ASSERT_TRUE(doomed->setRobot(robot, *JointCalibration::instance(), &error));
    doomed->simulate(standing(60000));
    doomed.reset();
}

// Edits in a burst start one run, a moment after the last of them.
TEST_F(PhysicsPanelTest, RerunAfterEditsRunsOnceAfterABurst)
{
    QSignalSpy started(&controller, &PhysicsController::started);
    QSignalSpy finished(&controller, &PhysicsController::finished);
    controller.setCycles(1);
    controller.motionEdited(standing(1000));
    EXPECT_TRUE(started.isEmpty()) << "off unless asked for";
    controller.setRerunAfterEdits(true);
    for (int edit = 0; edit < 5; ++edit)
        controller.motionEdited(standing(1000 + 100 * edit));
    ASSERT_TRUE(pollUntil([&] { return finished.size() == 1; }, 120s));
    EXPECT_EQ(started.size(), 1);
}

} // namespace

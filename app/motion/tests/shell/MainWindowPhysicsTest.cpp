// The physics preview in the studio window: Motion → Simulate Physics runs on a worker while
// the window keeps answering, and the status bar gives the verdict the robot's geometry
// predicts.

#include "MosquittoBroker.h"
#include "StudioTestSupport.h"
#include "motion/MotionSequence.h"
#include "robot/RobotModel.h"
#include "robot/StaticBalance.h"
#include "robot/JointCalibration.h"

#include <QAction>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>

using namespace studio_test;
using namespace std::chrono_literals;

namespace {

TEST(MainWindowPhysicsTest, SimulatingTheBowKeepsTheWindowAnsweringAndSaysItFallsBackward)
{
    writeOfflineSettings();
    Studio studio;
    ASSERT_TRUE(studio.window().loadMotionFile(QStringLiteral(":/motions/bow.kmo.json")));

    // The bow's deepest keyframe puts the centre of mass behind the heels: the static
    // balance of the same robot says so, and a robot held there tips over backward.
    MotionSequence bow;
    ASSERT_TRUE(bow.loadFromFile(":/motions/bow.kmo.json"));
    const StaticBalance balance(
        RobotModel::loadShared(QStringLiteral(":/model/kolvanto.urdf"), *JointCalibration::instance()));
    bool behind = false;
    for (const MotionSequence::Keyframe& key : bow.keyframes) {
        // Compared on the ground, x forward: the rearmost corner of the feet against the
        // centre of mass dropped onto the ground.
        const BalanceReport report = balance.analyze(key.angles);
        if (report.supportPolygon.empty())
            continue;
        double rearmost = report.torsoOnGround.apply(report.supportPolygon.front()).x;
        for (const Vec3& corner : report.supportPolygon)
            rearmost = std::min(rearmost, report.torsoOnGround.apply(corner).x);
        behind = behind || report.torsoOnGround.apply(report.groundProjection).x < rearmost;
    }
    ASSERT_TRUE(behind) << "the bow's keyframes must put the centre of mass behind the feet";

    QAction* simulate = studio.menuAction(QStringLiteral("&Motion"), QStringLiteral("Simulate"));
    ASSERT_NE(simulate, nullptr);
    EXPECT_EQ(simulate->shortcut(), QKeySequence(Qt::Key_F5));
    auto* status = qobject_cast<QLabel*>(studio.widget("physicsStatus"));
    ASSERT_NE(status, nullptr);
    simulate->trigger();
    // The window answers a call queued after the trigger while the run is still going.
    bool answeredDuringRun = false;
    QMetaObject::invokeMethod(
        &studio.window(),
        [&] { answeredDuringRun = !status->text().contains(QStringLiteral("falls")); },
        Qt::QueuedConnection);
    ASSERT_TRUE(pollUntil([&] { return status->text().contains(QStringLiteral("falls")); }, 180s))
        << status->text().toStdString();
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("🔴 Physics: falls backward at ")))
        << status->text().toStdString();
    EXPECT_TRUE(answeredDuringRun) << "the window waited for the simulation";
}

} // namespace

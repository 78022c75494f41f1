// Poses streaming from the window to a robot: slider drags through the throttle, playback,
// "Play on Robot" and the simulated robot closing the loop through its telemetry.

#include "StudioLinkSupport.h"
#include "link/MqttClient.h"
#include "motion/MotionLibrary.h"
#include "motion/MotionPlayer.h"
#include "robot/JointCalibration.h"
#include "views/MotionLibraryWidget.h"
#include "views/TimelineTrackWidget.h"
#include "views/TimelineWidget.h"
#include "views/UrdfViewerWidget.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace studio_test;
using namespace std::chrono_literals;

namespace {

constexpr double kRadPerDeg = 0.017453292519943295;
constexpr int kCentreCommand = 3;

int pwmOfSlider(int channel, int sliderValue)
{
    return JointCalibration::instance()->angleToPwm(channel, kRadPerDeg * (sliderValue / 10.0), 0);
}

class MainWindowStreamingTest : public RobotLinkTest
{
protected:
    // A drag of `steps` page steps (one degree each), `intervalMs` apart, by keyboard. With
    // no interval, no event runs between the steps: the throttle cannot fire among them.
    void drag(int channel, int steps, int intervalMs)
    {
        QSlider* slider = studio->jointSlider(channel);
        slider->setFocus();
        for (int i = 0; i < steps; ++i) {
            QTest::keyClick(slider, Qt::Key_PageUp);
            if (intervalMs > 0)
                QTest::qWait(intervalMs);
        }
    }

    // Sends a command the robot must receive after every frame sent before it (the broker
    // keeps one client's order) and waits for it: then nothing sent earlier is on its way.
    void flushWithMarker()
    {
        const std::size_t before = robot->frames().size();
        studio->click(QStringLiteral("🎯 Center"));
        ASSERT_TRUE(pollUntil(
            [&] {
                const auto messages = receivedMessages(*robot);
                return messages.size() > before && messages.back().type == kCentreCommand;
            },
            5s));
    }

    // Waits until the latest message the robot received sets the channel to the value.
    bool lastFrameArrives(int channel, int pwm)
    {
        return pollUntil(
            [&] {
                const auto messages = receivedMessages(*robot);
                return !messages.empty() && messages.back().channels.count(channel) &&
                       messages.back().channels.at(channel) == pwm;
            },
            5s);
    }

    // The control messages before the marker.
    std::vector<RobotMessage> messagesBeforeMarker() const
    {
        std::vector<RobotMessage> messages = receivedMessages(*robot);
        messages.pop_back();
        return messages;
    }
};

TEST_F(MainWindowStreamingTest, SyncToggleReportsItsState)
{
    start("synctext");
    setSync(true);
    EXPECT_EQ(
        studio->status(),
        QStringLiteral("⚡ Robot synchronization ACTIVE. Motion commands streaming to robot."));
    setSync(false);
    EXPECT_EQ(studio->status(), QStringLiteral("Robot synchronization PAUSED."));
}

// The first change goes out at once, later ones at most once per 1000/rate ms, and the
// last value always follows.
TEST_F(MainWindowStreamingTest, SliderDragIsThrottledAndEndsOnTheLastValue)
{
    const struct
    {
        const char* name;
        int rateHz;
        int steps;
        int intervalMs;
    } cases[] = {{"three changes at once at 20 Hz", 20, 3, 0},
                 {"a longer drag at 20 Hz", 20, 25, 10},
                 {"a drag at 5 Hz", 5, 12, 40},
                 {"a drag at 50 Hz", 50, 20, 5}};
    const int channel = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(std::string("throttle") + std::to_string(c.rateHz) + "_" + std::to_string(c.steps),
              c.rateHz);
        setSync(true);
        // When the window handed each frame on: the throttle's own timing, free of network jitter.
        std::vector<std::chrono::steady_clock::time_point> sentAt;
        QObject::connect(studio->client(), &MqttClient::messageSent, studio->client(),
                         [&sentAt](int) { sentAt.push_back(std::chrono::steady_clock::now()); });
        const auto began = std::chrono::steady_clock::now();
        drag(channel, c.steps, c.intervalMs);
        const double dragMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
                .count();
        const int finalPwm = pwmOfSlider(channel, studio->jointSlider(channel)->value());
        ASSERT_EQ(studio->jointSlider(channel)->value(), c.steps * 10);
        const int intervalMs = 1000 / c.rateHz;
        ASSERT_TRUE(lastFrameArrives(channel, finalPwm));
        // What the window sends after the marker cannot arrive before it.
        const std::size_t sentBeforeMarker = sentAt.size();
        flushWithMarker();
        const auto messages = messagesBeforeMarker();
        ASSERT_GE(messages.size(), 2u);
        ASSERT_EQ(sentBeforeMarker, messages.size()) << "every frame sent reached the robot";
        // After a connection the first frame carries every channel, then only the dragged one.
        EXPECT_EQ(messages.front().type, 8);
        EXPECT_EQ(messages.front().channels.size(), 17u);
        EXPECT_EQ(messages.front().channels.at(channel), pwmOfSlider(channel, 10));
        for (std::size_t i = 1; i < messages.size(); ++i) {
            EXPECT_EQ(messages[i].type, 8);
            EXPECT_EQ(messages[i].channels.size(), 1u) << "frame " << i;
            const double gapMs =
                std::chrono::duration<double, std::milli>(sentAt[i] - sentAt[i - 1]).count();
            EXPECT_GE(gapMs, intervalMs * 0.9) << "frame " << i;
        }
        EXPECT_EQ(messages.back().channels.at(channel), finalPwm);
        EXPECT_LE(messages.size(), static_cast<std::size_t>(dragMs / intervalMs) + 2);
        if (c.intervalMs == 0) {
            // The first change at once, the other two as one frame when the throttle fires.
            EXPECT_EQ(messages.size(), 2u);
        }
        studio.reset();
        robot.reset();
    }
}

TEST_F(MainWindowStreamingTest, NothingIsSentWithSyncOff)
{
    start("nosync");
    setSync(false);
    drag(5, 10, 10);
    // The robot was listening all along: the marker arrives, and nothing before it.
    flushWithMarker();
    EXPECT_TRUE(messagesBeforeMarker().empty());
}

TEST_F(MainWindowStreamingTest, PlayOnRobotStreamsAPresetAndTurnsSyncOn)
{
    start("preset");
    const QString preset = QStringLiteral(":/motions/walk_forward.kmo.json");
    ASSERT_TRUE(QFile::exists(preset));
    MotionSequence expected;
    ASSERT_TRUE(expected.loadFromFile(preset.toStdString()));

    auto* library = studio->window().findChild<MotionLibraryWidget*>();
    library->selectFile(preset);
    ASSERT_EQ(library->selectedFilePath(), preset);
    ASSERT_FALSE(studio->timelineCheck(QStringLiteral("⚡ Sync to Robot"))->isChecked());
    studio->click(QStringLiteral("▶ Play on Robot"));

    EXPECT_EQ(studio->status(), QStringLiteral("Streaming motion '%1' to robot...")
                                    .arg(QString::fromStdString(expected.name)));
    EXPECT_TRUE(studio->timelineCheck(QStringLiteral("⚡ Sync to Robot"))->isChecked());
    EXPECT_TRUE(studio->player()->syncToRobot());
    EXPECT_TRUE(studio->player()->isPlaying());
    EXPECT_TRUE(studio->timeline()->isPlaying());
    EXPECT_EQ(studio->player()->sequence().keyframes.size(), expected.keyframes.size());

    ASSERT_TRUE(framesArrive(*robot, 8))
        << robot->frames().size() << " frames; playing " << studio->player()->isPlaying() << " at "
        << studio->player()->currentTimeMs();
    const auto messages = receivedMessages(*robot);
    EXPECT_EQ(messages.front().channels.size(), 17u);
    for (const RobotMessage& m : messages) {
        EXPECT_EQ(m.type, 8);
        EXPECT_FALSE(m.channels.empty());
    }
    // The timeline follows the player while it streams.
    EXPECT_GT(studio->timeline()->currentTime(), 0);
    studio->click(QStringLiteral("⏸ Pause"));
    EXPECT_EQ(studio->timeline()->currentTime(), studio->player()->currentTimeMs());
}

TEST_F(MainWindowStreamingTest, SynthesizedGaitStreamsWhenPlayedWithSync)
{
    start("gait");
    QTest::mouseClick(qobject_cast<QAbstractButton*>(studio->widget("synthesizeGaitButton")),
                      Qt::LeftButton);
    flushWithMarker();
    EXPECT_TRUE(messagesBeforeMarker().empty()) << "synthesis alone sends nothing";
    setSync(true);
    studio->click(QStringLiteral("▶ Play"));
    ASSERT_TRUE(framesArrive(*robot, 11))
        << robot->frames().size() << " frames; playing " << studio->player()->isPlaying() << " at "
        << studio->player()->currentTimeMs();
    studio->click(QStringLiteral("⏸ Pause"));
    // The robot holds exactly the pose the window shows.
    flushWithMarker();
    ServoPwmArray robotPose{};
    for (const RobotMessage& m : messagesBeforeMarker()) {
        for (const auto& [ch, value] : m.channels)
            robotPose[ch] = value;
    }
    EXPECT_EQ(robotPose, studio->player()->currentPwm());
}

// Undo is an edit like any other: with sync on, the robot takes the restored pose.
TEST_F(MainWindowStreamingTest, UndoWithSyncSendsTheRestoredPose)
{
    start("undo");
    QTest::mouseClick(qobject_cast<QAbstractButton*>(studio->widget("synthesizeGaitButton")),
                      Qt::LeftButton);
    const MotionSequence synthesized = studio->player()->sequence();
    setSync(true);
    const int timeMs = 530;
    studio->timeline()->findChild<QSlider*>()->setValue(timeMs);
    studio->jointSlider(8)->setValue(studio->jointSlider(8)->value() + 250);
    studio->click(QStringLiteral("+ Add Keyframe"));
    ASSERT_NE(studio->player()->sequence().keyframes.size(), synthesized.keyframes.size());

    QAction* undo = nullptr;
    for (QAction* menu : studio->window().menuBar()->actions()) {
        for (QAction* action : menu->menu()->actions()) {
            if (action->text().startsWith(QStringLiteral("&Undo")))
                undo = action;
        }
    }
    ASSERT_NE(undo, nullptr);
    undo->trigger();
    JointAngleArray angles{};
    ServoPwmArray restored{};
    synthesized.evaluate(timeMs, angles, restored);
    EXPECT_EQ(studio->player()->currentPwm(), restored);

    flushWithMarker();
    ServoPwmArray robotPose{};
    for (const RobotMessage& m : messagesBeforeMarker()) {
        for (const auto& [ch, value] : m.channels)
            robotPose[ch] = value;
    }
    EXPECT_EQ(robotPose, restored);
}

// The whole loop: a slider drag moves the simulated servo and its telemetry moves the ghost.
TEST_F(MainWindowStreamingTest, SimulatedRobotFollowsAndReportsBack)
{
    SimulatedRobot sim(sharedBroker().port(), QStringLiteral("simloop"), 50);
    ASSERT_TRUE(sim.running());
    studio = connectedStudio(sharedBroker().port(), QStringLiteral("simloop"));
    ASSERT_TRUE(pollUntil([&] { return studio->viewer()->hasTelemetry(); }, 10s))
        << sim.output().toStdString();
    setSync(true);

    const int channel = 10;
    const struct
    {
        const char* name;
        int steps;
    } cases[] = {{"raise", 30}, {"raise further", 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSlider* slider = studio->jointSlider(channel);
        slider->setFocus();
        for (int i = 0; i < c.steps; ++i)
            QTest::keyClick(slider, Qt::Key_PageUp);
        const int target = studio->player()->currentPwm()[channel];
        EXPECT_TRUE(pollUntil(
            [&] {
                return studio->viewer()->telemetryJointPwm()[channel] == target &&
                       studio->telemetryViewer()->jointPwm()[channel] == target;
            },
            10s))
            << "robot reports " << studio->viewer()->telemetryJointPwm()[channel] << ", sent "
            << target;
    }

    studio->click(QStringLiteral("🎯 Center"));
    const int centre = JointCalibration::instance()->getCalibration(channel).center;
    EXPECT_TRUE(
        pollUntil([&] { return studio->viewer()->telemetryJointPwm()[channel] == centre; }, 10s));
}

} // namespace

// A slider edit that goes into the selected keyframe under the playhead streams like any
// other, and the keyframe holds what the robot was sent. The keyframe is the end of a new
// motion, which loops: there the player shows the start, yet the slider keeps its pose.
TEST_F(MainWindowStreamingTest, SliderEditsAtASelectedKeyframeStreamAsBefore)
{
    start("keyframe_edit");
    studio->click(QStringLiteral("+ New"));
    auto* track = studio->timeline()->findChild<TimelineTrackWidget*>();
    QTest::mouseClick(track, Qt::LeftButton, Qt::NoModifier,
                      QPoint(track->timeToX(1000), track->height() / 2));
    ASSERT_EQ(studio->timeline()->selectedKeyframeAtPlayhead(), 1);
    setSync(true);
    const int channel = 5;
    drag(channel, 6, 10);
    ASSERT_EQ(studio->jointSlider(channel)->value(), 60);
    const int finalPwm = pwmOfSlider(channel, studio->jointSlider(channel)->value());
    EXPECT_EQ(studio->player()->sequence().keyframes[1].pwm[channel], finalPwm);
    EXPECT_TRUE(lastFrameArrives(channel, finalPwm));
}

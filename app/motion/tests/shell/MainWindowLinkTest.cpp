// The window's robot link against a real broker and the independent paho robot: start-up
// connection, the toolbar label, commands, settings, and telemetry drawn in the views.

#include "SettingsTestSupport.h"
#include "StudioLinkSupport.h"
#include "link/MqttClient.h"
#include "motion/MotionPlayer.h"
#include "motion/MotionSequence.h"
#include "robot/JointCalibration.h"
#include "views/MotionLibraryWidget.h"
#include "views/SettingsDialog.h"
#include "views/TimelineWidget.h"
#include "views/UrdfViewerWidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace studio_test;
using namespace std::chrono_literals;
using kolvanto::test::MosquittoBroker;

namespace {

// Clears stored settings and the auto-connect variable before each test, and the variable again
// after it. One test's environment therefore never carries into the next.
class MainWindowLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clearSettings();
        qunsetenv("KOLVANTO_DISABLE_AUTO_MQTT");
    }
    void TearDown() override { qunsetenv("KOLVANTO_DISABLE_AUTO_MQTT"); }
};

// Only an unset variable lets the studio connect on start. Any value, including 0 and the empty
// string, disables it.
TEST_F(MainWindowLinkTest, AutoConnectUnlessTheEnvironmentSaysOtherwise)
{
    MosquittoBroker& broker = sharedBroker();
    const struct
    {
        const char* name;
        const char* env; // null: unset
        bool connects;
    } cases[] = {
        {"unset", nullptr, true}, {"zero", "0", false}, {"one", "1", false}, {"empty", "", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.env)
            qputenv("KOLVANTO_DISABLE_AUTO_MQTT", c.env);
        else
            qunsetenv("KOLVANTO_DISABLE_AUTO_MQTT");
        writeLinkSettings({broker.port(), QStringLiteral("envcase"), true, 20});
        const int before = brokerClientConnections(broker);
        Studio studio;
        // Cases that must not connect wait only 1.5 s, enough time for a start-up connection to
        // show.
        const bool connected = studio.waitConnected(c.connects ? 15s : 1500ms);
        EXPECT_EQ(connected, c.connects);
        // The broker's own count must agree: a new client connection exactly when the case
        // connects.
        EXPECT_EQ(brokerClientConnections(broker) > before, c.connects);
        if (!c.connects) {
            EXPECT_EQ(studio.mqttLabel(), QStringLiteral("MQTT: Disconnected"));
            EXPECT_EQ(studio.mqttLabelSignal(), SignalColour::Red);
        }
    }
}

// On a laptop screen the link and the robot stay in sight, in their colours, beside a long
// status message; and a broker that answers is not taken for a robot that does.
TEST_F(MainWindowLinkTest, LinkAndRobotStayInSightAtLaptopSizesAndASilentRobotIsNamed)
{
    const std::unique_ptr<Studio> studio =
        connectedStudio(sharedBroker().port(), QStringLiteral("laptop"));
    // The session must really be live, since the robot label below is judged against a working
    // link.
    ASSERT_TRUE(studio->client()->isConnected());
    auto* robotLabel = qobject_cast<QLabel*>(studio->widget("robotStatusLabel"));
    auto* linkLabel = qobject_cast<QLabel*>(studio->widget("mqttStatusLabel"));
    ASSERT_TRUE(robotLabel && linkLabel);
    // No robot runs for "laptop", so the robot label must read silent while the link is up. The
    // status must name the id rather than claim readiness.
    ASSERT_TRUE(pollUntil(
        [&] { return robotLabel->text().startsWith(QStringLiteral("Robot: silent")); }, 10s))
        << robotLabel->text().toStdString();
    EXPECT_TRUE(studio->status().contains(QStringLiteral("\"laptop\" is not answering")))
        << studio->status().toStdString();
    EXPECT_FALSE(studio->status().contains(QStringLiteral("Ready to stream")));

    MainWindow& window = studio->window();
    // Two common laptop sizes; at both, each label must be whole, visible and coloured.
    for (const QSize size : {QSize(1400, 900), QSize(1366, 768)}) {
        SCOPED_TRACE(size.width());
        window.resize(size);
        // The window manager may refuse a size, so the resize is polled and a refusal fails with
        // the size actually given.
        ASSERT_TRUE(pollUntil([&] { return window.size() == size; }, 5s))
            << "the window cannot be " << size.width() << "x" << size.height() << ", it is "
            << window.width() << "x" << window.height();
        // Lets the layout settle at the new size before any geometry is measured.
        QApplication::processEvents();
        for (QLabel* label : {linkLabel, robotLabel}) {
            SCOPED_TRACE(label->text().toStdString());
            ASSERT_TRUE(label->isVisible());
            // The label's rectangle in window coordinates must lie wholly inside the window.
            const QRect inWindow(label->mapTo(&window, QPoint(0, 0)), label->size());
            EXPECT_TRUE(window.rect().contains(inWindow))
                << "at " << inWindow.x() << "," << inWindow.y() << " size " << inWindow.width()
                << "x" << inWindow.height();
            // A width below the size hint means the text does not fit.
            EXPECT_GE(label->width(), label->sizeHint().width()) << "the text is cut off";
            EXPECT_GE(label->height(), label->fontMetrics().height());
            // A visible region smaller than the label's own rectangle means something overlaps it.
            EXPECT_EQ(label->visibleRegion().boundingRect(), label->rect()) << "partly covered";
        }
        EXPECT_EQ(shownSignal(linkLabel), SignalColour::Green);
        // Link green, robot amber: a broker that answers must not make the robot look reachable.
        EXPECT_EQ(shownSignal(robotLabel), SignalColour::Amber);
    }

    // A robot appearing later must move the status to answering without any action from the user.
    SimulatedRobot sim(sharedBroker().port(), QStringLiteral("laptop"), 20);
    EXPECT_TRUE(pollUntil(
        [&] { return studio->status().contains(QStringLiteral("\"laptop\" is answering")); }, 10s))
        << studio->status().toStdString() << sim.output().toStdString();
}

TEST_F(MainWindowLinkTest, LabelFollowsConnectingConnectedAndBrokerLoss)
{
    MosquittoBroker broker; // its own: it goes away and comes back
    ASSERT_TRUE(broker.start()) << broker.error();
    writeLinkSettings({broker.port(), QStringLiteral("labels"), true, 20});
    Studio studio;
    const QString hostPort = QStringLiteral("127.0.0.1:%1").arg(broker.port());
    // Connecting is shown until the broker's answer arrives.
    if (!studio.client()->isConnected()) {
        EXPECT_EQ(studio.mqttLabel(), QStringLiteral("MQTT: Connecting (%1)...").arg(hostPort));
        EXPECT_EQ(studio.mqttLabelSignal(), SignalColour::Amber);
    }
    ASSERT_TRUE(studio.waitConnected());
    EXPECT_EQ(studio.mqttLabel(), QStringLiteral("MQTT: Connected (%1)").arg(hostPort));
    EXPECT_EQ(studio.mqttLabelSignal(), SignalColour::Green);
    EXPECT_EQ(studio.status(),
              QStringLiteral("MQTT connected. Waiting for robot \"labels\" to answer..."));

    // Stopping the broker ends the session; the label turns red and the status reports the loss.
    broker.stop();
    ASSERT_TRUE(pollUntil(
        [&] { return studio.mqttLabel().startsWith(QStringLiteral("MQTT: Disconnected")); }, 10s));
    EXPECT_EQ(studio.mqttLabelSignal(), SignalColour::Red);
    EXPECT_EQ(studio.status(), QStringLiteral("MQTT disconnected."));
    // While it is away the client keeps trying: the label counts the retries and the
    // failure shows in the status bar.
    EXPECT_TRUE(
        pollUntil([&] { return !studio.window().statusBar()->currentMessage().isEmpty(); }, 10s));
    // Retries after a lost session keep the Disconnected wording in red. The unreachable-broker
    // test expects the amber Connecting wording instead.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^MQTT: Disconnected \\(retry \\d+\\)$"))
                    .match(studio.mqttLabel())
                    .hasMatch())
        << studio.mqttLabel().toStdString();
    EXPECT_EQ(studio.mqttLabelSignal(), SignalColour::Red);

    // Restarted on the same port, since the expected label reuses hostPort. The client must
    // reconnect unaided.
    ASSERT_TRUE(broker.start()) << broker.error();
    EXPECT_TRUE(pollUntil(
        [&] { return studio.mqttLabel() == QStringLiteral("MQTT: Connected (%1)").arg(hostPort); },
        20s));
    EXPECT_EQ(studio.mqttLabelSignal(), SignalColour::Green);
}

// A port nobody listens on never connects. The label stays in the amber connecting state and
// counts retries, while the errors appear in the status bar.
TEST_F(MainWindowLinkTest, UnreachableBrokerStaysConnectingWithErrorsInTheStatusBar)
{
    const int port = kolvanto::test::freeLoopbackPort();
    writeLinkSettings({port, QStringLiteral("nobody"), true, 20});
    Studio studio;
    ASSERT_TRUE(
        pollUntil([&] { return !studio.window().statusBar()->currentMessage().isEmpty(); }, 10s));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^MQTT: Connecting \\(127\\.0\\.0\\.1:%1\\)"
                                                  "\\.\\.\\. \\(retry \\d+\\)$")
                                       .arg(port))
                    .match(studio.mqttLabel())
                    .hasMatch())
        << studio.mqttLabel().toStdString();
    EXPECT_EQ(studio.mqttLabelSignal(), SignalColour::Amber);
    EXPECT_FALSE(studio.client()->isConnected());
}

TEST_F(MainWindowLinkTest, CommandButtonsReachTheRobotAsSixByteCommands)
{
    MosquittoBroker& broker = sharedBroker();
    auto robot = startRobotPeer(broker.port(), "commands");
    ASSERT_TRUE(robot);
    auto studio = connectedStudio(broker.port(), QStringLiteral("commands"));
    const struct
    {
        const char* button;
        std::vector<std::uint8_t> bytes;
        const char* status;
    } cases[] = {
        {"🎯 Center", {0x4B, 0x56, 0x42, 0x31, 0x03, 0x00}, "Sent CENTER command to robot."},
        {"⏸ Relax",
         {0x4B, 0x56, 0x42, 0x31, 0x05, 0x00},
         "Sent RELAX (torque off) command to robot."},
        {"🛑 Emergency Stop",
         {0x4B, 0x56, 0x42, 0x31, 0x02, 0x00},
         "EMERGENCY STOP TRIGGERED! Playback halted, Sync to Robot off."}};
    // Running count of frames the robot has received; each click adds exactly one.
    std::size_t expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        studio->click(QString::fromUtf8(c.button));
        ++expected;
        ASSERT_TRUE(framesArrive(*robot, expected));
        // Only the newest frame is compared, since the earlier ones belong to earlier cases.
        EXPECT_EQ(robot->frames().back().bytes, c.bytes);
        EXPECT_EQ(studio->status(), QString::fromUtf8(c.status));
    }
    // A last CENTER marks the end: it arrives after anything the clicks above still sent.
    studio->click(QStringLiteral("🎯 Center"));
    ASSERT_TRUE(framesArrive(*robot, expected + 1));
    EXPECT_EQ(robot->frames().size(), expected + 1) << "one message per click";
}

TEST_F(MainWindowLinkTest, EmergencyStopWhilePlayingStopsAtOnceAndTellsTheRobot)
{
    MosquittoBroker& broker = sharedBroker();
    auto robot = startRobotPeer(broker.port(), "estop");
    ASSERT_TRUE(robot);
    auto studio = connectedStudio(broker.port(), QStringLiteral("estop"));
    // Sync stays off here, so the robot receives only the STOP the emergency button sends, as the
    // first frame.
    studio->click(QStringLiteral("▶ Play"));
    ASSERT_TRUE(studio->player()->isPlaying());
    studio->click(QStringLiteral("🛑 Emergency Stop"));
    EXPECT_FALSE(studio->player()->isPlaying());
    EXPECT_FALSE(studio->player()->isBlending()) << "no easing back after an emergency stop";
    EXPECT_FALSE(studio->timeline()->isPlaying());
    ASSERT_TRUE(framesArrive(*robot, 1));
    const RobotMessage stop = decodeRobotMessage(robot->frames().back().bytes);
    EXPECT_EQ(stop.type, 2);
    EXPECT_EQ(studio->status(), kEmergencyStopStatus);
}

// Without a session the emergency stop halts the studio but must not claim that STOP went
// out: the user has to know the robot itself was not stopped.
TEST_F(MainWindowLinkTest, WithoutALinkCommandsAreSkippedButTheEmergencyStopStillActs)
{
    writeLinkSettings({sharedBroker().port(), QStringLiteral("offline"), false, 20});
    Studio studio;
    // The status right after start; with no session, Center and Relax must leave it unchanged.
    const QString ready = studio.status();
    for (const char* button : {"🎯 Center", "⏸ Relax"}) {
        studio.click(QString::fromUtf8(button));
        EXPECT_EQ(studio.status(), ready) << button;
    }
    const struct
    {
        const char* name;
        bool playing;
    } cases[] = {{"idle", false}, {"playing", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.playing) {
            studio.click(QStringLiteral("▶ Play"));
            ASSERT_TRUE(studio.player()->isPlaying());
        }
        // From idle and from playing alike, the status must be the one saying the robot was not
        // reached.
        studio.click(QStringLiteral("🛑 Emergency Stop"));
        EXPECT_EQ(studio.status(), kEmergencyStopUnreachableStatus);
        EXPECT_FALSE(studio.player()->isPlaying());
        EXPECT_FALSE(studio.player()->isBlending());
        EXPECT_FALSE(studio.timeline()->isPlaying());
    }
}

// Answers the settings dialog once it is open: lets the test edit it, then presses OK.
void answerSettingsDialog(const std::function<void(SettingsControls&)>& edit)
{
    // The edit callback is captured by value, so a temporary lambda passed by the caller may be
    // gone by the time the dialog opens.
    whenSettingsDialogOpens([edit](SettingsDialog& dialog) {
        SettingsControls controls(dialog);
        edit(controls);
        QTest::mouseClick(controls.ok, Qt::LeftButton);
    });
}

// Pressing OK with no edits must still start a new session, seen as one more client connection at
// the broker.
TEST_F(MainWindowLinkTest, ApplyingSettingsReconnectsEvenWhenNothingChanged)
{
    MosquittoBroker& broker = sharedBroker();
    auto studio = connectedStudio(broker.port(), QStringLiteral("apply"));
    const int before = brokerClientConnections(broker);
    answerSettingsDialog([](SettingsControls&) {});
    studio->click(QStringLiteral("⚙ Settings"));
    ASSERT_TRUE(pollUntil([&] { return brokerClientConnections(broker) > before; }, 10s))
        << broker.log();
    EXPECT_TRUE(studio->waitConnected());
}

// The second broker and its robot peer exist before the move. A Center afterwards must reach the
// peer on that broker, which requires both the port and the id to have changed.
TEST_F(MainWindowLinkTest, AppliedSettingsMoveTheLinkToAnotherBrokerAndRobot)
{
    MosquittoBroker other;
    ASSERT_TRUE(other.start()) << other.error();
    auto robot = startRobotPeer(other.port(), "moved");
    ASSERT_TRUE(robot);
    auto studio = connectedStudio(sharedBroker().port(), QStringLiteral("before"));
    answerSettingsDialog([&](SettingsControls& c) {
        c.port->setValue(other.port());
        c.robotId->setText(QStringLiteral("moved"));
    });
    studio->click(QStringLiteral("⚙ Settings"));
    ASSERT_TRUE(pollUntil(
        [&] {
            return studio->mqttLabel() ==
                   QStringLiteral("MQTT: Connected (127.0.0.1:%1)").arg(other.port());
        },
        15s));
    studio->click(QStringLiteral("🎯 Center"));
    ASSERT_TRUE(framesArrive(*robot, 1));
    EXPECT_EQ(decodeRobotMessage(robot->frames().back().bytes).type, 3);
}

TEST_F(MainWindowLinkTest, TransmitRateFromTheStoreIsKeptWithinFiveToFifty)
{
    const struct
    {
        int stored;
        int used;
    } cases[] = {{2, 5}, {80, 50}, {33, 33}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        writeLinkSettings({sharedBroker().port(), QStringLiteral("rate"), false, c.stored});
        Studio studio;
        // Read from the player, so the clamp must take effect by the time the studio is built.
        EXPECT_EQ(studio.player()->txRateHz(), c.used);
    }
}

// Telemetry from the robot: the ghost in single view, the right pane in split view.
class TelemetryViewTest : public MainWindowLinkTest
{
protected:
    // Every test starts with a robot peer on the shared broker, a studio connected to it, and each
    // channel's calibrated centre.
    void SetUp() override
    {
        MainWindowLinkTest::SetUp();
        robot = startRobotPeer(sharedBroker().port(), "telemetry");
        ASSERT_TRUE(robot);
        studio = connectedStudio(sharedBroker().port(), QStringLiteral("telemetry"));
        // Channels 0 to 16. Their centres are the pose the telemetry viewer is expected to show on
        // channels no telemetry has named.
        for (int ch = 0; ch < 17; ++ch)
            centres[ch] = JointCalibration::instance()->getCalibration(ch).center;
    }

    // Publishes and waits until the planned view has it.
    void publish(const std::string& command, int channel, int value)
    {
        // An ASSERT failure here returns only from this helper; the calling test carries on with
        // its own checks.
        robot->command(command);
        ASSERT_TRUE(pollUntil(
            [&] {
                // Requires both telemetry being present and the channel holding the value, so a
                // message about another channel cannot end the wait.
                return studio->viewer()->hasTelemetry() &&
                       studio->viewer()->telemetryJointPwm()[channel] == value;
            },
            5s))
            << command;
    }

    std::unique_ptr<kolvanto::test::RobotPeerProcess> robot;
    std::unique_ptr<Studio> studio;
    ServoPwmArray centres{};
};

// Three command forms name only channels 4 and 9. Each case adds its value to the expected pose,
// which otherwise stays at the centres, and every other channel must stay marked invalid.
TEST_F(TelemetryViewTest, OneFlaggedChannelChangesOnlyThatChannelInBothViewers)
{
    const struct
    {
        const char* command;
        int channel;
        int value;
    } cases[] = {{"binary 4=150", 4, 150}, {"pwm 9 100", 9, 100}, {"channel 4 140", 4, 140}};
    ServoPwmArray expected = centres;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        publish(c.command, c.channel, c.value);
        expected[c.channel] = c.value;
        EXPECT_TRUE(studio->viewer()->telemetryValid()[c.channel]);
        // The whole 17-channel array is compared, so an unnamed channel drifting from its centre
        // also fails.
        EXPECT_EQ(studio->telemetryViewer()->jointPwm(), expected);
        for (int ch = 0; ch < 17; ++ch) {
            // Channel 9 is skipped even in the first case, before it has been set; only the other
            // fifteen channels are checked.
            if (ch != 4 && ch != 9) {
                EXPECT_FALSE(studio->viewer()->telemetryValid()[ch]) << ch;
            }
        }
    }
}

TEST_F(TelemetryViewTest, TelemetryRedrawsOnlyThePaneThatShowsTheRobot)
{
    // Right shoulder roll swings the arm far from the standby pose.
    const int channel = 9;
    // Cases run in order and keep the toggle states the previous case left behind. The ghost box
    // is touched only in single view.
    const struct
    {
        const char* name;
        bool split;
        bool ghost;
        bool plannedChanges;
        bool telemetryPaneChanges;
    } cases[] = {{"single view with ghost", false, true, true, false},
                 {"single view without ghost", false, false, false, false},
                 {"split view", true, true, false, true}};
    auto* splitButton = qobject_cast<QAbstractButton*>(studio->widget("splitViewButton"));
    auto* ghostBox = qobject_cast<QAbstractButton*>(studio->widget("ghostViewCheckBox"));
    int value = centres[channel];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (splitButton->isChecked() != c.split)
            QTest::mouseClick(splitButton, Qt::LeftButton);
        if (!c.split && ghostBox->isChecked() != c.ghost)
            QTest::mouseClick(ghostBox, Qt::LeftButton);
        if (c.split) {
            // The telemetry pane must be on screen before its frame is rendered.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(studio->telemetryViewer()));
        }
        // Captured before publishing, so the difference below reflects only this telemetry change.
        const QImage plannedBefore = renderedFrame(studio->viewer());
        const QImage paneBefore = c.split ? renderedFrame(studio->telemetryViewer()) : QImage();

        // Each case moves the joint 70 from its last value: a value above 120 drops, otherwise it
        // rises, for example 100 to 170 to 100 to 170.
        value = value > 120 ? value - 70 : value + 70;
        publish("binary " + std::to_string(channel) + "=" + std::to_string(value), channel, value);

        const int plannedDiff = differingPixels(plannedBefore, renderedFrame(studio->viewer()));
        // More than 200 differing pixels counts as a redraw; fewer counts as no change.
        EXPECT_EQ(plannedDiff > 200, c.plannedChanges) << plannedDiff << " pixels changed";
        if (c.split) {
            const int paneDiff =
                differingPixels(paneBefore, renderedFrame(studio->telemetryViewer()));
            // In split view the telemetry pane must change while the planned view stays the same.
            EXPECT_EQ(paneDiff > 200, c.telemetryPaneChanges) << paneDiff << " pixels changed";
        }
    }
}

} // namespace

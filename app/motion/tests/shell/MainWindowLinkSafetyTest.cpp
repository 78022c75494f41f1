// The live link's safety nets, against a real broker, the paho robot and the simulated
// robot: the emergency stop, a hung broker, robot ids a broker rejects, the label after
// Apply, name lookups that hang, a failed "Play on Robot", the robot indicator and
// connection errors a person can read.

#include "MessageBoxAnswer.h"
#include "SettingsTestSupport.h"
#include "SilentNameServer.h"
#include "StudioLinkSupport.h"
#include "link/MqttClient.h"
#include "motion/MotionLibrary.h"
#include "motion/MotionPlayer.h"
#include "views/MotionLibraryWidget.h"
#include "views/SettingsDialog.h"
#include "views/TimelineWidget.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QSettings>
#include <QSlider>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace studio_test;
using namespace std::chrono_literals;
using kolvanto::test::MosquittoBroker;

namespace {

// The exact sentence that both the start-up status and the dialog's error label must show. Both
// tests compare it whole, so any change to the wording in the window has to be made here as well.
const QString kWildcardProblem =
    QStringLiteral("The robot ID must not contain the MQTT wildcards '#' or '+'.");

// Writes one key into the organisation and application store that the dialog test below also reads
// the robot id back from. It covers keys that writeLinkSettings does not set, such as the
// keepalive and the host.
void storeSetting(const char* key, const QVariant& value)
{
    QSettings store(QStringLiteral("Kolvanto"), QStringLiteral("KolvantoMotion"));
    store.setValue(QString::fromLatin1(key), value);
    // Flushed at once, so a Studio built right after this call reads the new value rather than
    // missing a pending write.
    store.sync();
}

// Callers pass anchored patterns, so the whole label text must match, not just a part of it. The
// expression is compiled afresh on each call.
bool matches(const QString& pattern, const QString& text)
{
    return QRegularExpression(pattern).match(text).hasMatch();
}

// Index of the first message of the given type, or -1.
int indexOfType(const std::vector<RobotMessage>& messages, int type)
{
    // Linear search from the front. With types 3, 2, 2 and type 2 the answer is 1: the earliest
    // STOP, not the last one.
    const auto it = std::find_if(messages.begin(), messages.end(),
                                 [type](const RobotMessage& m) { return m.type == type; });
    return it == messages.end() ? -1 : static_cast<int>(it - messages.begin());
}

// Builds on RobotLinkTest for the studio and robot members and the start and setSync helpers.
// Tests that loop over cases reset both members at the end of each case, so the next start begins
// without them.
class LinkSafetyTest : public RobotLinkTest
{
protected:
    void synthesizeGait()
    {
        // Found by object name, not by caption. The qobject_cast yields null if that widget is not
        // a button.
        QTest::mouseClick(qobject_cast<QAbstractButton*>(studio->widget("synthesizeGaitButton")),
                          Qt::LeftButton);
    }

    // Clicks Center and waits for it: whatever the robot got before it has all arrived.
    std::vector<RobotMessage> messagesUpToCenter()
    {
        // Counted before the click, so a CENTER that already sits at the end of the list cannot
        // end the wait. Type 3 is CENTER, the type the Center button produces in the command test.
        const std::size_t before = robot->frames().size();
        studio->click(QStringLiteral("🎯 Center"));
        EXPECT_TRUE(pollUntil(
            [&] {
                const auto messages = receivedMessages(*robot);
                return messages.size() > before && messages.back().type == 3;
            },
            5s));
        // Read again after the wait, so the returned list ends with the CENTER marker. Callers
        // either count back from it or pop it off.
        return receivedMessages(*robot);
    }

    // Null when no widget has that name or it is not a QLabel, which is why tests assert on it
    // before use.
    QLabel* robotLabel() const { return qobject_cast<QLabel*>(studio->widget("robotStatusLabel")); }
};

// Each case reaches one state in which a frame could still be on its way: none, playback, the
// blend after Stop, or a throttled slider change. It then presses Emergency Stop. From the STOP
// onwards, only the STOP and the closing CENTER marker may reach the robot.
TEST_F(LinkSafetyTest, AfterAnEmergencyStopNothingReachesTheRobotUntilTheUserActs)
{
    enum class State
    {
        Idle,
        Playing,
        Blending,
        SliderPending
    };
    const struct
    {
        const char* name;
        State state;
    } cases[] = {{"idle", State::Idle},
                 {"playing", State::Playing},
                 {"blending", State::Blending},
                 {"slider", State::SliderPending}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate name per case, so each case runs with its own studio and robot.
        start(std::string("estop_") + c.name);
        synthesizeGait();
        // Sync on, so playback, blending and slider moves would all stream to the robot if nothing
        // stopped them.
        setSync(true);
        switch (c.state) {
        case State::Idle:
            break;
        case State::Playing:
        case State::Blending:
            studio->click(QStringLiteral("▶ Play"));
            // Three frames prove streaming is under way before anything is stopped.
            ASSERT_TRUE(framesArrive(*robot, 3));
            if (c.state == State::Blending) {
                // Plain Stop eases back instead of halting, which the assertion confirms. The
                // emergency stop therefore lands during a blend.
                studio->click(QStringLiteral("⏹ Stop"));
                ASSERT_TRUE(studio->player()->isBlending());
            }
            break;
        case State::SliderPending: {
            // The first change goes out at once, the second waits for the throttle.
            QSlider* slider = studio->jointSlider(5);
            slider->setFocus();
            QTest::keyClick(slider, Qt::Key_PageUp);
            QTest::keyClick(slider, Qt::Key_PageUp);
            break;
        }
        }

        studio->click(QStringLiteral("🛑 Emergency Stop"));
        // The emergency-stop status is required even in the idle case, where nothing was moving.
        EXPECT_EQ(studio->status(), kEmergencyStopStatus);
        EXPECT_FALSE(studio->player()->isPlaying());
        EXPECT_FALSE(studio->player()->isBlending());
        EXPECT_FALSE(studio->timeline()->isPlaying());
        // Both the checkbox and the player's own flag are checked, since they are separate pieces
        // of state.
        EXPECT_FALSE(studio->timelineCheck(QStringLiteral("⚡ Sync to Robot"))->isChecked());
        EXPECT_FALSE(studio->player()->syncToRobot());
        // Type 2 is STOP. Waiting for it first keeps the fixed wait below from starting before the
        // command has even arrived.
        ASSERT_TRUE(pollUntil([&] { return indexOfType(receivedMessages(*robot), 2) >= 0; }, 5s));
        // Longer than a blend (300 ms) and a throttle interval (50 ms); then a marker.
        QTest::qWait(600);
        const std::vector<RobotMessage> messages = messagesUpToCenter();
        // From the first STOP to the end there must be exactly two messages: STOP and the marker.
        // With six messages and STOP at index 4 the difference is 2. One stray frame puts STOP at
        // index 3 instead, and the failure message reports 1 between them.
        const int stop = indexOfType(messages, 2);
        EXPECT_EQ(static_cast<int>(messages.size()) - stop, 2)
            << "messages between STOP and the next CENTER: "
            << static_cast<int>(messages.size()) - stop - 2;
        // Both are dropped before the next case, so start can build fresh ones.
        studio.reset();
        robot.reset();
    }
}

// Center and Relax act on the whole robot: a slider frame the throttle still holds back
// must not follow them and pull the robot back to the sliders' pose.
TEST_F(LinkSafetyTest, AHeldBackSliderFrameDoesNotFollowCenterOrRelax)
{
    const struct
    {
        const char* button;
        int type;
    } cases[] = {{"🎯 Center", 3}, {"⏸ Relax", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        start(std::string("held_back_") + std::to_string(c.type));
        setSync(true);
        // The first change goes out at once, the second waits for the throttle.
        QSlider* slider = studio->jointSlider(5);
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_PageUp);
        QTest::keyClick(slider, Qt::Key_PageUp);
        // Pressed straight after the two key presses, while the throttle still holds the second
        // slider change.
        studio->click(QString::fromUtf8(c.button));
        // The command itself must be the newest message before the marker is sent.
        ASSERT_TRUE(pollUntil(
            [&] {
                const auto messages = receivedMessages(*robot);
                return !messages.empty() && messages.back().type == c.type;
            },
            5s));
        // Longer than a throttle interval (50 ms); then a marker.
        QTest::qWait(300);
        std::vector<RobotMessage> messages = messagesUpToCenter();
        // The marker is dropped, and what remains must end with the command. A held frame sent
        // after the command would be last instead. For Center the command and the marker are both
        // type 3, so popping one still leaves the command at the end.
        messages.pop_back();
        EXPECT_EQ(messages.back().type, c.type) << "a frame followed the command";
        studio.reset();
        robot.reset();
    }
}

// The robot's last frame equals the window's pose wherever playback comes to rest, even
// when the throttle let only a few frames through.
TEST_F(LinkSafetyTest, PausedOrStoppedTheRobotHoldsThePoseTheWindowShows)
{
    const struct
    {
        const char* name;
        const char* button;
    } cases[] = {{"pause", "⏸ Pause"}, {"stop", "⏹ Stop"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A distinct name per case, as in the other looped tests.
        start(std::string("rest_") + c.name, 5);
        synthesizeGait();
        setSync(true);
        studio->click(QStringLiteral("▶ Play"));
        ASSERT_TRUE(framesArrive(*robot, 3));
        studio->click(QString::fromUtf8(c.button));
        // Stop may blend first, so the wait requires both playing and blending to be over before
        // the pose is compared.
        ASSERT_TRUE(pollUntil(
            [&] { return !studio->player()->isPlaying() && !studio->player()->isBlending(); }, 5s));
        // Replays every message in arrival order, each channel keeping the last value it was sent.
        // Channels never sent stay at zero and are compared as zero.
        ServoPwmArray robotPose{};
        for (const RobotMessage& m : messagesUpToCenter()) {
            for (const auto& [ch, value] : m.channels)
                robotPose[ch] = value;
        }
        // Compared with the player's current PWM, which is the pose the window shows.
        EXPECT_EQ(robotPose, studio->player()->currentPwm());
        studio.reset();
        robot.reset();
    }
}

// Freezing the broker first makes the telemetry go stale, then the keepalive declares the session
// lost. After the thaw the client must reconnect without help.
TEST_F(LinkSafetyTest, HungBrokerShowsAsLostAndTheRobotAsSilent)
{
    MosquittoBroker broker; // its own: it is frozen
    ASSERT_TRUE(broker.start()) << broker.error();
    SimulatedRobot sim(broker.port(), QStringLiteral("hung"), 50);
    ASSERT_TRUE(sim.running());
    writeLinkSettings({broker.port(), QStringLiteral("hung"), true, 20});
    storeSetting("mqtt/keepalive", 6); // a ping every 3 s, answered within 3 s
    Studio studio;
    ASSERT_TRUE(studio.waitConnected());
    auto* indicator = qobject_cast<QLabel*>(studio.widget("robotStatusLabel"));
    ASSERT_TRUE(indicator);
    // The robot must first be seen answering, so the silent state below is a change caused by the
    // freeze.
    ASSERT_TRUE(pollUntil(
        [&] {
            return matches(QStringLiteral("^Robot: answering · telemetry \\d+ ms ago$"),
                           indicator->text());
        },
        10s))
        << indicator->text().toStdString() << sim.output().toStdString();

    broker.freeze();
    // Stale telemetry is shown in seconds with one decimal, unlike the whole milliseconds of the
    // answering state.
    EXPECT_TRUE(pollUntil(
        [&] {
            return matches(
                QStringLiteral("^Robot: silent · telemetry \\d+\\.\\d s ago \\(stale\\)$"),
                indicator->text());
        },
        10s))
        << indicator->text().toStdString();
    EXPECT_EQ(shownSignal(indicator), SignalColour::Amber);
    // Fifteen seconds leaves room for the shortened keepalive to expire after the freeze.
    ASSERT_TRUE(pollUntil(
        [&] { return studio.mqttLabel().startsWith(QStringLiteral("MQTT: Disconnected")); }, 15s))
        << studio.mqttLabel().toStdString();
    EXPECT_EQ(studio.mqttLabelSignal(), SignalColour::Red);
    // Once the session is lost, sending STOP reports failure, and the robot indicator shows no
    // link instead of a telemetry age.
    EXPECT_FALSE(studio.client()->sendStop(studio.client()->controlTopic()));
    EXPECT_EQ(indicator->text(), QStringLiteral("Robot: no link"));

    broker.thaw();
    // No setting is applied after the thaw, so the reconnection must come from the client alone.
    EXPECT_TRUE(pollUntil(
        [&] { return studio.mqttLabel().startsWith(QStringLiteral("MQTT: Connected")); }, 20s))
        << studio.mqttLabel().toStdString();
}

TEST_F(LinkSafetyTest, StoredRobotIdWithAWildcardIsRefusedAtStart)
{
    MosquittoBroker& broker = sharedBroker();
    // Stored before the studio exists, so the refusal happens while the studio is being built.
    writeLinkSettings({broker.port(), QStringLiteral("lab/#"), true, 20});
    // The broker's connection count, taken before the studio exists, shows whether the refused id
    // ever reached it.
    const int before = brokerClientConnections(broker);
    Studio studio;
    EXPECT_EQ(studio.status(), QStringLiteral("Not connecting to MQTT: %1").arg(kWildcardProblem));
    EXPECT_EQ(studio.mqttLabel(), QStringLiteral("MQTT: Disconnected"));
    EXPECT_EQ(studio.mqttLabelSignal(), SignalColour::Red);

    // A good id applied now connects once; the broker saw nothing before it.
    whenSettingsDialogOpens([](SettingsDialog& dialog) {
        SettingsControls controls(dialog);
        controls.robotId->setText(QStringLiteral("lab"));
        QTest::mouseClick(controls.ok, Qt::LeftButton);
    });
    studio.click(QStringLiteral("⚙ Settings"));
    ASSERT_TRUE(studio.waitConnected());
    ASSERT_TRUE(pollUntil([&] { return brokerClientConnections(broker) > before; }, 5s));
    // Exactly one: the connection the good id made. Any connection from the refused id would make
    // it two.
    EXPECT_EQ(brokerClientConnections(broker), before + 1) << broker.log();
}

TEST_F(LinkSafetyTest, SettingsDialogRefusesARobotIdWithAWildcardAndStaysOpen)
{
    MosquittoBroker& broker = sharedBroker();
    auto studio = connectedStudio(broker.port(), QStringLiteral("keep"));
    const int before = brokerClientConnections(broker);
    const struct
    {
        const char* id;
        const char* button;
    } cases[] = {{"a+b", "OK"}, {"lab/#", "Apply"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        bool stayedOpen = false;
        QString shownError;
        whenSettingsDialogOpens([&](SettingsDialog& dialog) {
            SettingsControls controls(dialog);
            controls.robotId->setText(QString::fromUtf8(c.id));
            QTest::mouseClick(QString::fromLatin1(c.button) == QStringLiteral("OK")
                                  ? controls.ok
                                  : controls.apply,
                              Qt::LeftButton);
            // Read straight after the click. A dialog still visible means the click was refused,
            // and the error label counts only while it is shown.
            stayedOpen = dialog.isVisible();
            auto* error = dialog.findChild<QLabel*>(QStringLiteral("robotIdError"));
            shownError = error && error->isVisible() ? error->text() : QString();
            // Cancel closes the dialog, so the Settings click can return and the checks below can
            // run.
            QTest::mouseClick(controls.cancel, Qt::LeftButton);
        });
        studio->click(QStringLiteral("⚙ Settings"));
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(shownError, kWildcardProblem);
        // The stored id must still be the one the studio started with.
        QSettings store(QStringLiteral("Kolvanto"), QStringLiteral("KolvantoMotion"));
        EXPECT_EQ(store.value(QStringLiteral("mqtt/robot_id")).toString(), QStringLiteral("keep"));
    }
    // The session was never touched: applying a good id now is the only new connection.
    whenSettingsDialogOpens([](SettingsDialog& dialog) {
        // OK with no edits re-applies the good stored id, which reconnects. That connection is the
        // only one counted since before.
        QTest::mouseClick(SettingsControls(dialog).ok, Qt::LeftButton);
    });
    studio->click(QStringLiteral("⚙ Settings"));
    ASSERT_TRUE(pollUntil([&] { return brokerClientConnections(broker) > before; }, 10s));
    EXPECT_EQ(brokerClientConnections(broker), before + 1) << broker.log();
}

// Moving to a port with nothing listening ends the old session. The label must go straight to the
// amber connecting state without flashing red in between.
TEST_F(LinkSafetyTest, AfterApplyTheLabelShowsTheNewAttemptNotTheOldSessionsEnd)
{
    auto studio = connectedStudio(sharedBroker().port(), QStringLiteral("apply_label"));
    // A loopback port with no listener, so every attempt is refused. The retries test shows the
    // refusal text for such a port.
    const int port = kolvanto::test::freeLoopbackPort();
    whenSettingsDialogOpens([port](SettingsDialog& dialog) {
        SettingsControls controls(dialog);
        controls.port->setValue(port);
        QTest::mouseClick(controls.ok, Qt::LeftButton);
    });
    studio->click(QStringLiteral("⚙ Settings"));
    bool turnedRed = false;
    // Polled until the first failure reaches the status bar, noting on every tick whether the
    // label was red. A red shown only between ticks would go unnoticed.
    ASSERT_TRUE(pollUntil(
        [&] {
            turnedRed = turnedRed || studio->mqttLabelSignal() == SignalColour::Red;
            return !studio->window().statusBar()->currentMessage().isEmpty();
        },
        10s));
    EXPECT_FALSE(turnedRed);
    EXPECT_TRUE(studio->mqttLabel().startsWith(
        QStringLiteral("MQTT: Connecting (127.0.0.1:%1)... (retry ").arg(port)))
        << studio->mqttLabel().toStdString();
    EXPECT_EQ(studio->mqttLabelSignal(), SignalColour::Amber);
}

// Waiting for the lookup would take the resolver's whole timeout (5 s a try); the bound sits
// far below that and far above what closing a window costs on a busy machine.
TEST_F(LinkSafetyTest, ApplyAndClosingDoNotWaitForAHungNameLookup)
{
    constexpr qint64 kFarBelowTheResolverTimeoutMs = 1500;
    // A name server that receives queries and never answers. The poll below confirms the studio's
    // lookup reached it before anything is timed.
    kolvanto::test::SilentNameServer dns;
    ASSERT_TRUE(dns.isListening());
    writeLinkSettings({1883, QStringLiteral("dns"), true, 20});
    storeSetting("mqtt/host", QStringLiteral("broker.kolvanto-test.example"));
    studio = std::make_unique<Studio>();
    ASSERT_TRUE(pollUntil([&] { return dns.queries() > 0; }, 10s));

    qint64 applyMs = -1;
    // Only the OK click is timed, inside the handler, so opening the dialog does not count.
    whenSettingsDialogOpens([&](SettingsDialog& dialog) {
        SettingsControls controls(dialog);
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(controls.ok, Qt::LeftButton);
        applyMs = timer.elapsed();
    });
    studio->click(QStringLiteral("⚙ Settings"));
    // A value of at least zero proves the handler ran at all.
    EXPECT_GE(applyMs, 0);
    EXPECT_LT(applyMs, kFarBelowTheResolverTimeoutMs);

    // Waits for a further query, the lookup of the session Apply started, so closing has a hung
    // lookup to abandon.
    const int queries = dns.queries();
    ASSERT_TRUE(pollUntil([&] { return dns.queries() > queries; }, 10s)) << "a new lookup hangs";
    QElapsedTimer timer;
    timer.start();
    // Closing and destroying the studio are timed together, since either could block on the
    // lookup.
    studio->window().close();
    studio.reset();
    EXPECT_LT(timer.elapsed(), kFarBelowTheResolverTimeoutMs);
}

TEST_F(LinkSafetyTest, PlayOnRobotOfAFileThatFailsToLoadPlaysNothing)
{
    start("badfile");
    MotionSequence motion = MotionSequence::createDefaultStandby();
    motion.name = "Soon broken";
    // Saved in the library's user directory, so the library lists it after refresh.
    const QString dir = MotionLibrary::instance()->defaultUserDir();
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/soon-broken.kmo.json");
    ASSERT_TRUE(motion.saveToFile(path.toStdString()));
    auto* library = studio->window().findChild<MotionLibraryWidget*>();
    library->refresh();
    library->selectFile(path);
    ASSERT_EQ(library->selectedFilePath(), path);
    // The file is saved valid and selected first, and only then overwritten with broken JSON. The
    // selection therefore survives, and the failure appears only when Play on Robot loads the
    // file.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{ not json");
    file.close();

    // Answers the expected message box with Ok. seen and title show that it appeared and which one
    // it was.
    MessageBoxAnswer answer(QMessageBox::Ok);
    studio->click(QStringLiteral("▶ Play on Robot"));
    ASSERT_TRUE(answer.seen());
    EXPECT_EQ(answer.title(), QStringLiteral("Load Error"));
    EXPECT_FALSE(studio->player()->isPlaying());
    EXPECT_FALSE(studio->timeline()->isPlaying());
    EXPECT_FALSE(studio->timelineCheck(QStringLiteral("⚡ Sync to Robot"))->isChecked());
    EXPECT_FALSE(studio->player()->syncToRobot());
    // With nothing streamed, the list up to the marker holds only the marker. Any other message
    // would come first, and its type is printed.
    const std::vector<RobotMessage> messages = messagesUpToCenter();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.size(), 1u)
        << "only the marker; the first message had type " << messages.front().type;
    QFile::remove(path);
}

TEST_F(LinkSafetyTest, RobotIndicatorTellsAnAnsweringRobotFromASilentOne)
{
    // The simulated robot starts first, so its telemetry is already flowing when the studio
    // connects.
    SimulatedRobot sim(sharedBroker().port(), QStringLiteral("indicator"), 50);
    ASSERT_TRUE(sim.running());
    studio = connectedStudio(sharedBroker().port(), QStringLiteral("indicator"));
    ASSERT_TRUE(robotLabel());
    ASSERT_TRUE(pollUntil(
        [&] {
            return matches(QStringLiteral("^Robot: answering · telemetry \\d+ ms ago$"),
                           robotLabel()->text());
        },
        10s))
        << robotLabel()->text().toStdString() << sim.output().toStdString();

    // A mistyped id: the broker link is fine, but the robot hears nothing.
    whenSettingsDialogOpens([](SettingsDialog& dialog) {
        SettingsControls controls(dialog);
        // One letter off: the session still connects, but to an id no robot uses.
        controls.robotId->setText(QStringLiteral("indicatr"));
        QTest::mouseClick(controls.ok, Qt::LeftButton);
    });
    studio->click(QStringLiteral("⚙ Settings"));
    // The broker link comes back first; only then is the robot label expected to go silent.
    ASSERT_TRUE(studio->waitConnected());
    EXPECT_TRUE(pollUntil(
        [&] { return robotLabel()->text() == QStringLiteral("Robot: silent · no telemetry"); },
        10s))
        << robotLabel()->text().toStdString();
    // Amber for silent, the same colour the hung-broker test expects for stale telemetry.
    EXPECT_EQ(shownSignal(robotLabel()), SignalColour::Amber);
    EXPECT_TRUE(studio->mqttLabel().startsWith(QStringLiteral("MQTT: Connected")));
}

// Several retries against a refusing port must produce one status message, not one per retry. The
// link label's tooltip must carry the same text.
TEST_F(LinkSafetyTest, RetriesShowInTheLabelAndEachCauseOnceInTheStatusBar)
{
    const int port = kolvanto::test::freeLoopbackPort();
    writeLinkSettings({port, QStringLiteral("retries"), false, 20});
    studio = std::make_unique<Studio>();
    QStringList shown;
    // Records every non-empty message the status bar shows, including ones replaced before a poll
    // could see them.
    QObject::connect(studio->window().statusBar(), &QStatusBar::messageChanged,
                     [&shown](const QString& message) {
                         if (!message.isEmpty())
                             shown << message;
                     });
    whenSettingsDialogOpens([](SettingsDialog& dialog) {
        // OK with no edits applies the stored settings, which starts the session that keeps
        // retrying.
        QTest::mouseClick(SettingsControls(dialog).ok, Qt::LeftButton);
    });
    studio->click(QStringLiteral("⚙ Settings"));
    // The label reaches retry 3 only after repeated failures, so one message per failure would
    // leave several entries.
    const QString label = QStringLiteral("MQTT: Connecting (127.0.0.1:%1)... (retry 3)").arg(port);
    ASSERT_TRUE(pollUntil([&] { return studio->mqttLabel() == label; }, 10s))
        << studio->mqttLabel().toStdString();
    const QString error = QStringLiteral("MQTT Connection failed with code: 5 (connection refused: "
                                         "is the broker running on 127.0.0.1:%1?)")
                              .arg(port);
    // The list must hold this error once and nothing else.
    EXPECT_EQ(shown, QStringList{error});
    auto* linkLabel = qobject_cast<QLabel*>(studio->widget("mqttStatusLabel"));
    // The tooltip repeats the error, so it can be read from the link label as well as from the
    // status bar.
    EXPECT_EQ(linkLabel->toolTip(), error);
}

} // namespace

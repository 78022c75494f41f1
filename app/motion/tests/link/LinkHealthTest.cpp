/*
 * Runs unit tests, with no broker, for the parts around the MQTT link: the keepalive ping timer,
 * the reconnect backoff, the status-bar label, the robot health readout, robot id validation and
 * the connect failure messages. Each part is driven by explicit time points, an injected clock or
 * plain inputs. The results are compared against tables of expected actions, pauses and texts.
 * Several tables are walked in order through a single object, so each step depends on the state
 * the previous steps left.
 */
#include "link/ConnectFailureText.h"
#include "link/KeepAlive.h"
#include "link/LinkStatus.h"
#include "link/MqttCore.h"
#include "link/ReconnectBackoff.h"
#include "link/RobotHealth.h"
#include "link/RobotProtocol.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace std::chrono_literals;

// Declared in Qt's namespace so that argument-dependent lookup finds it for QString, which lets a
// failed comparison print the text rather than a byte dump.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

using Action = KeepAlive::Action;

TEST(KeepAliveTest, PingsEveryHalfKeepaliveAndGivesUpOnAnUnansweredOne)
{
    const struct
    {
        int keepalive;
        std::chrono::milliseconds firstPing;
        std::chrono::milliseconds answerTimeout;
    } cases[] = {{60, 30s, 10s}, {6, 3s, 3s}, {7, 3s, 3500ms}, {300, 150s, 10s}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keepalive);
        // A default time_point is the clock's epoch; only offsets from it matter.
        const KeepAlive::Clock::time_point connectSent{};
        KeepAlive keepAlive(c.keepalive, connectSent);
        EXPECT_EQ(keepAlive.answerTimeout(), c.answerTimeout);

        // Accepted just in time: pings count from the CONNACK, not from CONNECT.
        const auto start = connectSent + c.answerTimeout - 1ms;
        EXPECT_EQ(keepAlive.due(start), Action::None);
        // Accepting 1 ms before the answer timeout is still in time.
        keepAlive.accepted(start);
        EXPECT_EQ(keepAlive.due(start + c.firstPing - 1ms), Action::None);
        EXPECT_EQ(keepAlive.due(start + c.firstPing), Action::SendPing);

        // Answered in time: the next ping follows one interval after the previous one.
        const auto pinged = start + c.firstPing;
        keepAlive.pingSent(pinged);
        EXPECT_EQ(keepAlive.due(pinged + c.answerTimeout - 1ms), Action::None);
        keepAlive.pingAnswered();
        // The next ping is due one interval after the previous ping, not after its answer.
        EXPECT_EQ(keepAlive.due(pinged + c.firstPing - 1ms), Action::None);
        EXPECT_EQ(keepAlive.due(pinged + c.firstPing), Action::SendPing);

        // Unanswered: no second ping while waiting, and the session is lost at the timeout.
        const auto again = pinged + c.firstPing;
        keepAlive.pingSent(again);
        EXPECT_EQ(keepAlive.due(again + c.answerTimeout - 1ms), Action::None);
        EXPECT_EQ(keepAlive.due(again + c.answerTimeout), Action::Unanswered);
    }
}

// A peer that takes the connection and never answers CONNECT must not hold the attempt
// open for ever; it gets as long as a ping's answer, and is never pinged.
TEST(KeepAliveTest, ConnectUnansweredWithinTheAnswerTimeEndsTheAttempt)
{
    const struct
    {
        int keepalive;
        std::chrono::milliseconds answerTimeout;
    } cases[] = {{60, 10s}, {6, 3s}, {300, 10s}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keepalive);
        const KeepAlive::Clock::time_point connectSent{};
        KeepAlive keepAlive(c.keepalive, connectSent);
        EXPECT_EQ(keepAlive.due(connectSent + c.answerTimeout - 1ms), Action::None);
        keepAlive.pingAnswered(); // a stray PINGRESP is no CONNACK
        EXPECT_EQ(keepAlive.due(connectSent + c.answerTimeout), Action::Unanswered);
        // Once the attempt has ended, due keeps returning Unanswered instead of going back to
        // None.
        EXPECT_EQ(keepAlive.due(connectSent + 1h), Action::Unanswered);
    }
}

// Only a session that lived resets the doubling; a failed attempt in between waits its
// usual second and leaves the doubling where it was.
TEST(ReconnectBackoffTest, SessionsDroppedAtOnceWaitLongerEachTimeUpTo30s)
{
    // Trace: sessions that lived under 1000 ms pause 1, 2, 4, 8 and 16 s, then 30 s instead of 32.
    // A refused attempt always pauses 1 s. A session of 1000 ms pauses 0, and the next short one
    // starts again at 1 s.
    const struct
    {
        bool accepted;
        std::chrono::milliseconds lived;
        std::chrono::milliseconds pause;
        const char* why;
    } steps[] = {
        {false, 0ms, 1s, "no session: the usual second"},
        {true, 999ms, 1s, "dropped at once"},
        {true, 999ms, 2s, "dropped at once again"},
        {false, 0ms, 1s, "refused between two drops"},
        {true, 10ms, 4s, "the refusal neither restarted nor advanced the doubling"},
        {true, 10ms, 8s, "doubling"},
        {true, 10ms, 16s, "doubling"},
        {true, 10ms, 30s, "capped"},
        {false, 0ms, 1s, "refused at the cap"},
        {true, 10ms, 30s, "still capped"},
        {true, 1000ms, 0ms, "a session that lived reconnects at once"},
        {true, 10ms, 1s, "and starts the doubling over"},
        {true, 10ms, 2s, "doubling"},
    };
    // One instance carries the doubling across all steps, so the order of the table matters.
    ReconnectBackoff backoff;
    for (const auto& step : steps) {
        EXPECT_EQ(backoff.afterAttempt(step.accepted, step.lived).count(), step.pause.count())
            << step.why;
    }
}

TEST(LinkStatusTest, LabelFollowsTheConnectionAndCountsRetries)
{
    LinkStatus status;
    EXPECT_EQ(status.text(), QStringLiteral("MQTT: Disconnected"));
    EXPECT_EQ(status.colour(), LinkStatus::Colour::Red);

    status.connecting(QStringLiteral("10.0.0.5"), 1884);
    EXPECT_EQ(status.text(), QStringLiteral("MQTT: Connecting (10.0.0.5:1884)..."));
    EXPECT_EQ(status.colour(), LinkStatus::Colour::Amber);
    const QString refused = QStringLiteral("refused");
    const QString unknown = QStringLiteral("unknown host");
    // Only a change of cause is news for the status bar.
    EXPECT_TRUE(status.failed(refused));
    EXPECT_FALSE(status.failed(refused));
    EXPECT_TRUE(status.failed(unknown));
    EXPECT_TRUE(status.failed(refused));
    // The retry count still counts every failure, four here, including those that were not news.
    EXPECT_EQ(status.text(), QStringLiteral("MQTT: Connecting (10.0.0.5:1884)... (retry 4)"));
    EXPECT_EQ(status.lastError(), refused);

    status.connected();
    EXPECT_EQ(status.text(), QStringLiteral("MQTT: Connected (10.0.0.5:1884)"));
    EXPECT_EQ(status.colour(), LinkStatus::Colour::Green);
    // A successful connection clears both the last error and the retry suffix.
    EXPECT_TRUE(status.lastError().isEmpty());

    status.lost();
    EXPECT_EQ(status.text(), QStringLiteral("MQTT: Disconnected"));
    EXPECT_EQ(status.colour(), LinkStatus::Colour::Red);
    EXPECT_TRUE(status.failed(refused)) << "the first failure after a session is news";
    EXPECT_EQ(status.text(), QStringLiteral("MQTT: Disconnected (retry 1)"));

    // idle drops the retry suffix.
    status.idle();
    EXPECT_EQ(status.text(), QStringLiteral("MQTT: Disconnected"));
}

TEST(RobotHealthTest, AnsweringWhileTelemetryFlowsSilentAfterTwoSeconds)
{
    qint64 now = 5000;
    // The clock lambda reads now by reference, so advancing now in the loop moves the time the
    // health object sees.
    RobotHealth health([&] { return now; });
    EXPECT_EQ(health.state(), RobotHealth::State::NoLink);
    EXPECT_EQ(health.text(), QStringLiteral("Robot: no link"));
    health.telemetryArrived(); // a late message of no session changes nothing
    EXPECT_EQ(health.state(), RobotHealth::State::NoLink);

    health.linkUp();
    // Starting from 5000, Waiting holds 1999 ms after linkUp and turns Silent at 2000. Telemetry
    // then arrives at 7000. Ages show in ms below a second and in seconds with one decimal above,
    // so 1999 ms reads 2.0 s while still Answering, and 2000 ms turns Silent.
    const struct
    {
        qint64 advanceMs;
        bool telemetry;
        RobotHealth::State state;
        const char* text;
    } steps[] = {
        {1999, false, RobotHealth::State::Waiting, "Robot: waiting for telemetry"},
        {1, false, RobotHealth::State::Silent, "Robot: silent · no telemetry"},
        {0, true, RobotHealth::State::Answering, "Robot: answering · telemetry 0 ms ago"},
        {40, false, RobotHealth::State::Answering, "Robot: answering · telemetry 40 ms ago"},
        {1500, false, RobotHealth::State::Answering, "Robot: answering · telemetry 1.5 s ago"},
        {459, false, RobotHealth::State::Answering, "Robot: answering · telemetry 2.0 s ago"},
        {1, false, RobotHealth::State::Silent, "Robot: silent · telemetry 2.0 s ago (stale)"},
        {60000, false, RobotHealth::State::Silent, "Robot: silent · telemetry 62.0 s ago (stale)"},
    };
    for (const auto& s : steps) {
        now += s.advanceMs;
        if (s.telemetry)
            health.telemetryArrived();
        EXPECT_EQ(health.state(), s.state) << s.text;
        EXPECT_EQ(health.text(), QString::fromUtf8(s.text));
    }
    health.linkDown();
    EXPECT_EQ(health.text(), QStringLiteral("Robot: no link"));
    health.linkUp();
    EXPECT_EQ(health.state(), RobotHealth::State::Waiting) << "a new session starts afresh";
}

TEST(RobotIdTest, IdsThatCannotNameATopicAreRefused)
{
    const QString wildcard =
        QStringLiteral("The robot ID must not contain the MQTT wildcards '#' or '+'.");
    const QString control = QStringLiteral("The robot ID must not contain control characters.");
    // Empty ids and ids with slashes or non-ASCII letters are accepted; for these the problem is
    // an empty QString.
    const struct
    {
        QString id;
        QString problem;
    } cases[] = {
        {QStringLiteral("01"), QString()},
        {QString(), QString()},
        {QStringLiteral("robot/kolvanto/r2/control"), QString()},
        {QStringLiteral("a/b"), QString()},
        {QStringLiteral("Küche-3"), QString()},
        {QStringLiteral("#"), wildcard},
        {QStringLiteral("lab+1"), wildcard},
        {QStringLiteral("robot/kolvanto/#"), wildcard},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), control},
        {QStringLiteral("tab\there"), control},
        {QStringLiteral("del") + QChar(0x7F), control},
        {QStringLiteral("c1") + QChar(0x85), control},
        {QString(65535, QLatin1Char('x')),
         QStringLiteral("The robot ID is too long for an MQTT topic.")},
    };
    for (const auto& c : cases) {
        // Only the first 40 characters go into a failure message, because one id is 65535
        // characters long.
        EXPECT_EQ(RobotProtocol::robotIdProblem(c.id), c.problem) << c.id.left(40).toStdString();
    }
}

TEST(ConnectFailureTextTest, EveryCauseSaysWhatToCheck)
{
    const QString host = QStringLiteral("broker.lan");
    // The same code 5 gets a different text for each failure kind. Only the MOSQ_FAIL_BROKER texts
    // depend on the code, and code 9, outside 1 to 5, is reported as an answer that is not MQTT
    // 3.1.1.
    const struct
    {
        int code;
        int failure;
        const char* text;
    } cases[] = {
        {5, MOSQ_FAIL_REFUSED,
         "MQTT Connection failed with code: 5 (connection refused: is the broker running on "
         "broker.lan:1883?)"},
        {5, MOSQ_FAIL_LOOKUP,
         "MQTT Connection failed with code: 5 (host name not found: check the broker host "
         "'broker.lan')"},
        {5, MOSQ_FAIL_NO_ANSWER,
         "MQTT Connection failed with code: 5 (no answer from broker.lan:1883: check the host, "
         "the port and the network)"},
        {5, MOSQ_FAIL_NO_CONNACK,
         "MQTT Connection failed with code: 5 (broker.lan:1883 accepted the connection but sent "
         "no MQTT answer: is it the broker's MQTT port?)"},
        {5, MOSQ_FAIL_BROKER,
         "MQTT Connection failed with code: 5 (not authorised: check user name and password)"},
        {4, MOSQ_FAIL_BROKER,
         "MQTT Connection failed with code: 4 (bad user name or password: check them in the "
         "settings)"},
        {1, MOSQ_FAIL_BROKER,
         "MQTT Connection failed with code: 1 (unacceptable protocol version: the broker does "
         "not speak MQTT 3.1.1)"},
        {2, MOSQ_FAIL_BROKER,
         "MQTT Connection failed with code: 2 (client identifier rejected by the broker)"},
        {3, MOSQ_FAIL_BROKER,
         "MQTT Connection failed with code: 3 (server unavailable: the broker cannot take "
         "clients now)"},
        {9, MOSQ_FAIL_BROKER,
         "MQTT Connection failed with code: 9 (the broker answered with something that is not "
         "MQTT 3.1.1)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConnectFailureText::message(c.code, c.failure, host, 1883),
                  QString::fromUtf8(c.text));
    }
}

} // namespace

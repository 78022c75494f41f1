/*
 * Sets up the robot side of the window tests over MQTT. One broker is shared by the whole binary,
 * the paho robot peer is started on that broker's port, and a studio is created after its link
 * settings are written. RobotLinkTest::start runs these in order, peer first and studio second.
 * Other helpers poll for frames the peer received, toggle sync, answer the settings dialog from a
 * timer, and run the robot simulator as a child process.
 */
#include "StudioLinkSupport.h"

#include "link/MqttClient.h"
#include "motion/MotionPlayer.h"
#include "views/SettingsDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sstream>

using kolvanto::test::MosquittoBroker;
using kolvanto::test::RobotPeerProcess;

namespace studio_test {

MosquittoBroker& sharedBroker()
{
    // Constructed once, on the first call; later calls restart it if it has stopped. ADD_FAILURE
    // does not abort, so the broker is returned either way.
    static MosquittoBroker broker;
    if (!broker.isRunning() && !broker.start())
        ADD_FAILURE() << "broker did not start: " << broker.error();
    return broker;
}

int brokerClientConnections(const MosquittoBroker& broker)
{
    std::istringstream log(broker.log());
    int count = 0;
    // Counts every log line that announces a connection, so comparing counts before and after an
    // action shows whether a client connected.
    for (std::string line; std::getline(log, line);)
        count += line.find("New client connected") != std::string::npos ? 1 : 0;
    return count;
}

std::unique_ptr<RobotPeerProcess> startRobotPeer(int port, const std::string& robotId)
{
    auto peer = std::make_unique<RobotPeerProcess>(port, robotId);
    if (!peer->start()) {
        ADD_FAILURE() << "robot peer did not start: " << peer->output();
        return nullptr;
    }
    return peer;
}

bool framesArrive(const RobotPeerProcess& peer, std::size_t count,
                  std::chrono::milliseconds timeout)
{
    // More frames than count also satisfy the wait.
    return pollUntil([&] { return peer.frames().size() >= count; }, timeout);
}

std::vector<RobotMessage> receivedMessages(const RobotPeerProcess& peer)
{
    std::vector<RobotMessage> out;
    for (const RobotPeerProcess::Frame& frame : peer.frames())
        out.push_back(decodeRobotMessage(frame.bytes));
    return out;
}

std::unique_ptr<Studio> connectedStudio(int port, const QString& robotId, int txRateHz)
{
    LinkSettings settings;
    settings.port = port;
    settings.robotId = robotId;
    settings.txRateHz = txRateHz;
    // The settings are stored before the Studio is constructed. The studio is returned even when
    // it did not connect, after a non-fatal failure.
    writeLinkSettings(settings);
    auto studio = std::make_unique<Studio>();
    if (!studio->waitConnected())
        ADD_FAILURE() << "studio did not connect; label: " << studio->mqttLabel().toStdString();
    return studio;
}

void RobotLinkTest::start(const std::string& robotId, int txRateHz)
{
    // An ASSERT inside this helper only returns from start, so the calling test keeps running
    // unless it checks for a fatal failure.
    robot = startRobotPeer(sharedBroker().port(), robotId);
    ASSERT_TRUE(robot);
    studio = connectedStudio(sharedBroker().port(), QString::fromStdString(robotId), txRateHz);
    ASSERT_TRUE(studio->client()->isConnected());
}

void RobotLinkTest::setSync(bool on)
{
    QCheckBox* sync = studio->timelineCheck(QStringLiteral("⚡ Sync to Robot"));
    // Clicking only when the state differs makes repeated calls with the same value a no-op; the
    // player's flag must then agree.
    if (sync->isChecked() != on)
        QTest::mouseClick(sync, Qt::LeftButton);
    ASSERT_EQ(studio->player()->syncToRobot(), on);
}

void whenSettingsDialogOpens(const std::function<void(SettingsDialog&)>& act)
{
    // The timer deletes itself after stopping. The poll count is shared so that copies of the
    // lambda see one counter. At 20 ms a tick, it gives up after 250 ticks, about 5 s, without
    // calling act.
    auto* timer = new QTimer;
    auto polls = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, polls, act] {
        auto* dialog = qobject_cast<SettingsDialog*>(QApplication::activeModalWidget());
        if (!dialog && ++*polls < 250)
            return;
        timer->stop();
        timer->deleteLater();
        if (dialog)
            act(*dialog);
    });
    timer->start(20);
}

SimulatedRobot::SimulatedRobot(int port, const QString& robotId, int rateHz)
{
    // Merged channels, so output() holds stdout and stderr together.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral(ROBOT_SIM_EXE),
                    {QStringLiteral("--port"), QString::number(port), QStringLiteral("--robot-id"),
                     robotId, QStringLiteral("--rate"), QString::number(rateHz)});
    // Waits up to 5 s; running() tells whether the start succeeded.
    m_process.waitForStarted(5000);
}

SimulatedRobot::~SimulatedRobot()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // terminate first, then kill if the process has not ended within 3 s.
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QString SimulatedRobot::output()
{
    // readAll consumes the buffer, so each call returns only output not read before.
    return QString::fromUtf8(m_process.readAll());
}

} // namespace studio_test

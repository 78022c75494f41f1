#pragma once

// The robot side of the window tests: one private broker for the binary, the independent
// paho robot and the simulated robot as child processes.

#include "MosquittoBroker.h"
#include "RobotPeerProcess.h"
#include "StudioTestSupport.h"

#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class SettingsDialog;

namespace studio_test {

// The status an emergency stop leaves with and without a session to send STOP through.
inline const QString kEmergencyStopStatus =
    QStringLiteral("EMERGENCY STOP TRIGGERED! Playback halted, Sync to Robot off.");
inline const QString kEmergencyStopUnreachableStatus =
    QStringLiteral("EMERGENCY STOP TRIGGERED! Playback halted, Sync to Robot off. The robot could "
                   "not be reached: no MQTT session, STOP was not sent.");

// Started on first use, stopped when the test binary ends.
kolvanto::test::MosquittoBroker& sharedBroker();

// Broker log lines announcing a client, for telling whether a connection was attempted.
int brokerClientConnections(const kolvanto::test::MosquittoBroker& broker);

// The paho robot listening on a robot id's control topic; null when it did not start.
std::unique_ptr<kolvanto::test::RobotPeerProcess> startRobotPeer(int port,
                                                                 const std::string& robotId);

// Waits, with the window's events running, until the peer holds `count` messages.
bool framesArrive(const kolvanto::test::RobotPeerProcess& peer, std::size_t count,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Decoded control messages the peer received, in order.
std::vector<RobotMessage> receivedMessages(const kolvanto::test::RobotPeerProcess& peer);

// A studio that starts connected to the broker with the given robot id and rate.
std::unique_ptr<Studio> connectedStudio(int port, const QString& robotId, int txRateHz = 20);

// Runs `act` on the settings dialog once it is open; `act` must close it.
void whenSettingsDialogOpens(const std::function<void(SettingsDialog&)>& act);

// A studio connected to the shared broker, with the paho robot listening on its robot id.
class RobotLinkTest : public ::testing::Test
{
protected:
    void SetUp() override { clearSettings(); }
    void start(const std::string& robotId, int txRateHz = 20);
    // Sets the timeline's "Sync to Robot" box as a user would.
    void setSync(bool on);

    std::unique_ptr<kolvanto::test::RobotPeerProcess> robot;
    std::unique_ptr<Studio> studio;
};

// kolvanto_robot_sim as a child process; killed with the object.
class SimulatedRobot
{
public:
    SimulatedRobot(int port, const QString& robotId, int rateHz);
    ~SimulatedRobot();
    bool running() const { return m_process.state() == QProcess::Running; }
    QString output();

private:
    QProcess m_process;
};

} // namespace studio_test

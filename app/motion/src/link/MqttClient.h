#pragma once

#include "link/RobotLink.h"
#include "link/RobotProtocol.h"
#include "robot/RobotTypes.h"

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

struct mosquitto;
struct mosquitto_message;

// The studio's link to one robot: topics derived from the robot id, KVB1 control
// messages with a transmit cache, telemetry decoding. Call it on the GUI thread only.
// connected, disconnected and connectionError are emitted on the client's own thread, and
// only for the session that is current: once connectToBroker or disconnectFromBroker has
// replaced a session, its late reports are dropped. telemetryReceived is emitted on the
// network thread, so connect to it with queued (or auto) delivery.
class MqttClient : public RobotLink
{
    Q_OBJECT

public:
    explicit MqttClient(QObject* parent = nullptr);
    ~MqttClient() override;

    MqttClient(const MqttClient&) = delete;
    MqttClient& operator=(const MqttClient&) = delete;

    bool connectToBroker(const std::string& host, int port, const std::string& username,
                         const std::string& password, int keepalive);
    void disconnectFromBroker();
    bool isConnected() const override { return connectedFlag.load(); }

    void setRobotId(const std::string& id);
    std::string sanitizedId() const;
    std::string controlTopic() const;
    std::string statusTopic() const;
    void subscribeTopics();

    // On the control topic, with no validity mask.
    bool sendPwm(const ServoPwmArray& pwm) override;
    bool sendPwm(const ServoPwmArray& pwm, const std::string& topic,
                 const ServoValidArray* mask = nullptr);
    bool sendCenter(const std::string& topic);
    bool sendRelax(const std::string& topic);
    bool sendStop(const std::string& topic);

    void resetPwmTxCache();
    QString lastError() const { return lastErrorMessage; }

signals:
    void connected();
    void disconnected();
    void connectionError(const QString& errorMessage);
    void messageSent(int bytes);
    // pwmSent follows every successful sendPwm, even one the transmit cache left empty.

private:
    static void onConnectCallback(mosquitto* mosq, void* userData, int code);
    static void onDisconnectCallback(mosquitto* mosq, void* userData, int code);
    static void onPublishCallback(mosquitto* mosq, void* userData, int mid);
    static void onMessageCallback(mosquitto* mosq, void* userData,
                                  const mosquitto_message* message);

    // Runs emitSignal on the client's thread unless the session has been replaced by then.
    void emitForCurrentSession(std::function<void()> emitSignal);
    bool sendCommand(RobotProtocol::MessageType type, const std::string& topic);
    void stopNetworkThread();
    void markSessionChange();
    void dropStaleTxCache();
    void announceSent(const ServoPwmArray& pwm, const ServoValidArray* mask);

    mosquitto* mosq = nullptr;
    std::atomic<bool> connectedFlag{false};
    std::string host;
    int port = 1883;
    // Read by the network thread for the status-topic check, written on the GUI thread.
    mutable std::mutex robotIdMutex;
    std::string robotId = "kolvanto";
    QString lastErrorMessage;
    RobotProtocol::TxCache txCache;
    // Set on the network thread whenever a session starts or ends; the GUI thread, which
    // owns the cache, resets it before the next frame so a rebooted robot gets every channel.
    std::atomic<bool> txCacheStale{false};
    // Advanced on the GUI thread each time the network thread has been stopped.
    std::atomic<unsigned> session{0};
};

/*
 * Drives an MQTT connection to the robot through libmosquitto and streams servo PWM frames and
 * whole-robot commands to it. Connection events arrive on the library's network thread and are
 * posted back through ThreadHandOff, tagged with a session counter so that reports from a stopped
 * thread are dropped. SET_PWM frames are encoded against a cache of what was last sent. That cache
 * is reset on connect, robot change or command, and dropped lazily on the sending side when the
 * network thread flags a session change. Telemetry is accepted only from the current robot's
 * status topic.
 */
#include "link/MqttClient.h"

#include "robot/ThreadHandOff.h"

#include "link/ConnectFailureText.h"
#include "link/MqttCore.h"

#include <QMetaType>

namespace {

MqttClient* clientFrom(void* userData)
{
    return static_cast<MqttClient*>(userData);
}

QString strerrorText(int code)
{
    return QString::fromUtf8(mosquitto_strerror(code));
}

} // namespace

MqttClient::MqttClient(QObject* parent) : RobotLink(parent)
{
    registerRobotMetaTypes();
    mosquitto_lib_init();
    // The client is passed as user data, and each callback turns it back into the client through
    // clientFrom.
    mosq = mosquitto_new(nullptr, true, this);
    mosquitto_connect_callback_set(mosq, &MqttClient::onConnectCallback);
    mosquitto_disconnect_callback_set(mosq, &MqttClient::onDisconnectCallback);
    mosquitto_publish_callback_set(mosq, &MqttClient::onPublishCallback);
    mosquitto_message_callback_set(mosq, &MqttClient::onMessageCallback);
}

MqttClient::~MqttClient()
{
    // The network thread is stopped before the handle is destroyed, so no callback can run against
    // a client that is being torn down.
    if (mosq)
        stopNetworkThread();
    connectedFlag = false;
    resetPwmTxCache();
    mosquitto_destroy(mosq);
    mosq = nullptr;
    mosquitto_lib_cleanup();
}

void MqttClient::stopNetworkThread()
{
    mosquitto_disconnect(mosq);
    // With force set, the loop thread is cancelled rather than left to notice the disconnect.
    mosquitto_loop_stop(mosq, true);
    // The stopped thread may have queued reports of its session; they are stale now.
    ++session;
}

void MqttClient::emitForCurrentSession(std::function<void()> emitSignal)
{
    // The session number is read on the reporting thread and compared again when the posted lambda
    // runs. Example: a failure reported in session 3 is dropped if the user has reconnected in the
    // meantime and the session is now 4.
    const unsigned reportedSession = session.load();
    ThreadHandOff::post(this, [this, reportedSession, emitSignal = std::move(emitSignal)] {
        if (reportedSession == session.load())
            emitSignal();
    });
}

bool MqttClient::connectToBroker(const std::string& brokerHost, int brokerPort,
                                 const std::string& username, const std::string& password,
                                 int keepalive)
{
    if (!mosq) {
        emit connectionError(QStringLiteral("Mosquitto instance not initialized"));
        return false;
    }
    // Any previous connection and its thread end first, so each client has at most one network
    // thread.
    stopNetworkThread();
    connectedFlag = false;
    resetPwmTxCache();
    // Kept for the failure text that onConnectCallback builds.
    host = brokerHost;
    port = brokerPort;

    // An empty user name clears the credentials; an empty password with a user name is sent as no
    // password.
    if (username.empty())
        mosquitto_username_pw_set(mosq, nullptr, nullptr);
    else
        mosquitto_username_pw_set(mosq, username.c_str(),
                                  password.empty() ? nullptr : password.c_str());

    // Returns before the connection exists. The outcome arrives later in onConnectCallback, on the
    // thread started below.
    const int rc = mosquitto_connect_async(mosq, host.c_str(), port, keepalive);
    if (rc != MOSQ_ERR_SUCCESS) {
        emit connectionError(QStringLiteral("MQTT connection error: %1").arg(strerrorText(rc)));
        return false;
    }
    mosquitto_loop_start(mosq);
    return true;
}

void MqttClient::disconnectFromBroker()
{
    if (mosq)
        stopNetworkThread();
    connectedFlag = false;
    resetPwmTxCache();
}

void MqttClient::setRobotId(const std::string& id)
{
    {
        // Guarded because the network thread reads the id through statusTopic() in
        // onMessageCallback.
        std::lock_guard<std::mutex> lock(robotIdMutex);
        robotId = RobotProtocol::normalizeRobotId(id);
    }
    // The cache described what the previous robot received, so the next frame carries every
    // channel.
    resetPwmTxCache();
    // Only the new status topic is subscribed here; messages on any other topic are dropped in
    // onMessageCallback.
    if (connectedFlag)
        subscribeTopics();
}

std::string MqttClient::sanitizedId() const
{
    std::lock_guard<std::mutex> lock(robotIdMutex);
    return RobotProtocol::sanitizedId(robotId);
}

std::string MqttClient::controlTopic() const
{
    return RobotProtocol::controlTopic(sanitizedId());
}

std::string MqttClient::statusTopic() const
{
    return RobotProtocol::statusTopic(sanitizedId());
}

void MqttClient::subscribeTopics()
{
    if (!mosq || !connectedFlag)
        return;
    mosquitto_subscribe(mosq, nullptr, statusTopic().c_str(), 0);
}

bool MqttClient::sendPwm(const ServoPwmArray& pwm)
{
    return sendPwm(pwm, controlTopic(), nullptr);
}

bool MqttClient::sendPwm(const ServoPwmArray& pwm, const std::string& topic,
                         const ServoValidArray* mask)
{
    if (!mosq || !connectedFlag) {
        lastErrorMessage = QStringLiteral("MQTT not connected");
        return false;
    }
    // Applies a reset requested by the network thread, here on the sending side, before the cache
    // is read.
    dropStaleTxCache();

    RobotProtocol::SetPwmFrame frame;
    switch (RobotProtocol::encodeSetPwm(pwm, mask, txCache, frame)) {
    // Every channel matched the cache, so nothing is published. Listeners are still told the
    // targets were sent.
    case RobotProtocol::EncodeResult::NothingChanged:
        announceSent(pwm, mask);
        return true;
    case RobotProtocol::EncodeResult::EntryOverflow:
        lastErrorMessage = QStringLiteral("Failed to encode SET_PWM servo TLV");
        return false;
    case RobotProtocol::EncodeResult::BodyTooLong:
        lastErrorMessage = QStringLiteral("Failed to finish SET_PWM message");
        return false;
    case RobotProtocol::EncodeResult::Ok:
        break;
    }

    const int size = static_cast<int>(frame.size);
    const int rc =
        mosquitto_publish(mosq, nullptr, topic.c_str(), size, frame.bytes.data(), 0, false);
    if (rc != MOSQ_ERR_SUCCESS) {
        lastErrorMessage = QStringLiteral("MQTT publish failed: %1").arg(strerrorText(rc));
        return false;
    }
    // The cache changes only after a successful publish, so a failed frame leaves it as it was and
    // the next frame resends the same changes.
    RobotProtocol::commitFrame(frame, txCache);
    if (!lastErrorMessage.isNull())
        lastErrorMessage = QString();
    emit messageSent(size);
    announceSent(pwm, mask);
    return true;
}

void MqttClient::announceSent(const ServoPwmArray& pwm, const ServoValidArray* mask)
{
    ServoPwmArray targets{};
    ServoValidArray sent{};
    for (int channel = 0; channel < kServoCount; ++channel) {
        // A null mask means every channel was sent, and targets are reported as passed through
        // RobotProtocol::clampPwm.
        sent[channel] = !mask || (*mask)[channel];
        targets[channel] = RobotProtocol::clampPwm(pwm[channel]);
    }
    emit pwmSent(targets, sent);
}

bool MqttClient::sendCommand(RobotProtocol::MessageType type, const std::string& topic)
{
    if (!mosq || !connectedFlag) {
        lastErrorMessage = QStringLiteral("MQTT not connected");
        return false;
    }
    const auto bytes = RobotProtocol::encodeCommand(type);
    if (mosquitto_publish(mosq, nullptr, topic.c_str(), static_cast<int>(bytes.size()),
                          bytes.data(), 0, false) != MOSQ_ERR_SUCCESS)
        return false;
    // Every command acts on the whole robot (it names no channels): after it, no channel
    // holds what was last streamed, so the next frame must carry them all again.
    resetPwmTxCache();
    return true;
}

bool MqttClient::sendCenter(const std::string& topic)
{
    return sendCommand(RobotProtocol::Center, topic);
}

bool MqttClient::sendRelax(const std::string& topic)
{
    return sendCommand(RobotProtocol::Relax, topic);
}

bool MqttClient::sendStop(const std::string& topic)
{
    return sendCommand(RobotProtocol::Stop, topic);
}

void MqttClient::resetPwmTxCache()
{
    txCache.reset();
}

void MqttClient::markSessionChange()
{
    txCacheStale = true;
}

void MqttClient::dropStaleTxCache()
{
    // exchange reads and clears the flag in one step, so one flagged session change causes exactly
    // one reset.
    if (txCacheStale.exchange(false))
        txCache.reset();
}

void MqttClient::onConnectCallback(mosquitto* mosq, void* userData, int code)
{
    MqttClient* self = clientFrom(userData);
    if (!self)
        return;
    // A nonzero code is a failed attempt; its text is built on this thread and then posted.
    if (code != 0) {
        self->connectedFlag = false;
        const QString text = ConnectFailureText::message(
            code, mosquitto_connect_failure(mosq), QString::fromStdString(self->host), self->port);
        self->emitForCurrentSession([self, text] { emit self->connectionError(text); });
        return;
    }
    // Marked before the flag rises, so no frame of the new session can use the old cache.
    self->markSessionChange();
    self->connectedFlag = true;
    // The subscription is made on every accepted connection, because the clean session set in the
    // constructor starts with none.
    self->subscribeTopics();
    self->emitForCurrentSession([self] { emit self->connected(); });
}

void MqttClient::onDisconnectCallback(mosquitto*, void* userData, int)
{
    MqttClient* self = clientFrom(userData);
    if (!self)
        return;
    // Marked stale so that the first frame after a reconnect carries every channel.
    self->markSessionChange();
    self->connectedFlag = false;
    self->emitForCurrentSession([self] { emit self->disconnected(); });
}

void MqttClient::onPublishCallback(mosquitto*, void*, int) {}

void MqttClient::onMessageCallback(mosquitto*, void* userData, const mosquitto_message* message)
{
    MqttClient* self = clientFrom(userData);
    if (!self || !message || !message->payload || message->payloadLength <= 0 || !message->topic)
        return;
    const std::string topic = message->topic;
    // The cheap suffix check runs before statusTopic(), which takes the robot id mutex and builds
    // a string.
    if (topic.size() < 7 || topic.compare(topic.size() - 7, 7, "/status") != 0 ||
        topic != self->statusTopic())
        return;
    RobotProtocol::ServoValues values;
    // Payloads that fail to decode are dropped without a signal.
    if (!RobotProtocol::decodeTelemetry(static_cast<const std::uint8_t*>(message->payload),
                                        static_cast<std::size_t>(message->payloadLength), values))
        return;
    emit self->telemetryReceived(values.pwm, values.valid);
}

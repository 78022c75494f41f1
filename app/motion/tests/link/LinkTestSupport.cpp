#include "LinkTestSupport.h"

#include <QCoreApplication>

#include <thread>

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void pumpFor(std::chrono::milliseconds duration)
{
    pumpUntil([] { return false; }, duration);
}

SignalRecorder::SignalRecorder(MqttClient& client)
{
    connect(
        &client, &MqttClient::connected, this, [this] { ++connectedCount; }, Qt::QueuedConnection);
    connect(
        &client, &MqttClient::disconnected, this, [this] { ++disconnectedCount; },
        Qt::QueuedConnection);
    connect(
        &client, &MqttClient::connectionError, this,
        [this](const QString& error) { errors.push_back(error); }, Qt::QueuedConnection);
    connect(&client, &MqttClient::messageSent, this,
            [this](int bytes) { sentSizes.push_back(bytes); });
    connect(
        &client, &MqttClient::telemetryReceived, this,
        [this](const ServoPwmArray& pwm, const ServoValidArray& valid) {
            telemetry.push_back(toChannelMap(pwm, valid));
        },
        Qt::QueuedConnection);
}

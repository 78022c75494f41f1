/*
 * Hooks a SignalRecorder to an MqttClient's signals so tests can count and collect them.
 * Connection, disconnection, error and telemetry signals are queued, so they reach the recorder
 * only when its thread processes events. messageSent is connected without an explicit type.
 */
#include "LinkTestSupport.h"

#include <QCoreApplication>

#include <thread>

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
            // Each telemetry report is kept as a channel-to-value map made by toChannelMap, so
            // tests can compare it to literal maps.
            telemetry.push_back(toChannelMap(pwm, valid));
        },
        Qt::QueuedConnection);
}

#include "LinkTestSupport.h"

#include <QCoreApplication>

#include <cctype>
#include <cstdio>
#include <thread>

ChannelMap toChannelMap(const ServoPwmArray& pwm, const ServoValidArray& valid)
{
    ChannelMap out;
    for (int ch = 0; ch < kServoCount; ++ch) {
        if (valid[ch])
            out[ch] = pwm[ch];
    }
    return out;
}

ServoPwmArray filledPwm(int value)
{
    ServoPwmArray pwm;
    pwm.fill(value);
    return pwm;
}

std::string fullFrameHex(int value)
{
    char buf[32];
    std::string hex = "4B5642310855";
    for (int ch = 0; ch < kServoCount; ++ch) {
        std::snprintf(buf, sizeof buf, "0303%02X%02X%02X", ch, value & 0xFF, (value >> 8) & 0xFF);
        hex += buf;
    }
    return hex;
}

std::string compactHex(const std::string& hex)
{
    std::string out;
    for (char c : hex) {
        if (c != ' ')
            out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return out;
}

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

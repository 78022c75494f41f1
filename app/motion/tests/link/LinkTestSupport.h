#pragma once

// Helpers for the link tests: a queued signal recorder on the test's thread (the GUI
// thread's view of MqttClient), event pumping with deadlines and frame expectations.

#include "link/MqttClient.h"

#include <QObject>
#include <QRegularExpression>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

using ChannelMap = std::map<int, int>;

ChannelMap toChannelMap(const ServoPwmArray& pwm, const ServoValidArray& valid);
ServoPwmArray filledPwm(int value);
// SET_PWM carrying every channel with one value, as laid out in the protocol table.
std::string fullFrameHex(int value);
// Upper-case hex without spaces.
std::string compactHex(const std::string& hex);

// Processes events until done() holds or the timeout passes; returns done().
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
void pumpFor(std::chrono::milliseconds duration);

// Records MqttClient's signals through queued delivery, as the main window receives them.
class SignalRecorder : public QObject
{
    Q_OBJECT

public:
    explicit SignalRecorder(MqttClient& client);

    int connectedCount = 0;
    int disconnectedCount = 0;
    std::vector<QString> errors;
    std::vector<int> sentSizes;
    std::vector<ChannelMap> telemetry;
};

#pragma once

// Helpers for the link tests: a queued signal recorder on the test's thread (the GUI
// thread's view of MqttClient), event pumping with deadlines and frame expectations.

#include "LinkTestFrames.h"
#include "link/MqttClient.h"

#include <QObject>
#include <QRegularExpression>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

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

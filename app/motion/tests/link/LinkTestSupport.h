#pragma once

// Helpers for the link tests: a queued signal recorder on the test's thread (the GUI
// thread's view of MqttClient), event pumping with deadlines and frame expectations.

#include "LinkTestFrames.h"
#include "PollUntil.h"
#include "link/MqttClient.h"

#include <QObject>
#include <QRegularExpression>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

using kolvanto::test::pollFor;
using kolvanto::test::pollUntil;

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

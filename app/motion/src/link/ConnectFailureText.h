#pragma once

#include <QString>

// What a failed connection attempt means to a person: the code the client reports,
// followed by the likely cause and what to check.
namespace ConnectFailureText {

// code: the connect callback's code; failure: mosquitto_connect_failure at that moment.
QString explanation(int code, int failure, const QString& host, int port);
// "MQTT Connection failed with code: <code> (<explanation>)"
QString message(int code, int failure, const QString& host, int port);

} // namespace ConnectFailureText

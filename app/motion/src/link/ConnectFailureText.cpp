/*
 * Builds the status text for a failed MQTT connect. The failure value picks a transport-level
 * cause that names the host or address. Only when it matches none of those is the callback code
 * read as a broker CONNACK refusal. message() wraps that explanation together with the raw code.
 */
#include "link/ConnectFailureText.h"

#include "link/MqttCore.h"

namespace ConnectFailureText {

namespace {

// The broker's CONNACK return codes of MQTT 3.1.1.
QString brokerRefusal(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral(
            "unacceptable protocol version: the broker does not speak MQTT 3.1.1");
    case 2:
        return QStringLiteral("client identifier rejected by the broker");
    case 3:
        return QStringLiteral("server unavailable: the broker cannot take clients now");
    case 4:
        return QStringLiteral("bad user name or password: check them in the settings");
    case 5:
        return QStringLiteral("not authorised: check user name and password");
    default:
        // Any other code, 0 included, lands here.
        return QStringLiteral("the broker answered with something that is not MQTT 3.1.1");
    }
}

} // namespace

QString explanation(int code, int failure, const QString& host, int port)
{
    const QString address = QStringLiteral("%1:%2").arg(host).arg(port);
    switch (failure) {
    case MOSQ_FAIL_LOOKUP:
        return QStringLiteral("host name not found: check the broker host '%1'").arg(host);
    case MOSQ_FAIL_REFUSED:
        return QStringLiteral("connection refused: is the broker running on %1?").arg(address);
    case MOSQ_FAIL_NO_ANSWER:
        return QStringLiteral("no answer from %1: check the host, the port and the network")
            .arg(address);
    case MOSQ_FAIL_NO_CONNACK:
        return QStringLiteral("%1 accepted the connection but sent no MQTT answer: is it the "
                              "broker's MQTT port?")
            .arg(address);
    // Example: code 4 with a failure value matching none of the cases above gives "MQTT Connection
    // failed with code: 4 (bad user name or password: check them in the settings)".
    default:
        return brokerRefusal(code);
    }
}

QString message(int code, int failure, const QString& host, int port)
{
    return QStringLiteral("MQTT Connection failed with code: %1 (%2)")
        .arg(code)
        .arg(explanation(code, failure, host, port));
}

} // namespace ConnectFailureText

// kolvanto_robot_sim: a simulated Kolvanto robot for trying the studio without hardware.

#include "RobotSimNode.h"
#include "ServoSimulation.h"
#include "robot/Angles.h"
#include "robot/UrdfLimits.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <atomic>
#include <cmath>
#include <csignal>
#include <iostream>

namespace {

std::atomic<bool> g_stop{false};

void requestStop(int)
{
    g_stop = true;
}

void installSignalHandlers()
{
    struct sigaction action = {};
    action.sa_handler = &requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// A hobby servo turns about 60 degrees in 0.15 s.
constexpr double kServoRadPerSecond = degToRad(60.0) / 0.15;

ServoSimulation calibratedSimulation()
{
    ServoPwmArray centres{};
    std::array<double, kServoCount> pwmPerSecond{};
    for (int ch = 0; ch < kServoCount; ++ch) {
        const UrdfLimits::ChannelCalibration cal = UrdfLimits::instance()->getCalibration(ch);
        const double radPerPwm = std::isfinite(cal.radPerPwm) && cal.radPerPwm != 0.0
                                     ? std::fabs(cal.radPerPwm)
                                     : kDegToRad;
        centres[ch] = cal.center;
        pwmPerSecond[ch] = kServoRadPerSecond / radPerPwm;
    }
    return ServoSimulation(centres, pwmPerSecond);
}

const char* kDescription =
    "A simulated Kolvanto robot. It connects to an MQTT broker, takes the studio's control\n"
    "messages on robot/kolvanto/<id>/control (SET_PWM, stop, centre, relax), moves its\n"
    "simulated servos toward their targets at a hobby servo's speed (60 degrees in 0.15 s,\n"
    "converted to PWM units with the compiled-in calibration) and publishes their positions\n"
    "on robot/kolvanto/<id>/status. Stop holds the servos where they are, centre drives\n"
    "them to the calibration centres, relax turns the torque off (they stay put and keep\n"
    "reporting) until the next SET_PWM or centre. One line is printed per command received.\n"
    "It reconnects by itself and exits cleanly on SIGINT or SIGTERM.";

bool parseOptions(const QCoreApplication& app, RobotSimNode::Options& options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    parser.addHelpOption();
    const QCommandLineOption host({"H", "host"}, "Broker host (default 127.0.0.1).", "host",
                                  "127.0.0.1");
    const QCommandLineOption port({"p", "port"}, "Broker port (default 1883).", "port", "1883");
    const QCommandLineOption robotId({"i", "robot-id"}, "Robot id (default kolvanto).", "id",
                                     "kolvanto");
    const QCommandLineOption rate({"r", "rate"}, "Telemetry rate in Hz, 1..200 (default 20).", "hz",
                                  "20");
    const QCommandLineOption form({"f", "form"},
                                  "Telemetry form: binary (KVB1 servo entries) or json "
                                  "({\"servos\": [...]}); default binary.",
                                  "form", "binary");
    parser.addOptions({host, port, robotId, rate, form});
    parser.process(app);

    bool portOk = false;
    bool rateOk = false;
    options.host = parser.value(host).toStdString();
    options.port = parser.value(port).toInt(&portOk);
    options.robotId = RobotProtocol::normalizeRobotId(parser.value(robotId).toStdString());
    options.rateHz = parser.value(rate).toDouble(&rateOk);
    const QString formName = parser.value(form);
    if (!portOk || options.port < 1 || options.port > 65535) {
        std::cerr << "kolvanto_robot_sim: invalid port\n";
        return false;
    }
    if (!rateOk || !(options.rateHz >= 1.0 && options.rateHz <= 200.0)) {
        std::cerr << "kolvanto_robot_sim: rate must be 1..200 Hz\n";
        return false;
    }
    if (formName != "binary" && formName != "json") {
        std::cerr << "kolvanto_robot_sim: form must be binary or json\n";
        return false;
    }
    options.form = formName == "json" ? RobotSimNode::TelemetryForm::Json
                                      : RobotSimNode::TelemetryForm::Binary;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("kolvanto_robot_sim");
    RobotSimNode::Options options;
    if (!parseOptions(app, options))
        return 2;

    Q_INIT_RESOURCE(motion_resources);
    UrdfLimits::instance()->init(":/model/kolvanto.urdf", ":/model/calibration.json");

    installSignalHandlers();
    RobotSimNode node(options, calibratedSimulation(), std::cout);
    if (!node.start())
        return 1;
    node.run(g_stop);
    std::cout << "robot " << options.robotId << ": stopped" << std::endl;
    return 0;
}

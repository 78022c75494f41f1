// kolvanto_robot_sim: a simulated Kolvanto robot for trying the studio without hardware.

#include "RobotSimNode.h"
#include "link/ServoSimulation.h"
#include "physics/PhysicsModel.h"
#include "physics/PhysicsRobot.h"
#include "robot/RobotModel.h"
#include "robot/JointCalibration.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <atomic>
#include <cmath>
#include <csignal>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace {

// Set only by the signal handler and read by RobotSimNode::run; atomic so the store is seen across
// the handler and the loop.
std::atomic<bool> g_stop{false};

void requestStop(int)
{
    g_stop = true;
}

void installSignalHandlers()
{
    struct sigaction action = {};
    // No SA_RESTART flag and an empty mask. The handler only sets the flag, so the run loop
    // notices it within one sleep slice and main returns normally.
    action.sa_handler = &requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

std::map<std::string, int> channelByJoint(const JointCalibration& limits)
{
    std::map<std::string, int> channels;
    // Inverts the calibration's channel-to-name table so the pose topic accepts joint names; if
    // two channels share a name, the one visited later wins.
    for (const auto& [ch, cal] : limits.getAllCalibrations())
        channels[cal.name] = ch;
    return channels;
}

std::string description()
{
    // Converts seconds to whole milliseconds, rounded, for the help text.
    const int lagMs = static_cast<int>(std::lround(ServoSimulation::kTimeConstantSeconds * 1000));
    return "A simulated Kolvanto robot. It connects to an MQTT broker, takes the studio's control\n"
           "messages on robot/kolvanto/<id>/control (SET_PWM, stop, centre, relax) and publishes\n"
           "its servo positions on robot/kolvanto/<id>/status.\n"
           "Servo model: each servo follows its command as a first-order lag with a time\n"
           "constant of " +
           std::to_string(lagMs) +
           " ms, never faster than its joint's URDF velocity limit (converted to PWM\n"
           "units per second with the compiled-in calibration). Stop holds the servos where\n"
           "they are, centre drives them to the calibration centres at that speed, relax turns\n"
           "the torque off: the servos stay where they are, keep reporting, and can be moved\n"
           "by hand until a SET_PWM commands them (each commanded servo takes torque again) or\n"
           "a stop or centre.\n"
           "Moving relaxed joints by hand: publish a JSON object of joint name (as in the\n"
           "calibration) or channel number to PWM position on robot/kolvanto/<id>/sim/pose,\n"
           "for example {\"left_elbow_joint\": 120, \"3\": 150}. This topic is the simulator's\n"
           "own; the studio never sends it. Joints that hold torque ignore it (a log line\n"
           "says which).\n"
           "One line is printed per command received. It reconnects by itself and exits\n"
           "cleanly on SIGINT or SIGTERM.";
}

bool parseOptions(const QCoreApplication& app, RobotSimNode::Options& options, bool& physics)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromStdString(description()));
    parser.addHelpOption();
    const QCommandLineOption host({"H", "host"}, "Broker host (default 127.0.0.1).", "host",
                                  "127.0.0.1");
    const QCommandLineOption port({"p", "port"}, "Broker port (default 1883).", "port", "1883");
    const QCommandLineOption robotId({"i", "robot-id"},
                                     QStringLiteral("Robot id (default %1, as the studio's).")
                                         .arg(RobotProtocol::kDefaultRobotId),
                                     "id", QString::fromLatin1(RobotProtocol::kDefaultRobotId));
    const QCommandLineOption rate({"r", "rate"}, "Telemetry rate in Hz, 1..200 (default 20).", "hz",
                                  "20");
    const QCommandLineOption form({"f", "form"},
                                  "Telemetry form: binary (KVB1 servo entries) or json "
                                  "({\"servos\": [...]}); default binary.",
                                  "form", "binary");
    const QCommandLineOption physicsOption(
        "physics", "Run the body in the studio's physics model (MuJoCo): the servos (2.5 kg cm, "
                   "0.10 s/60 degrees) drive rigid links on a floor, telemetry reports the joints "
                   "where physics leaves them, and the torso pose (JSON: position in metres, "
                   "orientation as w, x, y, z) goes out on robot/kolvanto/<id>/sim/body. Hand "
                   "poses are ignored.");
    parser.addOptions({host, port, robotId, rate, form, physicsOption});
    // process prints the help or an option error and exits on its own, so the checks below see
    // only parsed values; unset options return their defaults.
    parser.process(app);
    physics = parser.isSet(physicsOption);

    bool portOk = false;
    bool rateOk = false;
    options.host = parser.value(host).toStdString();
    options.port = parser.value(port).toInt(&portOk);
    options.robotId = RobotProtocol::normalizeRobotId(parser.value(robotId).toStdString());
    options.rateHz = parser.value(rate).toDouble(&rateOk);
    const QString formName = parser.value(form);
    // toInt fails for text such as "abc"; 0 and values above 65535 are outside the TCP port range.
    if (!portOk || options.port < 1 || options.port > 65535) {
        std::cerr << "kolvanto_robot_sim: invalid port\n";
        return false;
    }
    // The negated range test also refuses NaN; "0.5" parses but is below the 1 Hz floor.
    if (!rateOk || !(options.rateHz >= 1.0 && options.rateHz <= 200.0)) {
        std::cerr << "kolvanto_robot_sim: rate must be 1..200 Hz\n";
        return false;
    }
    // The names are exact and case-sensitive: "JSON" is refused.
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
    bool physics = false;
    // Exit code 2 is for bad options, and 1 for a model or connection that cannot be set up.
    if (!parseOptions(app, options, physics))
        return 2;

    // Resources are registered only after the options parse, since no ":/model" path is needed
    // before then.
    Q_INIT_RESOURCE(motion_resources);
    JointCalibration::instance()->init(":/model/kolvanto.urdf", ":/model/calibration.json");

    const JointCalibration& limits = *JointCalibration::instance();
    std::string error;
    const std::optional<RobotModel> model =
        RobotModel::load(QStringLiteral(":/model/kolvanto.urdf"), limits, &error);
    if (!model) {
        std::cerr << "kolvanto_robot_sim: cannot read the robot model: " << error << "\n";
        return 1;
    }
    // Built from the same calibration as the model, and set before the node is constructed,
    // because the node copies the options.
    options.channelByJoint = channelByJoint(limits);

    // Declared before node, so it is destroyed after it and keeps the physics model alive for the
    // node's whole life.
    std::shared_ptr<const PhysicsModel> physicsModel;
    std::unique_ptr<RobotSimNode> node;
    if (physics) {
        // The physics model gets its own copy of the robot model.
        physicsModel =
            PhysicsModel::build(std::make_shared<const RobotModel>(*model), limits, {}, &error);
        if (!physicsModel) {
            std::cerr << "kolvanto_robot_sim: " << error << "\n";
            return 1;
        }
        node = std::make_unique<RobotSimNode>(
            options, std::make_unique<PhysicsRobot>(*physicsModel, ModelVariant::nominal()),
            std::cout);
    } else {
        node = std::make_unique<RobotSimNode>(options, ServoSimulation::fromModel(limits, *model),
                                              std::cout);
    }
    // Installed only once the node exists, so a signal before then ends the process with the
    // default action.
    installSignalHandlers();
    if (!node->start())
        return 1;
    // Blocks until SIGINT or SIGTERM; the node is destroyed at the end of main, which disconnects
    // it from the broker.
    node->run(g_stop);
    std::cout << "robot " << options.robotId << ": stopped" << std::endl;
    return 0;
}

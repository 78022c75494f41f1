#pragma once

#include "link/RobotProtocol.h"
#include "link/ServoSimulation.h"

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <variant>

class PhysicsRobot;
struct mosquitto;
struct mosquitto_message;

// The simulated robot on the network: takes control messages from its control topic,
// hand poses for its relaxed joints from its own pose topic, and publishes its servo
// positions on its status topic at a fixed rate. With a physics body the servos drive
// rigid links on a floor instead: telemetry reports the joints where physics leaves them,
// and the torso pose goes out on the body topic beside the pose topic.
class RobotSimNode
{
public:
    enum class TelemetryForm
    {
        Binary,
        Json,
    };

    struct Options
    {
        std::string host = "127.0.0.1";
        int port = 1883;
        std::string robotId = RobotProtocol::kDefaultRobotId;
        double rateHz = 20.0;
        TelemetryForm form = TelemetryForm::Binary;
        // Joint names the pose topic accepts besides channel numbers.
        std::map<std::string, int> channelByJoint;
    };

    RobotSimNode(const Options& options, const ServoSimulation& simulation, std::ostream& log);
    RobotSimNode(const Options& options, std::unique_ptr<PhysicsRobot> body, std::ostream& log);
    ~RobotSimNode();
    RobotSimNode(const RobotSimNode&) = delete;
    RobotSimNode& operator=(const RobotSimNode&) = delete;

    // Starts the network thread; it connects and reconnects by itself.
    bool start();
    // Steps the servos and publishes telemetry until stopRequested is set.
    void run(const std::atomic<bool>& stopRequested);

private:
    RobotSimNode(const Options& options, std::optional<ServoSimulation> simulation,
                 std::unique_ptr<PhysicsRobot> body, std::ostream& log);

    static void onConnect(mosquitto* mosq, void* userData, int code);
    static void onDisconnect(mosquitto* mosq, void* userData, int code);
    static void onMessage(mosquitto* mosq, void* userData, const mosquitto_message* message);

    // A hand pose: positions by channel for the relaxed joints.
    using HandPose = std::map<int, int>;
    using Command = std::variant<RobotProtocol::Message, HandPose>;

    void receive(const mosquitto_message& message);
    void receivePose(const mosquitto_message& message);
    void enqueue(Command command);
    void execute(const Command& command);
    void logLine(const std::string& line);
    void tick(double seconds);
    std::string jointName(int channel) const;
    std::string telemetryPayload(const ServoPwmArray& positions) const;
    std::string bodyPayload() const;
    void publish(const std::string& topic, const std::string& payload);

    Options options;
    std::string controlTopic;
    std::string statusTopic;
    std::string poseTopic;
    std::string bodyTopic;
    // Exactly one of them moves the joints.
    std::optional<ServoSimulation> simulation;
    std::unique_ptr<PhysicsRobot> body;
    std::ostream& log;
    std::mutex logMutex;
    std::mutex queueMutex;
    std::deque<Command> pending;
    mosquitto* mosq = nullptr;
};

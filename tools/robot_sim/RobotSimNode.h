#pragma once

#include "link/ServoSimulation.h"
#include "link/RobotProtocol.h"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <variant>

struct mosquitto;
struct mosquitto_message;

// The simulated robot on the network: takes control messages from its control topic,
// hand poses for its relaxed joints from its own pose topic, and publishes its servo
// positions on its status topic at a fixed rate.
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
        std::string robotId = "kolvanto";
        double rateHz = 20.0;
        TelemetryForm form = TelemetryForm::Binary;
        // Joint names the pose topic accepts besides channel numbers.
        std::map<std::string, int> channelByJoint;
    };

    RobotSimNode(const Options& options, const ServoSimulation& simulation, std::ostream& log);
    ~RobotSimNode();
    RobotSimNode(const RobotSimNode&) = delete;
    RobotSimNode& operator=(const RobotSimNode&) = delete;

    // Starts the network thread; it connects and reconnects by itself.
    bool start();
    // Steps the servos and publishes telemetry until stopRequested is set.
    void run(const std::atomic<bool>& stopRequested);

private:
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

    Options options;
    std::string controlTopic;
    std::string statusTopic;
    std::string poseTopic;
    ServoSimulation simulation;
    std::ostream& log;
    std::mutex logMutex;
    std::mutex queueMutex;
    std::deque<Command> pending;
    mosquitto* mosq = nullptr;
};

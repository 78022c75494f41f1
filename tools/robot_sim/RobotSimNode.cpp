/*
 * Puts a simulated robot on an MQTT broker through libmosquitto. Callbacks on the library's
 * network thread decode control messages and hand poses, log them and queue them. The run loop on
 * the caller's thread drains that queue each tick, applies the commands to the servo simulation or
 * the physics body, steps it and publishes telemetry, plus the torso pose when there is a body.
 * The queue and the log each have a mutex because both threads touch them. start must be called
 * before run, and the destructor stops the network thread.
 */
#include "RobotSimNode.h"

#include "SimPoseCommand.h"
#include "link/MqttCore.h"
#include "physics/PhysicsRobot.h"

#include <chrono>
#include <locale>
#include <sstream>
#include <thread>

namespace {

// Turns a decoded message into one log line; SET_PWM lists only the channels marked valid, for
// example "SET_PWM 3=150 7=120".
std::string describe(const RobotProtocol::Message& message)
{
    std::ostringstream out;
    switch (message.type) {
    case RobotProtocol::SetPwm:
        out << "SET_PWM";
        for (int ch = 0; ch < kServoCount; ++ch) {
            if (message.servos.valid[ch])
                out << ' ' << ch << '=' << message.servos.pwm[ch];
        }
        break;
    case RobotProtocol::Stop:
        out << "STOP";
        break;
    case RobotProtocol::Center:
        out << "CENTER";
        break;
    case RobotProtocol::Relax:
        out << "RELAX";
        break;
    default:
        out << "UNKNOWN type " << int(message.type) << ", ignored";
    }
    return out.str();
}

} // namespace

RobotSimNode::RobotSimNode(const Options& options, const ServoSimulation& simulation,
                           std::ostream& log)
    : RobotSimNode(options, simulation, nullptr, log)
{}

RobotSimNode::RobotSimNode(const Options& options, std::unique_ptr<PhysicsRobot> body,
                           std::ostream& log)
    : RobotSimNode(options, std::nullopt, std::move(body), log)
{}

RobotSimNode::RobotSimNode(const Options& options, std::optional<ServoSimulation> simulation,
                           std::unique_ptr<PhysicsRobot> body, std::ostream& log)
    : options(options), controlTopic(RobotProtocol::controlTopic(options.robotId)),
      statusTopic(RobotProtocol::statusTopic(options.robotId)),
      poseTopic(SimPoseCommand::topic(options.robotId)),
      bodyTopic(SimPoseCommand::bodyTopic(options.robotId)), simulation(std::move(simulation)),
      body(std::move(body)), log(log)
{
    // The library is initialised per node and cleaned up in the destructor. The node passes itself
    // as user data so the static callbacks, which run on the network thread, can reach it; true
    // asks for a clean session under a client id the library chooses.
    mosquitto_lib_init();
    mosq = mosquitto_new(nullptr, true, this);
    mosquitto_connect_callback_set(mosq, &RobotSimNode::onConnect);
    mosquitto_disconnect_callback_set(mosq, &RobotSimNode::onDisconnect);
    mosquitto_message_callback_set(mosq, &RobotSimNode::onMessage);
}

RobotSimNode::~RobotSimNode()
{
    // Disconnects first, then stops and joins the network thread, so no callback touches the node
    // while it is destroyed.
    mosquitto_disconnect(mosq);
    mosquitto_loop_stop(mosq, true);
    mosquitto_destroy(mosq);
    mosquitto_lib_cleanup();
}

bool RobotSimNode::start()
{
    // 10 is the keep-alive in seconds. A failure reported here returns false before the network
    // thread starts; later connection failures are retried by that thread.
    const int rc = mosquitto_connect_async(mosq, options.host.c_str(), options.port, 10);
    if (rc != MOSQ_ERR_SUCCESS) {
        logLine(std::string("cannot connect: ") + mosquitto_strerror(rc));
        return false;
    }
    logLine("robot " + options.robotId + ": listening on " + controlTopic + ", reporting on " +
            statusTopic + ", hand poses on " + poseTopic);
    return mosquitto_loop_start(mosq) == MOSQ_ERR_SUCCESS;
}

void RobotSimNode::run(const std::atomic<bool>& stopRequested)
{
    using Clock = std::chrono::steady_clock;
    // At the default 20 Hz the period is 50 ms.
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / options.rateHz));
    const auto slice = std::chrono::milliseconds(20);
    auto last = Clock::now();
    auto next = last + period;
    while (!stopRequested) {
        const auto now = Clock::now();
        if (now < next) {
            // Sleeps in slices of at most 20 ms, so a stop request is noticed within about that
            // time even at 1 Hz.
            std::this_thread::sleep_for(std::min<Clock::duration>(next - now, slice));
            continue;
        }
        // Passes the real elapsed time, so a late tick moves the servos further instead of losing
        // time.
        tick(std::chrono::duration<double>(now - last).count());
        last = now;
        next += period;
        // After a stall longer than a period the schedule restarts from now, so missed ticks are
        // dropped instead of run back to back.
        if (next < now)
            next = now + period;
    }
}

void RobotSimNode::tick(double seconds)
{
    std::deque<Command> commands;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        // The swap takes the whole queue in one short lock, so the network thread can keep
        // queueing while commands run; they execute in arrival order before the step.
        commands.swap(pending);
    }
    for (const Command& command : commands)
        execute(command);
    if (!body) {
        simulation->step(seconds);
        publish(statusTopic, telemetryPayload(simulation->positions()));
        return;
    }
    // When the step becomes unstable it is only logged; the telemetry and the torso pose are still
    // published from the body's current state.
    if (!body->advance(seconds))
        logLine("physics: the simulation became numerically unstable; the body stays as it is");
    publish(statusTopic, telemetryPayload(body->positions()));
    publish(bodyTopic, bodyPayload());
}

void RobotSimNode::publish(const std::string& topic, const std::string& payload)
{
    // Refused while no session is up; the next tick reports again.
    mosquitto_publish(mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                      payload.data(), 0, false);
}

std::string RobotSimNode::bodyPayload() const
{
    // Metres and a unit quaternion (w, x, y, z) of the torso in the world: z up, floor at 0.
    std::ostringstream out;
    // The classic locale keeps a '.' decimal point and no digit grouping, whatever the process
    // locale is, so the JSON stays parseable; the precision is 9 significant digits.
    out.imbue(std::locale::classic());
    out.precision(9);
    const auto position = body->torsoPosition();
    const auto orientation = body->torsoOrientation();
    out << "{\"position\": [" << position[0] << ", " << position[1] << ", " << position[2]
        << "], \"orientation\": [" << orientation[0] << ", " << orientation[1] << ", "
        << orientation[2] << ", " << orientation[3] << "]}";
    return out.str();
}

std::string RobotSimNode::telemetryPayload(const ServoPwmArray& positions) const
{
    if (options.form == TelemetryForm::Binary)
        return RobotProtocol::encodeTelemetry(positions, nullptr);
    // For example, positions 150 and 120 on the first two channels give {"servos": [150, 120,
    // ...]}.
    std::string json = "{\"servos\": [";
    for (int ch = 0; ch < kServoCount; ++ch)
        json += (ch ? ", " : "") + std::to_string(positions[ch]);
    return json + "]}";
}

void RobotSimNode::logLine(const std::string& line)
{
    std::lock_guard<std::mutex> lock(logMutex);
    log << line << std::endl;
}

void RobotSimNode::execute(const Command& command)
{
    if (const auto* message = std::get_if<RobotProtocol::Message>(&command)) {
        if (body)
            body->apply(*message);
        else
            simulation->apply(*message);
        return;
    }
    if (body) {
        logLine("SIM_POSE ignored: a physics body moves only under its servos and gravity");
        return;
    }
    // moveRelaxed returns the channels that refused the pose because they hold torque; an empty
    // result means there is nothing to report.
    const std::vector<int> holding = simulation->moveRelaxed(std::get<HandPose>(command));
    if (holding.empty())
        return;
    std::string names;
    for (int ch : holding)
        names += (names.empty() ? "" : ", ") + jointName(ch);
    logLine("SIM_POSE ignored for joints with torque on: " + names);
}

std::string RobotSimNode::jointName(int channel) const
{
    // A reverse lookup by value. If two names share a channel, the alphabetically first wins, and
    // a channel with no name reads "channel 7".
    for (const auto& [name, ch] : options.channelByJoint) {
        if (ch == channel)
            return name;
    }
    return "channel " + std::to_string(channel);
}

void RobotSimNode::enqueue(Command command)
{
    std::lock_guard<std::mutex> lock(queueMutex);
    pending.push_back(std::move(command));
}

void RobotSimNode::receivePose(const mosquitto_message& message)
{
    // A message without a payload becomes the empty string, which decode refuses as not a JSON
    // object.
    const std::string payload = message.payload
                                    ? std::string(static_cast<const char*>(message.payload),
                                                  static_cast<std::size_t>(message.payloadLength))
                                    : std::string();
    std::string error;
    const auto positions = SimPoseCommand::decode(payload, options.channelByJoint, &error);
    if (!positions) {
        logLine("SIM_POSE refused: " + error);
        return;
    }
    std::string line = "SIM_POSE";
    // Logs the decoded channels in channel order before queueing them, so the log shows what the
    // next tick applies.
    for (const auto& [ch, pwm] : *positions)
        line += ' ' + std::to_string(ch) + '=' + std::to_string(pwm);
    logLine(line);
    enqueue(*positions);
}

void RobotSimNode::receive(const mosquitto_message& message)
{
    RobotProtocol::Message decoded;
    const auto* bytes = static_cast<const std::uint8_t*>(message.payload);
    if (!RobotProtocol::decodeMessage(bytes, static_cast<std::size_t>(message.payloadLength),
                                      decoded)) {
        // Malformed bytes are logged by their length only and never queued.
        logLine("MALFORMED " + std::to_string(message.payloadLength) + " bytes, ignored");
        return;
    }
    logLine(describe(decoded));
    enqueue(decoded);
}

void RobotSimNode::onConnect(mosquitto* mosq, void* userData, int code)
{
    auto* self = static_cast<RobotSimNode*>(userData);
    if (code != 0) {
        self->logLine("connection to " + self->options.host + ":" +
                      std::to_string(self->options.port) + " failed (code " + std::to_string(code) +
                      "), retrying");
        return;
    }
    self->logLine("connected to " + self->options.host + ":" + std::to_string(self->options.port));
    // Subscribing in the connect callback renews both subscriptions after every reconnect, which a
    // clean session would otherwise drop.
    mosquitto_subscribe(mosq, nullptr, self->controlTopic.c_str(), 0);
    mosquitto_subscribe(mosq, nullptr, self->poseTopic.c_str(), 0);
}

void RobotSimNode::onDisconnect(mosquitto*, void* userData, int)
{
    static_cast<RobotSimNode*>(userData)->logLine("disconnected from the broker");
}

void RobotSimNode::onMessage(mosquitto*, void* userData, const mosquitto_message* message)
{
    if (!message || !message->topic)
        return;
    auto* self = static_cast<RobotSimNode*>(userData);
    // Topics are compared exactly; anything else the broker delivers is ignored.
    if (message->topic == self->controlTopic)
        self->receive(*message);
    else if (message->topic == self->poseTopic)
        self->receivePose(*message);
}

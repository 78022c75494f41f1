// The simulated robot driven by the independent paho client through a real broker.

#include "BrokerSuite.h"
#include "LinkTestSupport.h"
#include "ModelFiles.h"
#include "PollUntil.h"
#include "RobotPeerProcess.h"
#include "link/MqttCore.h"
#include "link/RobotProtocol.h"
#include "robot/RobotChannels.h"
#include "robot/RobotModel.h"
#include "robot/StaticBalance.h"
#include "robot/JointCalibration.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using kolvanto::test::MosquittoBroker;
using kolvanto::test::RobotPeerProcess;
using namespace std::chrono_literals;

namespace {

// Upper bound for every wait on the broker, the peer process or the simulator.
constexpr auto kWait = 10s;

// When KOLVANTO_BINARY_DIR is set it takes precedence over the compiled-in default directory.
std::string simulatorPath()
{
    const char* binaryDir = std::getenv("KOLVANTO_BINARY_DIR");
    return std::string(binaryDir ? binaryDir : KOLVANTO_DEFAULT_BINARY_DIR) +
           "/bin/kolvanto_robot_sim";
}

// The simulator as a child process with its output in a file.
class SimulatorProcess
{
public:
    // Forks and execs the simulator with --rate 50 and the given telemetry form, sending stdout
    // and stderr to a per-form log in the gtest temp directory.
    SimulatorProcess(int port, const std::string& robotId, const std::string& form,
                     const char* extraArgument = nullptr)
        : logPath(std::string(::testing::TempDir()) + "robot_sim_" + form + ".log")
    {
        const std::string exe = simulatorPath();
        const std::string portText = std::to_string(port);
        // O_CLOEXEC keeps this descriptor out of the exec'd image; the dup2 copies on stdout and
        // stderr do not carry the flag, so output still reaches the log.
        const int logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid = ::fork();
        // Child side: _exit(127) ends it when execv fails, without running the parent's
        // destructors or atexit handlers.
        if (pid == 0) {
            ::dup2(logFd, STDOUT_FILENO);
            ::dup2(logFd, STDERR_FILENO);
            // The argv strings point into locals that stay alive until execv replaces the image.
            std::vector<const char*> argv{exe.c_str(), "--port", portText.c_str(), "--rate",
                                          "50",        "--form", form.c_str()};
            // Without an id the simulator answers to its default.
            if (!robotId.empty())
                argv.insert(argv.end(), {"--robot-id", robotId.c_str()});
            // An extra flag such as --physics goes last.
            if (extraArgument)
                argv.push_back(extraArgument);
            // execv needs a null-terminated argument array.
            argv.push_back(nullptr);
            ::execv(exe.c_str(), const_cast<char* const*>(argv.data()));
            ::_exit(127);
        }
        ::close(logFd);
    }
    // SIGKILL followed by waitpid reaps the child so no zombie is left; it is skipped once
    // stopWith has reaped it and set pid to -1, and the log is removed in every case.
    ~SimulatorProcess()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        std::remove(logPath.c_str());
    }

    // Sends the signal and returns the exit status, or -1 when it did not exit within 2 s.
    int stopWith(int signal)
    {
        ::kill(pid, signal);
        // 200 polls of 10 ms give the 2 s budget; a death by signal is reported as 128 plus the
        // signal, e.g. 137 for SIGKILL.
        for (int i = 0; i < 200; ++i) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                // Marking the child reaped keeps the destructor from signalling a pid that may
                // have been reused.
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    // Reads the log as it stands at call time.
    std::string log() const
    {
        std::ifstream in(logPath);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string logPath;
    pid_t pid = -1;
};

// Builds a SET_PWM frame as hex. Each entry is 0303, the channel, then the value's low and high
// byte, and the header's length byte is the body's byte count. For {0: 270} the body is 0303000E01
// with length 05.
std::string setPwmHex(const ChannelMap& targets)
{
    char buf[16];
    std::string body;
    for (const auto& [ch, value] : targets) {
        std::snprintf(buf, sizeof buf, "0303%02X%02X%02X", ch, value & 0xFF, (value >> 8) & 0xFF);
        body += buf;
    }
    std::snprintf(buf, sizeof buf, "4B56423108%02X", static_cast<unsigned>(body.size() / 2));
    // buf is a char array, so buf + body is std::string concatenation.
    return buf + body;
}

// Hex form of text, for sending JSON through the peer's rawtopic command.
std::string hexOf(const std::string& text)
{
    return kolvanto::test::RobotPeerProcess::hex({text.begin(), text.end()});
}

// Payloads that fail decodeTelemetry are skipped, so the result can be shorter than the frames
// given.
std::vector<ServoPwmArray> decodedTelemetry(const std::vector<RobotPeerProcess::Frame>& frames)
{
    std::vector<ServoPwmArray> out;
    for (const auto& frame : frames) {
        RobotProtocol::ServoValues values;
        if (RobotProtocol::decodeTelemetry(frame.bytes.data(), frame.bytes.size(), values))
            out.push_back(values.pwm);
    }
    return out;
}

class RobotSimTest : public kolvanto::test::BrokerSuite<::testing::TestWithParam<std::string>>
{
protected:
    // Telemetry received after `from` frames, once `count` more have arrived.
    std::vector<ServoPwmArray> collect(RobotPeerProcess& studio, std::size_t from,
                                       std::size_t count)
    {
        // A timeout is recorded as a failure, but the frames present so far are still decoded.
        EXPECT_TRUE(studio.waitForFrames(from + count, kWait));
        const auto frames = studio.frames();
        // Frames before index from are dropped; everything after them is decoded, which can be
        // more than count.
        return decodedTelemetry({frames.begin() + static_cast<long>(from), frames.end()});
    }

    // Telemetry received after `from` frames, up to the first sample that satisfies done.
    std::vector<ServoPwmArray> collectUntil(RobotPeerProcess& studio, std::size_t from,
                                            const std::function<bool(const ServoPwmArray&)>& done)
    {
        // Each round waits for one frame beyond those seen, re-decodes everything since from and
        // returns once the newest sample satisfies done. count jumps to frames.size() so that ++
        // asks for the next frame. On timeout the loop ends with a failure and returns what it
        // has.
        std::vector<ServoPwmArray> samples;
        for (std::size_t count = from + 1; studio.waitForFrames(count, kWait); ++count) {
            const auto frames = studio.frames();
            samples = decodedTelemetry({frames.begin() + static_cast<long>(from), frames.end()});
            if (!samples.empty() && done(samples.back()))
                return samples;
            count = frames.size();
        }
        ADD_FAILURE() << "the telemetry never showed the awaited pose";
        return samples;
    }
};

// A studio with its settings untouched talks to robot "01"; the simulator started without
// an id must be that robot, so the first connection works without setting either.
TEST_F(RobotSimTest, AnswersTheStudiosDefaultRobotIdWhenGivenNone)
{
    RobotPeerProcess studio(broker->port(), "01", "status");
    ASSERT_TRUE(studio.start()) << studio.output();
    SimulatorProcess sim(broker->port(), "", "binary");
    // Three frames arriving on the status topic show the simulator published under that id.
    EXPECT_FALSE(collect(studio, 0, 3).empty()) << sim.log();
}

TEST_P(RobotSimTest, AnswersCommandsWithMovingTelemetry)
{
    // Runs once per telemetry form, with a robot id per form so the two runs use separate topics.
    const std::string form = GetParam();
    const std::string id = "sim_" + form;
    RobotPeerProcess studio(broker->port(), id, "status");
    ASSERT_TRUE(studio.start()) << studio.output();
    SimulatorProcess sim(broker->port(), id, form);
    // Prefix of the peer command that publishes hex bytes on the control topic.
    const std::string control = "rawtopic robot/kolvanto/" + id + "/control ";

    auto before = collect(studio, 0, 5);
    ASSERT_FALSE(before.empty()) << sim.log();
    // The last resting sample is taken as each channel's centre, and all five samples must equal
    // it.
    const ServoPwmArray centres = before.back();
    for (const auto& sample : before)
        EXPECT_EQ(sample, centres) << "servos must rest at their centres";

    // Channel 0 travels 80 units up and channel 16 40 down: longer than the lag, so the
    // speed limit sets the pace over several telemetry periods.
    const int target0 = centres[0] + 80;
    const int target16 = centres[16] - 40;
    // Frames already received, so only telemetry after the command is inspected.
    std::size_t seen = studio.frames().size();
    studio.command(control + setPwmHex({{0, target0}, {16, target16}}));
    const auto moving = collectUntil(studio, seen, [&](const ServoPwmArray& sample) {
        return sample[0] == target0 && sample[16] == target16;
    });
    ASSERT_FALSE(moving.empty());
    // Channel 0 must rise monotonically without overshoot, and at least two samples strictly
    // between start and target show a gradual move.
    int previous = centres[0];
    int between = 0;
    for (const auto& sample : moving) {
        EXPECT_GE(sample[0], previous);
        EXPECT_LE(sample[0], target0);
        between += sample[0] > centres[0] && sample[0] < target0;
        previous = sample[0];
        EXPECT_EQ(sample[5], centres[5]) << "untouched channels stay";
    }
    EXPECT_GE(between, 2) << "the servo must travel, not jump";

    // Stop in the middle of a long move holds the servo where it is.
    seen = studio.frames().size();
    studio.command(control + setPwmHex({{0, centres[0] - 60}}));
    ASSERT_TRUE(studio.waitForFrames(seen + 3, kWait));
    // The Stop command follows three frames into a 140-unit move back, so channel 0 must hold
    // strictly between the new target and target0.
    studio.command(control + "4B5642310200");
    auto held = collect(studio, seen, 40);
    ASSERT_GE(held.size(), 10u);
    const int heldAt = held.back()[0];
    EXPECT_GT(heldAt, centres[0] - 60);
    EXPECT_LT(heldAt, target0);
    // The last ten of the forty samples must all show the held position.
    for (std::size_t i = held.size() - 10; i < held.size(); ++i)
        EXPECT_EQ(held[i][0], heldAt);

    // Relaxed joints take a hand pose on the simulator's own topic; a joint commanded
    // since the relax holds torque and ignores it.
    seen = studio.frames().size();
    // RELAX, then a SET_PWM that gives channel 1 torque again, then a hand pose by joint name and
    // by channel number on the sim/pose topic.
    studio.command(control + "4B5642310500");
    studio.command(control + setPwmHex({{1, centres[1] + 30}}));
    studio.command("rawtopic robot/kolvanto/" + id + "/sim/pose " +
                   hexOf(R"({"left_ankle_roll_joint": 140, "1": 100, "16": 60})"));
    const auto posed = collectUntil(studio, seen, [&](const ServoPwmArray& sample) {
        return sample[0] == 140 && sample[16] == 60 && sample[1] == centres[1] + 30;
    });
    ASSERT_FALSE(posed.empty());
    // No sample may show channel 1 at the posed 100.
    for (const auto& sample : posed)
        EXPECT_NE(sample[1], 100) << "a joint with torque must not follow the hand";

    // Centre takes torque on every joint and brings it back.
    seen = studio.frames().size();
    // CENTER; done once every channel is back at the resting centres.
    studio.command(control + "4B5642310300");
    const auto centred =
        collectUntil(studio, seen, [&](const ServoPwmArray& sample) { return sample == centres; });
    ASSERT_FALSE(centred.empty());
    EXPECT_EQ(centred.back(), centres);

    const std::string log = sim.log();
    // The simulator's log must record each command it handled, the pose it applied and the joint
    // it refused.
    for (const char* line : {"SET_PWM 0=", "STOP", "RELAX", "CENTER", "SIM_POSE 0=140 1=100 16=60",
                             "SIM_POSE ignored for joints with torque on: left_ankle_pitch_joint"})
        EXPECT_NE(log.find(line), std::string::npos) << line << " missing from\n" << log;
    // The json run stops with SIGTERM and the binary run with SIGINT; both must exit with status
    // 0.
    EXPECT_EQ(sim.stopWith(GetParam() == "json" ? SIGTERM : SIGINT), 0) << sim.log();
}

// Runs the parameterised test once with binary and once with JSON telemetry.
INSTANTIATE_TEST_SUITE_P(Forms, RobotSimTest, ::testing::Values("binary", "json"));

// A subscriber on one topic through the project's MQTT core, keeping every payload.
class TopicRecorder
{
public:
    // Subscribing from the connect callback means the subscription is made only after the broker
    // accepts the connection; the message callback runs on the mosquitto loop thread, hence the
    // mutex around m_payloads.
    TopicRecorder(int port, const std::string& topic) : m_topic(topic)
    {
        m_mosq = mosquitto_new(nullptr, true, this);
        mosquitto_connect_callback_set(m_mosq, [](mosquitto* mosq, void* self, int) {
            mosquitto_subscribe(mosq, nullptr, static_cast<TopicRecorder*>(self)->m_topic.c_str(),
                                0);
        });
        mosquitto_message_callback_set(
            m_mosq, [](mosquitto*, void* self, const mosquitto_message* m) {
                auto* recorder = static_cast<TopicRecorder*>(self);
                const std::lock_guard<std::mutex> lock(recorder->m_mutex);
                recorder->m_payloads.emplace_back(static_cast<const char*>(m->payload),
                                                  std::size_t(m->payloadLength));
            });
        // The connect completes on the loop thread started next, with a 10 s keepalive.
        mosquitto_connect_async(m_mosq, "127.0.0.1", port, 10);
        mosquitto_loop_start(m_mosq);
    }
    // Disconnect first, then loop_stop with force true joins the loop thread before destroy frees
    // the handle.
    ~TopicRecorder()
    {
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_stop(m_mosq, true);
        mosquitto_destroy(m_mosq);
    }
    // QoS 0 and not retained.
    void publish(const std::string& topic, const std::vector<std::uint8_t>& bytes)
    {
        mosquitto_publish(m_mosq, nullptr, topic.c_str(), int(bytes.size()), bytes.data(), 0,
                          false);
    }
    // Returns a copy under the lock so callers can read it while messages keep arriving.
    std::vector<std::string> payloads() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_payloads;
    }

private:
    std::string m_topic;
    mosquitto* m_mosq = nullptr;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_payloads;
};

// Third element of the "position" array; invalid JSON or a missing or non-numeric value gives
// -1.0.
double torsoHeight(const std::string& payload)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(payload))
        .object()
        .value("position")
        .toArray()
        .at(2)
        .toDouble(-1.0);
}

// With a physics body the simulator stands where the static balance puts standby, and lies
// down when its ankles tip it over.
TEST(RobotSimPhysicsTest, PublishesWhereTheBodyStandsAndFalls)
{
    // A plain TEST outside the suite, so it starts its own broker.
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.error();
    const std::string id = "sim_physics";
    TopicRecorder body(broker.port(), "robot/kolvanto/" + id + "/sim/body");
    SimulatorProcess sim(broker.port(), id, "binary", "--physics");
    using kolvanto::test::pollUntil;
    // At least twenty body messages must arrive before the height is checked.
    ASSERT_TRUE(pollUntil([&] { return body.payloads().size() >= 20; }, kWait)) << sim.log();

    const JointCalibration& limits = *JointCalibration::instance();
    const auto robot =
        RobotModel::loadShared(QString::fromStdString(shippedModelPath("kolvanto.urdf")), limits);
    ASSERT_TRUE(robot);
    // Standby angles go to PWM and back, giving the angles at PWM resolution, from which
    // StaticBalance computes the expected standing torso height.
    JointAngleArray standby{};
    const ServoPwmArray standbyPwm = limits.anglesToPwm(limits.defaultAngles());
    for (int ch = 0; ch < kServoCount; ++ch)
        standby[ch] = limits.pwmToAngle(ch, standbyPwm[ch]);
    const double standing = StaticBalance(robot).analyze(standby).torsoOnGround.t.z;
    // The latest body message must match that height within 0.003.
    EXPECT_NEAR(torsoHeight(body.payloads().back()), standing, 0.003) << body.payloads().back();

    // Both ankles tilted 0.6 rad: the levelled soles leave the centre of mass far outside.
    std::vector<std::uint8_t> frame{'K', 'V', 'B', '1', 0x08, 10};
    // The frame header holds type 0x08 and a ten-byte body: two servo entries, each 3, 3, channel,
    // low byte, high byte.
    for (int ch : {channel::kLeftAnklePitch, channel::kRightAnklePitch}) {
        const int pwm = limits.angleToPwm(ch, 0.6, 0.0);
        for (int byte : {3, 3, ch, pwm & 0xFF, pwm >> 8})
            frame.push_back(std::uint8_t(byte));
    }
    body.publish("robot/kolvanto/" + id + "/control", frame);
    // A fall counts once the torso drops below half the standing height.
    EXPECT_TRUE(
        pollUntil([&] { return torsoHeight(body.payloads().back()) < standing / 2; }, kWait))
        << body.payloads().back() << "\n"
        << sim.log();
    // SIGTERM must end the physics run with status 0.
    EXPECT_EQ(sim.stopWith(SIGTERM), 0) << sim.log();
}

} // namespace

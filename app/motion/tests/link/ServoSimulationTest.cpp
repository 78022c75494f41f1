// The simulated robot's servo model stepped directly: speed limit, lag, stop, relax and
// hand poses, and the decoding of its own pose command.
#include "link/ServoSimulation.h"
#include "ModelFiles.h"
#include "SimPoseCommand.h"

#include "robot/RobotChannels.h"
#include "robot/RobotModel.h"
#include "robot/JointCalibration.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Every hand-built servo starts at, and is centred on, this PWM value, so a target of kCentre +
// 100 is a 100-unit move.
constexpr int kCentre = 150;
// At 180 PWM units per second a 0.02 s step covers 3.6 units and 0.1 s covers 18.
constexpr double kSpeed = 180.0; // PWM per second
constexpr double kTau = ServoSimulation::kTimeConstantSeconds;

// Builds a simulation without the robot model: all channels share one centre and one speed limit,
// so the numbers in each test depend only on kCentre, kSpeed and the time constant.
ServoSimulation servos()
{
    ServoPwmArray centres{};
    centres.fill(kCentre);
    std::array<double, kServoCount> speeds{};
    speeds.fill(kSpeed);
    return ServoSimulation(centres, speeds);
}

// Only the listed channels are marked valid, so each test moves just the servos it names; the
// others keep their targets, as the right knee staying at kCentre shows.
RobotProtocol::Message setPwm(std::initializer_list<std::pair<int, int>> targets)
{
    RobotProtocol::Message message;
    message.type = RobotProtocol::SetPwm;
    for (const auto& [ch, pwm] : targets) {
        message.servos.pwm[ch] = pwm;
        message.servos.valid[ch] = true;
    }
    return message;
}

// For commands that carry no per-servo data, such as Stop, Relax and Center.
RobotProtocol::Message command(RobotProtocol::MessageType type)
{
    RobotProtocol::Message message;
    message.type = type;
    return message;
}

// Splits `seconds` into `slices` equal steps. A count of zero or less makes no step.
void stepInSlices(ServoSimulation& sim, double seconds, int slices)
{
    for (int i = 0; i < slices; ++i)
        sim.step(seconds / slices);
}

TEST(ServoSimulationTest, ALargeStepTravelsAtTheSpeedLimit)
{
    ServoSimulation sim = servos();
    // The 100-unit gap is far larger than a slice's travel, so each 0.02 s slice must move exactly
    // 3.6 units.
    sim.apply(setPwm({{channel::kLeftKneePitch, kCentre + 100}}));
    double previous = kCentre;
    for (int i = 0; i < 10; ++i) {
        sim.step(0.02);
        const double moved = sim.position(channel::kLeftKneePitch) - previous;
        EXPECT_NEAR(moved, kSpeed * 0.02, 1e-9) << "slice " << i;
        previous = sim.position(channel::kLeftKneePitch);
    }
    // 0.2 s at 180 PWM/s; every other servo stays.
    EXPECT_NEAR(sim.position(channel::kLeftKneePitch), kCentre + 36.0, 1e-9);
    EXPECT_EQ(sim.positions()[channel::kRightKneePitch], kCentre);

    // Close to the target the lag takes over, and the servo arrives.
    sim.step(1.0);
    // positions() gives whole PWM units and is compared exactly, so after the extra second the
    // servo must sit on its target.
    EXPECT_EQ(sim.positions()[channel::kLeftKneePitch], kCentre + 100);
}

TEST(ServoSimulationTest, ASmallStepApproachesAsAFirstOrderLag)
{
    // 5 units is below speed x time constant (9 units): the limit never binds.
    ServoSimulation sim = servos();
    sim.apply(setPwm({{channel::kHeadYaw, kCentre + 5}}));
    stepInSlices(sim, kTau, 7);
    const double afterOneTau = (sim.position(channel::kHeadYaw) - kCentre) / 5.0;
    // A first-order lag closes 1 - e^-1 ≈ 0.632 of the gap in one time constant, and 1 - e^-3 ≈
    // 0.950 after three. The odd slice counts also require each step to follow that curve exactly.
    EXPECT_NEAR(afterOneTau, 0.632, 0.001);
    stepInSlices(sim, 2 * kTau, 3);
    EXPECT_NEAR((sim.position(channel::kHeadYaw) - kCentre) / 5.0, 0.950, 0.001);
}

TEST(ServoSimulationTest, TheResultDoesNotDependOnHowTimeIsSliced)
{
    ServoSimulation coarse = servos();
    ServoSimulation fine = servos();
    // Gaps of 40, 3 and 90 units: in 0.25 s the limit allows 45 units, so channel 0 passes from
    // the speed limit into the lag within the interval, channel 1 only lags and channel 2 stays
    // limited.
    for (ServoSimulation* sim : {&coarse, &fine})
        sim->apply(setPwm({{0, kCentre + 40}, {1, kCentre - 3}, {2, kCentre - 90}}));
    coarse.step(0.25);
    stepInSlices(fine, 0.25, 37);
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(coarse.position(ch), fine.position(ch), 1e-9) << "channel " << ch;
}

TEST(ServoSimulationTest, StopHoldsWhereTheServoIs)
{
    ServoSimulation sim = servos();
    sim.apply(setPwm({{3, kCentre + 80}}));
    sim.step(0.1);
    const double reached = sim.position(3);
    // After 0.1 s the servo is 18 units along, part way to its target.
    ASSERT_GT(reached, kCentre);
    sim.apply(command(RobotProtocol::Stop));
    sim.step(1.0);
    EXPECT_DOUBLE_EQ(sim.position(3), reached);
    EXPECT_FALSE(sim.isRelaxed(3));
}

TEST(ServoSimulationTest, RelaxedJointsGoLimpAndCanBeMovedByHand)
{
    ServoSimulation sim = servos();
    sim.apply(setPwm({{7, kCentre + 60}}));
    sim.step(0.1);
    const double reached = sim.position(7);
    sim.apply(command(RobotProtocol::Relax));
    sim.step(1.0);
    EXPECT_DOUBLE_EQ(sim.position(7), reached) << "no torque: the servo stops driving";

    // A command takes torque back for the servos it names only.
    sim.apply(setPwm({{8, kCentre + 10}}));
    // Relaxed servos take the hand-set values; channel 8 got its torque back from the SetPwm
    // above, so it is refused and returned.
    const std::vector<int> holding = sim.moveRelaxed({{7, 120}, {8, 200}, {16, 100}});
    EXPECT_EQ(holding, std::vector<int>{8});
    sim.step(1.0);
    EXPECT_EQ(sim.positions()[7], 120);
    EXPECT_EQ(sim.positions()[16], 100);
    EXPECT_EQ(sim.positions()[8], kCentre + 10);
    EXPECT_TRUE(sim.isRelaxed(7));
    EXPECT_FALSE(sim.isRelaxed(8));

    // Centre takes torque on every servo and drives at the speed limit.
    sim.apply(command(RobotProtocol::Center));
    sim.step(0.1);
    // 120 + 0.1 s at 180 PWM/s = 138; the 30-unit gap to the centre is large enough that the speed
    // limit binds.
    EXPECT_NEAR(sim.position(7), 120 + kSpeed * 0.1, 1e-9);
    sim.step(1.0);
    ServoPwmArray centres{};
    centres.fill(kCentre);
    EXPECT_EQ(sim.positions(), centres);
}

TEST(ServoSimulationTest, SpeedLimitsComeFromTheUrdfVelocityThroughTheCalibration)
{
    std::string error;
    const auto model = RobotModel::load(QString::fromStdString(shippedModelPath("kolvanto.urdf")),
                                        *JointCalibration::instance(), &error);
    ASSERT_TRUE(model) << error;
    const ServoSimulation sim = ServoSimulation::fromModel(*JointCalibration::instance(), *model);
    // Every joint allows 3.14 rad/s. Most channels turn 1 degree per unit; the head
    // 0.02827433 rad per unit.
    EXPECT_NEAR(sim.maxPwmPerSecond(channel::kLeftKneePitch), 179.909, 0.001);
    EXPECT_NEAR(sim.maxPwmPerSecond(channel::kHeadYaw), 111.055, 0.001);
    // A model-built simulation starts from per-channel centres, which need not be 150.
    EXPECT_EQ(sim.positions()[channel::kLeftAnkleRoll], 160);
    EXPECT_EQ(sim.positions()[channel::kHeadYaw], 90);
}

TEST(SimPoseCommandTest, TopicSitsBesideTheRobotsOwn)
{
    EXPECT_EQ(SimPoseCommand::topic("demo"), "robot/kolvanto/demo/sim/pose");
    // An empty robot name yields the same topic as the name kolvanto.
    EXPECT_EQ(SimPoseCommand::topic(""), "robot/kolvanto/kolvanto/sim/pose");
}

TEST(SimPoseCommandTest, DecodesJointNamesAndChannelNumbers)
{
    const std::map<std::string, int> names{{"left_elbow_joint", 7}, {"head_yaw_joint", 16}};
    struct Case
    {
        const char* payload;
        std::map<int, int> expected;
        bool ok;
    };
    // Keys may be joint names from `names` or decimal channel numbers. The cases accept channels
    // up to 16 and whole PWM values from 1 to 270, and refuse unknown names, channel 17, negative
    // or space-padded keys, fractions, out-of-range or string values, arrays and text that is not
    // JSON.
    const Case cases[] = {
        {R"({"left_elbow_joint": 120, "3": 150})", {{7, 120}, {3, 150}}, true},
        {R"({"16": 1, "0": 270})", {{16, 1}, {0, 270}}, true},
        {R"({})", {}, true},
        {R"({"right_elbow_joint": 120})", {}, false},
        {R"({"17": 120})", {}, false},
        {R"({"-1": 120})", {}, false},
        {R"({" 3": 120})", {}, false},
        {R"({"3": 120.5})", {}, false},
        {R"({"3": 0})", {}, false},
        {R"({"3": 271})", {}, false},
        {R"({"3": 1e300})", {}, false},
        {R"({"3": "120"})", {}, false},
        {R"([120, 130])", {}, false},
        {R"(not json)", {}, false},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto decoded = SimPoseCommand::decode(c.payload, names, &error);
        EXPECT_EQ(decoded.has_value(), c.ok) << c.payload;
        // Success and an empty error must go together: a refused payload gives no map and always a
        // reason.
        EXPECT_EQ(error.empty(), c.ok) << c.payload << ": " << error;
        // The expected map is compared only on success; refused cases leave it empty and
        // unchecked.
        if (decoded) {
            EXPECT_EQ(*decoded, c.expected) << c.payload;
        }
    }
}

} // namespace

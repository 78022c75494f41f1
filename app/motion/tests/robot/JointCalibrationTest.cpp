/*
 * Checks the shared JointCalibration against the shipped channel table: the shipped URDF and
 * calibration, read from disk or from the built-in resources, must give the table exactly, also
 * under a decimal-comma locale. Table-driven cases then pin angleToPwm, pwmToAngle and clamp (with
 * margins and unknown channels), the round trip inside the limits, the fallback table, a
 * calibration with a channel missing or its limits reversed, and which combinations of missing
 * files still succeed. The fixture reloads the shipped model before each test. ResourcesHidden
 * unregisters the resource bundle for one scope so built-in copies cannot stand in. A last test
 * reads the shipped URDF with pugixml and checks its geometry.
 */
#include "ModelFiles.h"
#include "ShippedChannelTable.h"

#include "robot/JointCalibration.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <climits>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Hides the compiled-in bundle for one scope, so the built-in fallbacks fail too.
class ResourcesHidden
{
public:
    // The bundle is unregistered on construction and registered again on destruction, so later
    // cases and tests see it even when an assertion returns early.
    ResourcesHidden() { setModelResourcesRegistered(false); }
    ~ResourcesHidden() { setModelResourcesRegistered(true); }
};

class JointCalibrationTest : public ::testing::Test
{
protected:
    // Each test starts from the shipped table, whatever the previous test loaded into the shared
    // instance.
    void SetUp() override { ASSERT_TRUE(initShippedModel()); }

    JointCalibration& limits = *JointCalibration::instance();
};

// Compares both tables exactly against kShippedChannels; the sizes are asserted first, so a short
// table stops before the per-row checks, and every default angle must be 0.
void expectShippedTable(const JointCalibration& limits)
{
    ASSERT_EQ(limits.getAllCalibrations().size(), 17u);
    ASSERT_EQ(limits.getAllLimits().size(), 17u);
    for (const ShippedChannel& row : kShippedChannels) {
        SCOPED_TRACE(row.name);
        const JointCalibration::ChannelCalibration cal = limits.getCalibration(row.channel);
        EXPECT_EQ(cal.name, row.name);
        EXPECT_EQ(cal.channel, row.channel);
        EXPECT_EQ(cal.center, row.center);
        EXPECT_EQ(cal.sign, row.sign);
        EXPECT_EQ(cal.radPerPwm, row.radPerPwm);
        EXPECT_EQ(cal.lower, row.lower);
        EXPECT_EQ(cal.upper, row.upper);
        const JointCalibration::JointLimit limit = limits.getLimit(row.channel);
        EXPECT_EQ(limit.name, row.name);
        EXPECT_EQ(limit.channel, row.channel);
        EXPECT_EQ(limit.lower, row.lower);
        EXPECT_EQ(limit.upper, row.upper);
        EXPECT_EQ(limit.defaultAngle, 0.0);
    }
}

} // namespace

// A German user's locale must not cut the fractions off the URDF's limits.
TEST(JointCalibrationLocaleTest, ShippedTableReadsTheSameUnderADecimalCommaLocale)
{
    const DecimalCommaLocale german;
    ASSERT_TRUE(german.active()) << "de_DE.UTF-8 missing: run scripts/install-deps.sh";
    ASSERT_TRUE(initShippedModel());
    expectShippedTable(*JointCalibration::instance());
    // A locale-dependent parse would stop at the '.' and read -1, so the exact value shows the
    // fraction survived.
    EXPECT_EQ(JointCalibration::instance()->getLimit(0).lower, -1.3963);
}

namespace {

// A fallback channel has the name joint_<n>, centre 135, sign 1, one degree per step and limits
// ±kPi in both tables.
void expectFallbackChannel(const JointCalibration& limits, int ch)
{
    SCOPED_TRACE(ch);
    const JointCalibration::ChannelCalibration cal = limits.getCalibration(ch);
    EXPECT_EQ(cal.name, "joint_" + std::to_string(ch));
    EXPECT_EQ(cal.center, 135);
    EXPECT_EQ(cal.sign, 1.0);
    EXPECT_DOUBLE_EQ(cal.radPerPwm, kPi / 180.0);
    EXPECT_DOUBLE_EQ(cal.lower, -kPi);
    EXPECT_DOUBLE_EQ(cal.upper, kPi);
    const JointCalibration::JointLimit limit = limits.getLimit(ch);
    EXPECT_EQ(limit.name, cal.name);
    EXPECT_DOUBLE_EQ(limit.lower, -kPi);
    EXPECT_DOUBLE_EQ(limit.upper, kPi);
    EXPECT_EQ(limit.defaultAngle, 0.0);
}

} // namespace

TEST_F(JointCalibrationTest, ShippedFilesGiveThePublishedChannelTable)
{
    struct Source
    {
        std::string urdf;
        std::string calibration;
    };
    // The shipped files on disk, their resource copies, and the URDF under its second resource
    // path must all give the same table.
    const Source sources[] = {
        {shippedModelPath("kolvanto.urdf"), shippedModelPath("calibration.json")},
        {":/model/kolvanto.urdf", ":/model/calibration.json"},
        {":/urdf/kolvanto.urdf", ":/model/calibration.json"},
    };
    for (const Source& source : sources) {
        SCOPED_TRACE(source.urdf);
        // Resetting to fallbacks before each init keeps one source from passing on values left by
        // the one before.
        limits.populateFallbackLimits();
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(limits.init(source.urdf, source.calibration));
        // A clean load writes nothing to stderr.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        expectShippedTable(limits);
    }
}

TEST_F(JointCalibrationTest, AngleToPwm)
{
    struct Case
    {
        int channel;
        double angle;
        double marginDeg;
        int pwm;
    };
    // Channel 0 has centre 160 and one degree per step: 0.1 rad is 5.73° and rounds to 166. 1.0
    // rad is clamped to the upper limit 0.4363 (25.0°), giving 185. A 10° margin moves that limit
    // to 15.0°, so 0.3 gives 175. A 200° margin is wider than the range and is dropped, so 185 and
    // 80 stand. Results are not confined to a PWM range (channel 6 gives -35), and channels
    // outside 0 to 16 give 135 whatever the angle.
    const Case cases[] = {
        {0, 0.0, 0, 160},   {0, 0.1, 0, 166},    {0, 1.0, 0, 185},       {0, 0.3, 10, 175},
        {1, 0.1, 0, 155},   {6, 4.7298, 0, -35}, {9, -4.3284, 0, 325},   {0, 1.0, 200, 185},
        {0, -5.0, 200, 80}, {16, 0.0, 0, 90},    {10, 100.0, 0, 66},     {5, -100.0, 0, 59},
        {17, 0.5, 0, 135},  {-1, 0.5, 0, 135},   {INT_MIN, 0.0, 0, 135}, {INT_MAX, 0.0, 0, 135},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "channel " << c.channel << " angle " << c.angle
                                          << " margin " << c.marginDeg);
        EXPECT_EQ(limits.angleToPwm(c.channel, c.angle, c.marginDeg), c.pwm);
    }
}

TEST_F(JointCalibrationTest, PwmToAngleAndClamp)
{
    struct Case
    {
        int channel;
        int pwm;
        double angle;
    };
    // Angles are clamped to the limits. On channel 0, 180 is 20 steps, exactly 20° in radians,
    // while 200 (40°) and 0 (-160°) clamp to 0.4363 and -1.3963, as do INT_MAX and INT_MIN.
    // Channel 6 at -100 clamps to its upper limit, and unknown channels give 0.
    const Case cases[] = {
        {1, 161, 0.0},        {0, 180, 0.3490658503988659},
        {0, 200, 0.4363},     {0, 0, -1.3963},
        {6, 252, 0.0},        {6, -100, 4.7298},
        {17, 161, 0.0},       {-1, 161, 0.0},
        {0, INT_MAX, 0.4363}, {0, INT_MIN, -1.3963},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "channel " << c.channel << " pwm " << c.pwm);
        EXPECT_DOUBLE_EQ(limits.pwmToAngle(c.channel, c.pwm), c.angle);
    }

    struct ClampCase
    {
        int channel;
        double angle;
        double marginDeg;
        double expected;
    };
    const double margin10 = 10 * kPi / 180;
    // A margin narrows both limits by that many degrees, and a 200° margin, wider than the range,
    // is dropped; unknown channels return the angle unchanged, margin or not.
    const ClampCase clamps[] = {
        {0, 1.0, 0, 0.4363}, {0, 1.0, 10, 0.4363 - margin10}, {0, -3.0, 10, -1.3963 + margin10},
        {0, 0.1, 10, 0.1},   {0, 1.0, 200, 0.4363},           {0, -3.0, 200, -1.3963},
        {17, 42.0, 0, 42.0}, {-1, -42.0, 5, -42.0},
    };
    for (const ClampCase& c : clamps) {
        SCOPED_TRACE(::testing::Message() << "channel " << c.channel << " angle " << c.angle
                                          << " margin " << c.marginDeg);
        EXPECT_DOUBLE_EQ(limits.clamp(c.channel, c.angle, c.marginDeg), c.expected);
    }
}

TEST_F(JointCalibrationTest, ConversionsAreInverseInsideTheLimits)
{
    for (const ShippedChannel& row : kShippedChannels) {
        SCOPED_TRACE(row.name);
        int checked = 0;
        for (int pwm = -400; pwm <= 700; ++pwm) {
            // The linear map from PWM to angle picks the PWMs whose angle lies inside the limits;
            // only those must round-trip exactly.
            const double raw = (pwm - row.center) * row.radPerPwm * row.sign;
            if (raw < row.lower || raw > row.upper)
                continue;
            ++checked;
            EXPECT_EQ(limits.angleToPwm(row.channel, limits.pwmToAngle(row.channel, pwm), 0), pwm);
        }
        // More than 50 checked PWMs per channel shows the sweep covered each channel's range.
        EXPECT_GT(checked, 50);
    }
}

TEST_F(JointCalibrationTest, ChannelsOutsideTheRobotAreUnknown)
{
    // The channels tried are negative, just past the last, far beyond, and both int extremes.
    for (int ch : {-1, 17, 1000, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(ch);
        EXPECT_FALSE(limits.hasLimit(ch));
        EXPECT_FALSE(limits.hasCalibration(ch));
        // The getters return a placeholder rather than fail: name unknown, the channel asked for,
        // ±kPi, and centre 135 with one degree per step.
        const JointCalibration::JointLimit limit = limits.getLimit(ch);
        EXPECT_EQ(limit.name, "unknown");
        EXPECT_EQ(limit.channel, ch);
        EXPECT_DOUBLE_EQ(limit.lower, -kPi);
        EXPECT_DOUBLE_EQ(limit.upper, kPi);
        EXPECT_EQ(limit.defaultAngle, 0.0);
        const JointCalibration::ChannelCalibration cal = limits.getCalibration(ch);
        EXPECT_EQ(cal.name, "unknown");
        EXPECT_EQ(cal.channel, ch);
        EXPECT_EQ(cal.center, 135);
        EXPECT_EQ(cal.sign, 1.0);
        EXPECT_DOUBLE_EQ(cal.radPerPwm, kPi / 180);
    }
    for (int ch = 0; ch < 17; ++ch) {
        EXPECT_TRUE(limits.hasLimit(ch));
        EXPECT_TRUE(limits.hasCalibration(ch));
    }
}

TEST_F(JointCalibrationTest, FallbackTable)
{
    limits.populateFallbackLimits();
    ASSERT_EQ(limits.getAllCalibrations().size(), 17u);
    for (int ch = 0; ch < 17; ++ch)
        expectFallbackChannel(limits, ch);
    // 0.5 rad is 28.65°, so 135 + 29 = 164; the fallback limits of ±kPi do not clamp it.
    EXPECT_EQ(limits.angleToPwm(3, 0.5, 0), 135 + static_cast<int>(std::round(0.5 * 180 / kPi)));
}

TEST_F(JointCalibrationTest, CalibrationWithoutAChannelKeepsItsFallback)
{
    QTemporaryDir dir;
    const std::string calibration =
        writeTestFile(dir.path(), "cal.json", calibrationWithoutChannel(16));
    EXPECT_TRUE(limits.init(shippedModelPath("kolvanto.urdf"), calibration));
    // Channel 16, absent from the file, ends as the fallback rather than the shipped values SetUp
    // loaded, while channel 15 keeps its name and its URDF limit.
    expectFallbackChannel(limits, 16);
    EXPECT_EQ(limits.getCalibration(15).name, "right_ankle_roll_joint");
    EXPECT_EQ(limits.getLimit(15).lower, -0.4363);
}

// The file's reversed lower and upper are stored as given, yet clamp and the conversions give the
// same numbers as the channel 0 cases with the limits in order.
TEST_F(JointCalibrationTest, ReversedLimitsBehaveAsSwapped)
{
    QTemporaryDir dir;
    const std::string calibration =
        writeTestFile(dir.path(), "cal.json", calibrationWithLimits(0, 0.4363, -1.3963));
    ASSERT_TRUE(limits.loadCalibrationJson(calibration));
    EXPECT_EQ(limits.getCalibration(0).lower, 0.4363);
    EXPECT_DOUBLE_EQ(limits.clamp(0, 1.0, 0), 0.4363);
    EXPECT_DOUBLE_EQ(limits.clamp(0, -3.0, 0), -1.3963);
    EXPECT_EQ(limits.angleToPwm(0, 1.0, 0), 185);
    EXPECT_EQ(limits.angleToPwm(0, 0.3, 10), 175);
    EXPECT_DOUBLE_EQ(limits.pwmToAngle(0, 200), 0.4363);
    EXPECT_DOUBLE_EQ(limits.pwmToAngle(0, 0), -1.3963);
}

// Which files can be opened decides the outcome; the built-in copies stand in for
// missing files unless the resource bundle is gone as well.
TEST_F(JointCalibrationTest, MissingFiles)
{
    QTemporaryDir dir;
    const std::string calibration =
        writeTestFile(dir.path(), "cal.json", calibrationWithLimits(3, -0.25, 0.25));
    const std::string urdf = shippedModelPath("kolvanto.urdf");
    // The path lies inside the temporary directory and is never created, so opening it fails.
    const std::string missing = dir.path().toStdString() + "/missing";

    struct Case
    {
        const char* label;
        std::string urdf;
        std::string calibration;
        bool hideResources;
        bool result;
        std::string messages;
        bool namedChannels; // calibration names (and so URDF limits) in force
        double hipLower;    // channel 3
    };
    // Messages are matched in full; when both files are missing, the calibration's messages come
    // before the URDF's.
    const std::string noCalibration = "JointCalibration: could not open calibration JSON: " + missing +
                                      "\nJointCalibration: warning, using fallback calibration.\n";
    const std::string noUrdf = "JointCalibration: could not open URDF: " + missing + "\n";
    // Without a calibration the channels keep their fallback names, so the URDF's limits find
    // nothing to apply and channel 3 stays at -kPi. Without a URDF the calibration's -0.25 stands.
    // Only both missing with the resources hidden returns false; with the resources present, the
    // built-in copies give the shipped values silently.
    const Case cases[] = {
        {"both present", urdf, calibration, false, true, "", true, -0.6981},
        {"urdf missing", missing, calibration, true, true, noUrdf, true, -0.25},
        {"calibration missing", urdf, missing, true, true, noCalibration, false, -kPi},
        {"both missing", missing, missing, true, false, noCalibration + noUrdf, false, -kPi},
        {"both missing, built-ins used", missing, missing, false, true, "", true, -0.6981},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Emplaced only for rows that hide the bundle, and destroyed at the end of the iteration,
        // which registers the bundle again.
        std::optional<ResourcesHidden> hidden;
        if (c.hideResources)
            hidden.emplace();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(limits.init(c.urdf, c.calibration), c.result);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.messages);
        // Both tables hold 17 channels in every case, including the one that fails.
        EXPECT_EQ(limits.getAllLimits().size(), 17u);
        EXPECT_DOUBLE_EQ(limits.getLimit(3).lower, c.hipLower);
        EXPECT_DOUBLE_EQ(limits.getCalibration(3).lower, c.hipLower);
        if (c.namedChannels)
            EXPECT_EQ(limits.getCalibration(3).name, "left_hip_pitch_joint");
        else
            expectFallbackChannel(limits, 3);
    }
}

// The robot description must match the geometry the viewer draws and the published limits.
TEST(ShippedUrdf, JointsMatchTheRobotModel)
{
    struct Joint
    {
        const char* name;
        const char* parent;
        const char* origin;
        const char* axis;
        const char* effort;
    };
    const Joint joints[] = {
        {"head_yaw_joint", "base_link", "0 0 0.046", "0 0 1", "1.2"},
        {"left_shoulder_pitch_joint", "base_link", "0 0.048 0.028", "0 1 0", "1.2"},
        {"left_shoulder_roll_joint", "left_shoulder_pitch_link", "0 0.018 0", "1 0 0", "1.2"},
        {"left_elbow_joint", "left_shoulder_roll_link", "0 0 -0.044", "1 0 0", "1.2"},
        {"right_shoulder_pitch_joint", "base_link", "0 -0.048 0.028", "0 1 0", "1.2"},
        {"right_shoulder_roll_joint", "right_shoulder_pitch_link", "0 -0.018 0", "1 0 0", "1.2"},
        {"right_elbow_joint", "right_shoulder_roll_link", "0 0 -0.044", "1 0 0", "1.2"},
        {"left_hip_roll_joint", "base_link", "0 0.028 -0.042", "1 0 0", "1.5"},
        {"left_hip_pitch_joint", "left_hip_roll_link", "0 0 -0.018", "0 1 0", "1.5"},
        {"left_knee_pitch_joint", "left_hip_pitch_link", "0 0 -0.048", "0 1 0", "1.5"},
        {"left_ankle_pitch_joint", "left_knee_pitch_link", "0 0 -0.048", "0 1 0", "1.5"},
        {"left_ankle_roll_joint", "left_ankle_pitch_link", "0 0 -0.016", "1 0 0", "1.5"},
        {"right_hip_roll_joint", "base_link", "0 -0.028 -0.042", "1 0 0", "1.5"},
        {"right_hip_pitch_joint", "right_hip_roll_link", "0 0 -0.018", "0 1 0", "1.5"},
        {"right_knee_pitch_joint", "right_hip_pitch_link", "0 0 -0.048", "0 1 0", "1.5"},
        {"right_ankle_pitch_joint", "right_knee_pitch_link", "0 0 -0.048", "0 1 0", "1.5"},
        {"right_ankle_roll_joint", "right_ankle_pitch_link", "0 0 -0.016", "1 0 0", "1.5"},
    };
    // The file is read with pugixml directly rather than through JointCalibration, so the file
    // itself is checked.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(shippedModelPath("kolvanto.urdf").c_str()));
    const pugi::xml_node robot = doc.child("robot");
    EXPECT_STREQ(robot.attribute("name").value(), "kolvanto");
    EXPECT_EQ(std::distance(robot.children("material").begin(), robot.children("material").end()),
              6);

    // Each of the 18 links needs a mass, plus box geometry for both visual and collision.
    int links = 0;
    for (const pugi::xml_node& link : robot.children("link")) {
        SCOPED_TRACE(link.attribute("name").value());
        ++links;
        EXPECT_TRUE(link.child("inertial").child("mass"));
        EXPECT_TRUE(link.child("visual").child("geometry").child("box"));
        EXPECT_TRUE(link.child("collision").child("geometry").child("box"));
    }
    EXPECT_EQ(links, 18);
    // Attribute values are compared as exact strings, so rewriting a number in another form fails
    // the test.
    EXPECT_STREQ(robot.find_child_by_attribute("link", "name", "base_link")
                     .child("visual")
                     .child("geometry")
                     .child("box")
                     .attribute("size")
                     .value(),
                 "0.055 0.076 0.08");

    int count = 0;
    for (const pugi::xml_node& joint : robot.children("joint"))
        count += std::strcmp(joint.attribute("type").value(), "revolute") == 0;
    EXPECT_EQ(count, 17);
    for (const Joint& j : joints) {
        SCOPED_TRACE(j.name);
        const pugi::xml_node joint = robot.find_child_by_attribute("joint", "name", j.name);
        // The assertion stops the test as soon as a listed joint is missing.
        ASSERT_TRUE(joint);
        EXPECT_STREQ(joint.child("parent").attribute("link").value(), j.parent);
        EXPECT_STREQ(joint.child("origin").attribute("xyz").value(), j.origin);
        EXPECT_STREQ(joint.child("axis").attribute("xyz").value(), j.axis);
        EXPECT_STREQ(joint.child("limit").attribute("effort").value(), j.effort);
        // Every joint's limit velocity must be the string 3.14.
        EXPECT_STREQ(joint.child("limit").attribute("velocity").value(), "3.14");
    }
}

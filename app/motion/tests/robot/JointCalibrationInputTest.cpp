/*
 * Feeds broken and hostile calibration JSON and URDF files to the shared JointCalibration instance
 * and checks that each one either loads (with per-key defaults, or with only the limits it can
 * offer) or is refused with a stderr message that begins with a fixed prefix. Each test is a table
 * of cases, each holding a content generator, the expected message and the expected values. A loop
 * writes the content to a temporary file, captures stderr around the load and then compares.
 * Because the instance is process-wide, the first test reloads the shipped model before every
 * case, and the URDF cases rerun init against one fixed calibration.
 */
#include "ModelFiles.h"
#include "ShippedChannelTable.h"

#include "robot/JointCalibration.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <tuple>
#include <vector>

namespace {

// Defined here so expected defaults are built from the same value: one degree per PWM step is kPi
// / 180 and the default limits are ±kPi.
constexpr double kPi = 3.14159265358979323846;
// Size of the 100 MiB garbage and padding cases, so the verdict is checked on input far larger
// than any real calibration.
constexpr qsizetype kHugeFileSize = 100 * 1024 * 1024;

// Fixed seed, so the same bytes come every run and a failing case reproduces; each step of the
// linear congruential generator puts its top eight bits into one byte.
QByteArray garbage(int size)
{
    QByteArray bytes(size, '\0');
    quint32 state = 12345;
    for (char& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<char>(state >> 24);
    }
    return bytes;
}

QByteArray shippedCalibration()
{
    return readTestFile(shippedModelPath("calibration.json"));
}

// Keeps the first size / 2 bytes, rounded down, so a valid document is cut off mid-way; an empty
// input stays empty.
QByteArray truncatedHalf(const QByteArray& bytes)
{
    return bytes.left(bytes.size() / 2);
}

// True only if both hold the same number of channels and every field of each is exactly equal,
// doubles included, so any change a refused file made would show.
bool sameCalibrations(const JointCalibration& a, const std::map<int, JointCalibration::ChannelCalibration>& b)
{
    if (a.getAllCalibrations().size() != b.size())
        return false;
    for (const auto& [ch, cal] : a.getAllCalibrations()) {
        const JointCalibration::ChannelCalibration& o = b.at(ch);
        if (cal.name != o.name || cal.center != o.center || cal.sign != o.sign ||
            cal.radPerPwm != o.radPerPwm || cal.lower != o.lower || cal.upper != o.upper)
            return false;
    }
    return true;
}

// One row of the calibration table: failing rows leave channel0 unread, and loading rows give the
// full expected channel 0.
struct CalibrationCase
{
    const char* label;
    std::function<QByteArray()> content;
    const char* failure;     // message text before the path, or nullptr when the file loads
    ShippedChannel channel0; // what channel 0 holds afterwards
};

// The entry is spliced in unescaped, so rows can carry text that is not valid JSON;
// channel0Only("7") gives {"channels": {"0": 7}}.
QByteArray channel0Only(const char* entry)
{
    return QByteArray("{\"channels\": {\"0\": ") + entry + "}}";
}

} // namespace

// SetUp reloads the shipped model so each test starts from the shipped table; limits refers to the
// process-wide instance, so what one test loads stays for the next unless reset.
class HostileCalibration : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(initShippedModel()); }

    JointCalibration& limits = *JointCalibration::instance();
    QTemporaryDir dir;
};

// Broken or hostile calibration files either load with per-key defaults or are rejected
// with the documented message before anything changes.
TEST_F(HostileCalibration, LoadsWithDefaultsOrIsRejectedUntouched)
{
    // Placeholder for failing rows, which continue before channel0 would be read.
    const ShippedChannel unused{};
    // Per-key defaults: empty name, centre 135, sign 1, one degree per step and limits of ±kPi.
    const ShippedChannel defaults{0, "", 135, 1.0, kPi / 180, -kPi, kPi};
    // Anything that is not a JSON object fails as a parse error, including a valid array, 200000
    // open brackets, 100 MiB of 'x', a NaN literal and 1e999. A missing, empty, array or string
    // channels value fails as missing. Every other row loads.
    const CalibrationCase cases[] = {
        {"binary garbage", [] { return garbage(4096); }, "JSON parse error in ", unused},
        {"empty file", [] { return QByteArray(); }, "JSON parse error in ", unused},
        {"truncated", [] { return truncatedHalf(shippedCalibration()); }, "JSON parse error in ",
         unused},
        {"top level array", [] { return QByteArray("[1, 2]"); }, "JSON parse error in ", unused},
        {"deeply nested", [] { return QByteArray("{\"channels\": ") + QByteArray(200000, '['); },
         "JSON parse error in ", unused},
        {"100 MB of garbage", [] { return QByteArray(kHugeFileSize, 'x'); }, "JSON parse error in ",
         unused},
        {"NaN literal", [] { return channel0Only("{\"center\": NaN}"); }, "JSON parse error in ",
         unused},
        {"overflowing number", [] { return channel0Only("{\"sign\": 1e999}"); },
         "JSON parse error in ", unused},
        {"no channels", [] { return QByteArray("{\"version\": \"1.0.0\"}"); },
         "missing 'channels' in ", unused},
        {"channels an array", [] { return QByteArray("{\"channels\": [1]}"); },
         "missing 'channels' in ", unused},
        {"channels empty", [] { return QByteArray("{\"channels\": {}}"); },
         "missing 'channels' in ", unused},
        {"channels a string", [] { return QByteArray("{\"channels\": \"0\"}"); },
         "missing 'channels' in ", unused},
        {"wrong types everywhere",
         [] {
             // Every key has the wrong type, yet the load succeeds and each key falls back on its
             // own default.
             return channel0Only("{\"name\": 5, \"center\": \"160\", \"sign\": \"minus\", "
                                 "\"rad_per_pwm\": [1], \"joint_calibration\": 3}");
         },
         nullptr, defaults},
        {"entry not an object", [] { return channel0Only("7"); }, nullptr, defaults},
        {"fractional centre, bad lower",
         [] {
             // Defaults are chosen key by key, down into joint_calibration: 160.5 is not whole, so
             // the centre becomes 135, and the bad lower becomes -kPi, while sign -1, step 0.5 and
             // upper 2 are kept. The next row shows that 3e9, beyond int, also gives 135.
             return channel0Only("{\"name\": \"a\", \"center\": 160.5, \"sign\": -1, "
                                 "\"rad_per_pwm\": 0.5, \"joint_calibration\": {\"lower\": \"x\", "
                                 "\"upper\": 2}}");
         },
         nullptr,
         {0, "a", 135, -1.0, 0.5, -kPi, 2.0}},
        {"centre beyond int", [] { return channel0Only("{\"center\": 3e9}"); }, nullptr, defaults},
        {"huge numbers",
         [] {
             // 2147483647 still fits an int and is kept as INT_MAX, and 1e308 is finite, so these
             // extremes load unchanged.
             return channel0Only("{\"name\": \"h\", \"center\": 2147483647, \"sign\": 1e308, "
                                 "\"rad_per_pwm\": 1e308, \"joint_calibration\": {\"lower\": -1e308, "
                                 "\"upper\": 1e308}}");
         },
         nullptr,
         {0, "h", INT_MAX, 1e308, 1e308, -1e308, 1e308}},
        {"100 MB of padding around a valid file",
         [] { return channel0Only(QByteArray(kHugeFileSize, ' ') + "{\"name\": \"p\"}"); },
         nullptr,
         {0, "p", 135, 1.0, kPi / 180, -kPi, kPi}},
    };
    for (const CalibrationCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Reloading before each row stops a row that loaded from changing the snapshot the next
        // row compares against.
        ASSERT_TRUE(initShippedModel());
        // Copy of the table before loading, for the untouched check on refusal.
        const auto before = limits.getAllCalibrations();
        const std::string path = writeTestFile(dir.path(), "calibration.json", c.content());

        ::testing::internal::CaptureStderr();
        // stderr is captured around the load alone, so the expected message can be matched from
        // its start.
        const bool loaded = limits.loadCalibrationJson(path);
        const std::string messages = ::testing::internal::GetCapturedStderr();

        if (c.failure) {
            EXPECT_FALSE(loaded);
            // rfind at position 0 is a prefix test: the message must begin with the class prefix,
            // the reason and then the file's path.
            EXPECT_EQ(messages.rfind(std::string("JointCalibration: ") + c.failure + path, 0), 0u)
                << messages;
            EXPECT_EQ(messages.back(), '\n');
            // A refused file must leave every channel as it was.
            EXPECT_TRUE(sameCalibrations(limits, before));
            continue;
        }
        EXPECT_TRUE(loaded);
        // A file that loads prints nothing, even when keys fell back on defaults.
        EXPECT_EQ(messages, "");
        const JointCalibration::ChannelCalibration cal = limits.getCalibration(0);
        EXPECT_EQ(cal.name, c.channel0.name);
        EXPECT_EQ(cal.center, c.channel0.center);
        EXPECT_EQ(cal.sign, c.channel0.sign);
        // Doubles are compared within four ULPs, since derived defaults such as kPi / 180 need not
        // match bit for bit.
        EXPECT_DOUBLE_EQ(cal.radPerPwm, c.channel0.radPerPwm);
        EXPECT_DOUBLE_EQ(cal.lower, c.channel0.lower);
        EXPECT_DOUBLE_EQ(cal.upper, c.channel0.upper);
        // The limit table takes its name from the calibration entry.
        EXPECT_EQ(limits.getLimit(0).name, c.channel0.name);
        // Channel 1 is absent from the file and keeps its earlier name.
        EXPECT_EQ(limits.getCalibration(1).name, before.at(1).name);
    }
}

// Degenerate steps (zero, overflowing) must still give defined, saturated results.
TEST_F(HostileCalibration, DegenerateStepsGiveDefinedResults)
{
    struct Case
    {
        const char* entry;
        double angle;
        int pwm;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With default limits ±kPi and one degree per step: a zero step or zero sign makes the
    // quotient infinite, so the result saturates at INT_MAX or INT_MIN by the angle's sign, while
    // angle 0 gives the centre. A denormal step saturates the same way. Huge sign and step shrink
    // the offset to nothing, leaving the centre INT_MAX. NaN gives the centre, and ±inf is clamped
    // to ±kPi, 180 steps, so the results are 280 and -80.
    const Case cases[] = {
        {"{\"center\": 100, \"rad_per_pwm\": 0}", 0.2, INT_MAX},
        {"{\"center\": 100, \"rad_per_pwm\": 0}", -0.2, INT_MIN},
        {"{\"center\": 100, \"rad_per_pwm\": 0}", 0.0, 100},
        {"{\"center\": 100, \"sign\": 0}", 0.2, INT_MAX},
        {"{\"center\": 100, \"rad_per_pwm\": 1e-320}", 1.0, INT_MAX},
        {"{\"center\": 2147483647, \"rad_per_pwm\": 1e308, \"sign\": 1e308}", 1.0, INT_MAX},
        {"{\"center\": 100}", nan, 100},
        {"{\"center\": 100}", inf, 100 + static_cast<int>(std::round(kPi * 180 / kPi))},
        {"{\"center\": 100}", -inf, 100 - static_cast<int>(std::round(kPi * 180 / kPi))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.entry << " angle " << c.angle);
        const std::string path =
            writeTestFile(dir.path(), "calibration.json", channel0Only(c.entry));
        // Each row replaces channel 0 without a reload, and keys the entry leaves out take their
        // defaults.
        ASSERT_TRUE(limits.loadCalibrationJson(path));
        // Margin 0, so only the limits and the step decide.
        EXPECT_EQ(limits.angleToPwm(0, c.angle, 0), c.pwm);
        // The reverse conversion at the largest PWM must land within the limits whatever the step;
        // a NaN would fail both comparisons.
        const double back = limits.pwmToAngle(0, INT_MAX);
        EXPECT_TRUE(back >= limits.getCalibration(0).lower &&
                    back <= limits.getCalibration(0).upper)
            << back;
    }
}

namespace {

// One row of the URDF table: limits lists (channel, lower, upper) expected in both tables
// afterwards; channels not listed are not checked.
struct UrdfCase
{
    const char* label;
    std::function<QByteArray()> content;
    const char* failure; // message after "JointCalibration: ", or nullptr when the file applies
    std::vector<std::tuple<int, double, double>> limits; // channel, lower, upper afterwards
};

// Wraps elements in an XML declaration and a robot root that carries the shipped robot's name.
QByteArray robotWith(const QByteArray& body)
{
    return "<?xml version=\"1.0\"?>\n<robot name=\"kolvanto\">\n" + body + "\n</robot>\n";
}

} // namespace

// The URDF only narrows limits of joints it names; anything it cannot offer leaves the
// calibration's limits in force, and init still succeeds on the calibration alone.
TEST(HostileUrdf, AppliesWhatItCanAndReportsTheRest)
{
    // A calibration whose left hip pitch limits differ from the URDF's shows whether the
    // URDF was applied.
    QTemporaryDir dir;
    // Channel 3 limits of ±0.25 differ from the URDF's, so every row shows whether the URDF's hip
    // limits replaced them.
    const std::string calibrationPath =
        writeTestFile(dir.path(), "cal.json", calibrationWithLimits(3, -0.25, 0.25));
    const auto shippedHip = std::make_tuple(3, -0.6981, 1.5708);
    const auto calibrationHip = std::make_tuple(3, -0.25, 0.25);

    // For unreadable files, and for files whose root is not robot (even with robot nested inside),
    // the reason is printed, init still succeeds and the calibration's ±0.25 stays.
    const UrdfCase cases[] = {
        {"shipped",
         [] { return readTestFile(shippedModelPath("kolvanto.urdf")); },
         nullptr,
         {shippedHip, {16, -0.9756, 0.9233}}},
        {"utf-16 with byte order mark",
         [] {
             // The same document with its declaration switched to utf-16 is written as the
             // QString's two-byte code units behind an FF FE byte order mark, so the loader has to
             // detect the encoding; it must apply the shipped limits without messages.
             const QString text = QString::fromUtf8(readTestFile(shippedModelPath("kolvanto.urdf")))
                                      .replace("encoding=\"utf-8\"", "encoding=\"utf-16\"");
             QByteArray bytes("\xff\xfe", 2);
             bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
             return bytes;
         },
         nullptr,
         {shippedHip}},
        {"binary garbage", [] { return garbage(4096); }, "XML parse failed: ", {calibrationHip}},
        {"empty file",
         [] { return QByteArray(); },
         "XML parse failed: No document element found",
         {calibrationHip}},
        {"truncated",
         [] { return truncatedHalf(readTestFile(shippedModelPath("kolvanto.urdf"))); },
         "XML parse failed: ",
         {calibrationHip}},
        {"no robot element",
         [] { return QByteArray("<robots><joint name=\"x\"/></robots>"); },
         "missing <robot> tag in URDF.",
         {calibrationHip}},
        {"robot nested deeper",
         [] { return QByteArray("<urdf>") + robotWith("") + "</urdf>"; },
         "missing <robot> tag in URDF.",
         {calibrationHip}},
        {"deeply nested elements",
         [] {
             // 100000 nested elements inside robot come before a valid joint: the document still
             // parses, and that joint's ±0.5 replaces the calibration's ±0.25.
             QByteArray body;
             for (int i = 0; i < 100000; ++i)
                 body += "<a>";
             for (int i = 0; i < 100000; ++i)
                 body += "</a>";
             return robotWith(body + "<joint name=\"left_hip_pitch_joint\"><limit lower=\"-0.5\" "
                                     "upper=\"0.5\"/></joint>");
         },
         nullptr,
         {{3, -0.5, 0.5}}},
        {"hostile limit attributes",
         [] {
             // The expected rows show the outcomes. Lower "abc" becomes 0.0, while upper 1e999
             // leaves 0.25 and the second limit element is not used. "nan" keeps the old lower,
             // and "0.125xyz" gives 0.125. -1e308 is taken, with the upper kept. A joint without a
             // limit, or with an empty one, keeps both bounds. The nameless joint, the unknown
             // name and the link change nothing.
             return robotWith(
                 "<joint name=\"left_hip_pitch_joint\"><limit lower=\"abc\" upper=\"1e999\"/>"
                 "<limit lower=\"-1\" upper=\"1\"/></joint>\n"
                 "<joint name=\"left_ankle_roll_joint\"><limit lower=\"nan\" "
                 "upper=\"0.125xyz\"/></joint>\n"
                 "<joint name=\"left_ankle_pitch_joint\"><limit lower=\"-1e308\"/></joint>\n"
                 "<joint name=\"left_knee_pitch_joint\"><origin xyz=\"0 0 1\"/></joint>\n"
                 "<joint name=\"left_hip_roll_joint\"><limit/></joint>\n"
                 "<joint><limit lower=\"-9\" upper=\"9\"/></joint>\n"
                 "<joint name=\"no_such_joint\"><limit lower=\"-9\" upper=\"9\"/></joint>\n"
                 "<link name=\"head_yaw_joint\"><limit lower=\"-9\" upper=\"9\"/></link>");
         },
         nullptr,
         {{3, 0.0, 0.25},
          {0, -1.3963, 0.125},
          {1, -1e308, 1.5708},
          {2, -0.6981, 1.5708},
          {4, -0.3491, 1.6057},
          {16, -0.9756, 0.9233}}},
    };
    JointCalibration& limits = *JointCalibration::instance();
    for (const UrdfCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string urdf = writeTestFile(dir.path(), "robot.urdf", c.content());
        ::testing::internal::CaptureStderr();
        // The calibration alone is enough, so init returns true for every row.
        EXPECT_TRUE(limits.init(urdf, calibrationPath));
        const std::string messages = ::testing::internal::GetCapturedStderr();
        // Parser reasons vary with the input, so only the prefix is fixed for failing rows; an
        // applied file must print nothing.
        if (c.failure)
            EXPECT_EQ(messages.rfind(std::string("JointCalibration: ") + c.failure, 0), 0u) << messages;
        else
            EXPECT_EQ(messages, "");
        // Both tables must hold the same bounds, and each channel keeps its shipped name.
        for (const auto& [ch, lower, upper] : c.limits) {
            SCOPED_TRACE(ch);
            EXPECT_EQ(limits.getLimit(ch).lower, lower);
            EXPECT_EQ(limits.getLimit(ch).upper, upper);
            EXPECT_EQ(limits.getCalibration(ch).lower, lower);
            EXPECT_EQ(limits.getCalibration(ch).upper, upper);
            EXPECT_EQ(limits.getCalibration(ch).name, kShippedChannels[ch].name);
        }
    }
}

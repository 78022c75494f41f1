/*
 * Checks MotionExporter against the motion player it must agree with. Frames fall at k/rate
 * seconds, truncated to whole milliseconds. CSV rows, the C header's table and the binary SetPwm
 * messages must all hold the pose the player computes at each frame time. The generated header is
 * compiled with the host C and C++ compilers in several configurations and then run. Further tests
 * cover frame counts, agreement with the player's stream, clamping to joint limits, motions that
 * cannot be exported, symbol naming and format names.
 */
#include "ExportTestSupport.h"
#include "FakeRobotLink.h"
#include "ModelFiles.h"
#include "ShippedChannelTable.h"
#include "PlayerTestSupport.h"

#include "link/RobotProtocol.h"
#include "motion/MotionExporter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

class MotionExporterTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(initShippedModel()); }

    static std::vector<BuiltInPreset> presets()
    {
        // A count other than four is reported, but the list is still returned for the tests to
        // use.
        std::vector<BuiltInPreset> list = builtInPresets();
        EXPECT_EQ(list.size(), 4u) << "the four built-in presets are compiled in";
        return list;
    }
};

// The frame times a replayer steps through: frame k at k/rate s in whole milliseconds; a
// motion that stops ends on its last time, a looping one ends before it wraps to the start.
std::vector<int> expectedTimes(const MotionSequence& motion, int rateHz)
{
    std::vector<int> times;
    // k is long long so that k * 1000 cannot overflow int. For example, 1000 ms at 20 Hz gives k =
    // 0..19 and times 0..950. A looping motion stops there, and one that stops adds 1000, for 21
    // times.
    for (long long k = 0; k * 1000 / rateHz < motion.durationMs; ++k)
        times.push_back(int(k * 1000 / rateHz));
    if (!motion.loop)
        times.push_back(motion.durationMs);
    return times;
}

// Splits CSV text into the header, returned through header, and rows of integers. Empty lines,
// such as the one after the final newline, are skipped, and a cell that is not a number reads as
// 0.
std::vector<std::vector<int>> csvRows(const std::string& csv, std::string& header)
{
    std::vector<std::vector<int>> rows;
    const QStringList lines = QString::fromStdString(csv).split('\n');
    header = lines.value(0).toStdString();
    for (int i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        std::vector<int> row;
        for (const QString& cell : lines[i].split(','))
            row.push_back(cell.toInt());
        rows.push_back(row);
    }
    return rows;
}

// Prints the count, rate and loop flag, then each frame as "time: values".
std::string cPrinterSource(const std::string& symbol)
{
    // Macros use the symbol in upper case, while the array keeps the symbol as given.
    const std::string macro = QString::fromStdString(symbol).toUpper().toStdString();
    return "#include <stdio.h>\n#include \"frames.h\"\n"
           "int main(void)\n{\n"
           "    int i;\n    int c;\n"
           "    printf(\"%d %d %d\\n\", " +
           macro + "_FRAME_COUNT, " + macro + "_FRAME_RATE_HZ, " + macro +
           "_LOOP);\n"
           "    for (i = 0; i < " +
           macro +
           "_FRAME_COUNT; ++i) {\n"
           "        printf(\"%lu:\", " +
           macro +
           "_FRAME_TIME_MS(i));\n"
           "        for (c = 0; c < " +
           macro +
           "_CHANNEL_COUNT; ++c)\n"
           "            printf(\" %u\", (unsigned)" +
           symbol +
           "_frames[i][c]);\n"
           "        printf(\"\\n\");\n    }\n    return 0;\n}\n";
}

void writeFile(const QString& path, const std::string& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(text.data(), text.size()), static_cast<qint64>(text.size()));
}

// Compiles the printer against the header with one compiler and returns what it prints.
QByteArray compileAndRun(const QString& compiler, const QStringList& flags, const QString& dir)
{
    // The executable name carries a hash of the flags, so each flag set builds its own binary in
    // the shared folder.
    const QString exe = dir + "/printer-" + QString::number(qHash(flags.join(' ')));
    QStringList arguments = flags;
    // -Werror turns any warning in the generated header into a failed build.
    arguments << "-Wall"
              << "-Wextra"
              << "-pedantic"
              << "-Werror"
              << "-o" << exe << dir + "/printer.c";
    const ToolRun build = runProgram(compiler, arguments, dir);
    EXPECT_TRUE(build.finished && build.exitCode == 0)
        << compiler.toStdString() << " " << flags.join(' ').toStdString() << ":\n"
        << build.err.toStdString();
    // The program is run even after a failed build, so its exit-code check fails as well.
    const ToolRun run = runProgram(exe, {}, dir);
    EXPECT_EQ(run.exitCode, 0);
    return run.out;
}

TEST_F(MotionExporterTest, EveryPresetInEveryFormatHoldsThePlayersPoseAtEachFrameTime)
{
    for (const BuiltInPreset& preset : presets()) {
        // 30 Hz does not divide a second, so its frame times are truncated: 33, 66, 100 and so on.
        for (int rate : {20, 50, 30}) {
            SCOPED_TRACE(preset.fileName.toStdString() + " at " + std::to_string(rate) + " Hz");
            const MotionExporter exporter(preset.motion, rate);
            ASSERT_EQ(exporter.problem(), "");
            const std::vector<int> times = expectedTimes(preset.motion, rate);

            std::string header;
            const auto rows = csvRows(exporter.render(MotionExporter::Format::Csv, ""), header);
            EXPECT_EQ(header, "time_ms,ch0,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,ch9,ch10,ch11,ch12,"
                              "ch13,ch14,ch15,ch16");
            const std::string frames = exporter.render(MotionExporter::Format::SetPwmFrames, "");
            ASSERT_EQ(rows.size(), times.size());
            // Each SetPwm message is 91 bytes, so message k starts at byte k * 91.
            ASSERT_EQ(frames.size(), times.size() * 91);
            for (std::size_t k = 0; k < times.size(); ++k) {
                const ServoPwmArray expected = playerPwmAt(preset.motion, times[k]);
                // The time column plus the 17 channels named in the header makes 18 cells.
                ASSERT_EQ(rows[k].size(), 18u);
                EXPECT_EQ(rows[k][0], times[k]);
                RobotProtocol::Message message;
                ASSERT_TRUE(RobotProtocol::decodeMessage(
                    reinterpret_cast<const std::uint8_t*>(frames.data()) + k * 91, 91, message));
                EXPECT_EQ(message.type, RobotProtocol::SetPwm);
                for (int ch = 0; ch < kServoCount; ++ch) {
                    EXPECT_EQ(rows[k][ch + 1], expected[ch]) << "row " << k << " channel " << ch;
                    EXPECT_TRUE(message.servos.valid[ch]);
                    EXPECT_EQ(message.servos.pwm[ch], expected[ch]) << "frame " << k;
                }
            }
        }
    }
}

TEST_F(MotionExporterTest, GeneratedHeaderCompilesAsC99AndCppAndHoldsThePlayersPoses)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const BuiltInPreset& preset : presets()) {
        SCOPED_TRACE(preset.fileName.toStdString());
        // The symbol is the file name up to its first dot; for example, bow.kmo.json gives bow.
        const std::string symbol = preset.fileName.section('.', 0, 0).toStdString();
        const MotionExporter exporter(preset.motion, MotionExporter::kDefaultRateHz);
        writeFile(dir.filePath("frames.h"),
                  exporter.render(MotionExporter::Format::CHeader, symbol));
        writeFile(dir.filePath("printer.c"), cPrinterSource(symbol));
        // A minimal avr/pgmspace.h that defines PROGMEM is found through -I in the last build, so
        // the KOLVANTO_USE_PROGMEM path compiles on the host.
        ASSERT_TRUE(QDir(dir.path()).mkpath("avr-libc/avr"));
        writeFile(dir.filePath("avr-libc/avr/pgmspace.h"),
                  "#define PROGMEM __attribute__((section(\".rodata.progmem\")))\n");

        const std::vector<int> times = expectedTimes(preset.motion, 20);
        // The printer's first line holds the frame count, the rate 20 and the loop flag as 1 or 0.
        QByteArray expected = QByteArray::number(static_cast<int>(times.size())) + " 20 " +
                              (preset.motion.loop ? "1" : "0") + "\n";
        for (std::size_t k = 0; k < times.size(); ++k) {
            // 20 Hz: a frame every 50 ms, the last one of a motion that stops included.
            QString row = QString::number(k * 50) + ":";
            for (int value : playerPwmAt(preset.motion, times[k]))
                row += " " + QString::number(value);
            expected += row.toUtf8() + "\n";
        }
        // The same expected text must come from four builds: C99, C++11, PROGMEM given directly
        // through KOLVANTO_PROGMEM, and PROGMEM taken from pgmspace.h.
        EXPECT_EQ(compileAndRun(KOLVANTO_C_COMPILER, {"-std=c99"}, dir.path()), expected);
        EXPECT_EQ(compileAndRun(KOLVANTO_CXX_COMPILER, {"-x", "c++", "-std=c++11"}, dir.path()),
                  expected);
        // The slot where PROGMEM goes on AVR takes a variable attribute, whether given directly
        // or through avr-libc's header (a stand-in here with an attribute the host knows).
        EXPECT_EQ(compileAndRun(KOLVANTO_C_COMPILER,
                                {"-std=c99", "-DKOLVANTO_PROGMEM=__attribute__((aligned(4)))"},
                                dir.path()),
                  expected);
        EXPECT_EQ(
            compileAndRun(KOLVANTO_C_COMPILER,
                          {"-std=c99", "-DKOLVANTO_USE_PROGMEM", "-I", dir.filePath("avr-libc")},
                          dir.path()),
            expected);
    }
}

TEST_F(MotionExporterTest, FrameCountFollowsTheRateEvenWhereItDoesNotDivideASecond)
{
    struct Case
    {
        int durationMs;
        bool loop;
        int rateHz;
        long long frames;
        int lastTimeMs;
    };
    // For example, 2800 ms at 30 Hz has k*1000/30 below 2800 for k = 0..83, the last at 2766. A
    // loop therefore holds 84 frames, and a stopping motion adds 2800 for 85. A zero-length motion
    // still gets one frame at 0, looping or not, and 1 ms at 3 Hz keeps only k = 0.
    const Case cases[] = {
        {1000, true, 20, 20, 950},  {1000, false, 20, 21, 1000}, {2800, false, 30, 85, 2800},
        {2800, true, 30, 84, 2766}, {1000, true, 7, 7, 857},     {1000, false, 7, 8, 1000},
        {0, false, 20, 1, 0},       {0, true, 20, 1, 0},         {10, false, 1, 2, 10},
        {5, true, 1000, 5, 4},      {1, true, 3, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.durationMs) + " ms, loop " + std::to_string(c.loop) + ", " +
                     std::to_string(c.rateHz) + " Hz");
        // Standby only supplies the keyframes; duration and loop are overwritten for each case.
        MotionSequence motion = MotionSequence::createDefaultStandby();
        motion.durationMs = c.durationMs;
        motion.loop = c.loop;
        const MotionExporter exporter(motion, c.rateHz);
        EXPECT_EQ(exporter.frameCount(), c.frames);
        const auto frames = exporter.frames();
        ASSERT_EQ(static_cast<long long>(frames.size()), c.frames);
        EXPECT_EQ(frames.back().timeMs, c.lastTimeMs);
    }
}

// At rates that do not divide a second the frames fall on whole milliseconds, truncated,
// without drift: the k-th frame at k/rate s. The player streaming from the start at the
// same rate sends the same poses at the same times (the start itself is already on the
// robot, so its stream begins with the second frame).
TEST_F(MotionExporterTest, ExportAndStreamShareTheFrameTimesAtRatesThatDoNotDivideASecond)
{
    struct Case
    {
        int rateHz;
        int durationMs;
        std::vector<int> timesMs; // worked out by hand
    };
    // At 30 Hz, 1000/30 truncates to 33, then 66, and 3000/30 is exactly 100. At 7 Hz, 1000/7
    // gives 142 and 2000/7 gives 285, and the stopping motion ends on 1300.
    const Case cases[] = {
        {30, 300, {0, 33, 66, 100, 133, 166, 200, 233, 266, 300}},
        {7, 1300, {0, 142, 285, 428, 571, 714, 857, 1000, 1142, 1285, 1300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rateHz) + " Hz");
        const MotionSequence motion = rampMotion(c.durationMs, false);
        const MotionExporter exporter(motion, c.rateHz);
        std::vector<int> exported;
        for (const MotionExporter::Frame& frame : exporter.frames())
            exported.push_back(frame.timeMs);
        EXPECT_EQ(exported, c.timesMs);

        ClockedPlayer clocked;
        // The fake link stamps each sent pose with the clocked player's time, read through the
        // captured reference.
        FakeRobotLink link([&clocked] { return clocked.now; });
        clocked.player.setRobotLink(&link);
        clocked.player.setMotion(motion, true);
        clocked.player.setTxRateHz(c.rateHz);
        clocked.player.setSyncToRobot(true);
        const qint64 playedAt = clocked.now;
        clocked.player.play();
        // The one-millisecond ticks stop before the last millisecond, so the final frame at the
        // motion's end is never sent.
        while (clocked.now - playedAt < c.durationMs - 1)
            clocked.tickAfter(1);

        // The stream skips the first time, whose pose is already on the robot, and the last, so
        // sent frame k matches exported frame k + 1.
        const std::vector<int> streamed(c.timesMs.begin() + 1, c.timesMs.end() - 1);
        ASSERT_EQ(link.sent().size(), streamed.size());
        for (std::size_t k = 0; k < streamed.size(); ++k) {
            EXPECT_EQ(link.sent()[k].atMs - playedAt, streamed[k]) << "frame " << k + 1;
            EXPECT_EQ(link.sent()[k].pwm, exporter.frames()[k + 1].pwm) << "frame " << k + 1;
        }
    }
}

// The PWM a channel's joint limits allow, worked out from the published table.
int limitedPwm(const ShippedChannel& row, int stored)
{
    // Each limit in radians becomes a PWM offset from center by dividing by radPerPwm times sign,
    // then rounding. A negative sign reverses the pair, hence the min and max.
    const int a = static_cast<int>(std::round(row.lower / (row.radPerPwm * row.sign))) + row.center;
    const int b = static_cast<int>(std::round(row.upper / (row.radPerPwm * row.sign))) + row.center;
    return std::clamp(stored, std::min(a, b), std::max(a, b));
}

TEST_F(MotionExporterTest, ValuesBeyondTheJointLimitsLeaveAsTheLimitedPoseInEveryFormat)
{
    // A hand-edited file may hold values no joint reaches, in its first and last keyframe;
    // a robot playing the export must get what the studio shows and streams.
    ServoPwmArray pwm{};
    for (const ShippedChannel& row : kShippedChannels)
        pwm[row.channel] = row.center;
    // Three channels are pushed to values out of range; the rest stay at their centres.
    pwm[0] = -5;
    pwm[1] = 300;
    pwm[16] = 200;
    MotionSequence motion;
    motion.addKeyframe(0, pwm, "linear");
    motion.addKeyframe(100, pwm, "linear");
    motion.durationMs = 100;
    std::vector<int> expected;
    for (const ShippedChannel& row : kShippedChannels)
        expected.push_back(limitedPwm(row, pwm[row.channel]));
    // This guards that the value 200 really is clamped, so the checks below cannot pass on an
    // unclamped value.
    ASSERT_NE(expected[16], 200);

    const MotionExporter exporter(motion, 20);
    std::string header;
    const std::vector<std::vector<int>> rows =
        csvRows(exporter.render(MotionExporter::Format::Csv, ""), header);
    // 100 ms at 20 Hz, for a motion that stops, gives frames at 0, 50 and 100.
    ASSERT_EQ(rows.size(), 3u);
    for (const std::vector<int>& row : rows)
        EXPECT_EQ(std::vector<int>(row.begin() + 1, row.end()), expected);

    const std::string table = exporter.render(MotionExporter::Format::CHeader, "m");
    // The C table writes a row as {a, b, ...}, and the clamped first row must appear verbatim.
    std::string firstRow = "{";
    for (std::size_t ch = 0; ch < expected.size(); ++ch)
        firstRow += (ch ? ", " : "") + std::to_string(expected[ch]);
    EXPECT_NE(table.find(firstRow + "}"), std::string::npos) << table;

    const std::string frames = exporter.render(MotionExporter::Format::SetPwmFrames, "");
    ASSERT_EQ(frames.size() % 3, 0u);
    // The three frames are the same size, so the stream splits into thirds.
    const std::size_t frameBytes = frames.size() / 3;
    for (std::size_t offset = 0; offset < frames.size(); offset += frameBytes) {
        RobotProtocol::Message message;
        ASSERT_TRUE(RobotProtocol::decodeMessage(
            reinterpret_cast<const std::uint8_t*>(frames.data() + offset), frameBytes, message));
        for (int ch = 0; ch < kServoCount; ++ch)
            EXPECT_EQ(message.servos.pwm[ch], expected[std::size_t(ch)]) << ch;
    }
}

TEST_F(MotionExporterTest, MotionsThatCannotBeExportedSayWhyAndWriteNothing)
{
    MotionSequence standby = MotionSequence::createDefaultStandby();
    MotionSequence endless = standby;
    // At 20 Hz, INT_MAX ms needs about 43 million frames, far beyond the cap of one million named
    // in the message.
    endless.durationMs = INT_MAX;
    struct Case
    {
        MotionSequence motion;
        int rateHz;
        std::string problem;
    };
    const Case cases[] = {
        {MotionSequence(), 20, "the motion has no keyframes"},
        {standby, 0, "the rate must be 1 to 1000 Hz, not 0"},
        {standby, 1001, "the rate must be 1 to 1000 Hz, not 1001"},
        {standby, -20, "the rate must be 1 to 1000 Hz, not -20"},
        {endless, 20, "the motion is too long: 42949674 frames at 20 Hz (at most 1000000)"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        const MotionExporter exporter(c.motion, c.rateHz);
        EXPECT_EQ(exporter.problem(), c.problem);
        EXPECT_TRUE(exporter.frames().empty());
        std::string error;
        const QString path = dir.filePath("out.csv");
        // writeFile reports the same problem text and must create no file.
        EXPECT_FALSE(
            exporter.writeFile(MotionExporter::Format::Csv, "", path.toStdString(), error));
        EXPECT_EQ(error, c.problem);
        EXPECT_FALSE(QFile::exists(path));
    }
}

TEST_F(MotionExporterTest, WritingIntoAMissingFolderFailsWithTheReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const MotionExporter exporter(MotionSequence::createDefaultStandby(), 20);
    const std::string path = dir.filePath("missing/out.h").toStdString();
    std::string error;
    EXPECT_FALSE(exporter.writeFile(MotionExporter::Format::CHeader, "x", path, error));
    // rfind with position 0 can only match at the start, so this is a prefix check; the system's
    // reason follows the colon.
    EXPECT_EQ(error.rfind("cannot write " + path + ": ", 0), 0u) << error;
}

TEST_F(MotionExporterTest, SymbolsAreCIdentifiers)
{
    // Letters are lowercased, and each run of other characters becomes one underscore, trimmed at
    // the ends. A leading digit gets a motion_ prefix, and a name with nothing left becomes
    // motion. In Grüße the two non-ASCII letters form one run, giving gr_e.
    const std::pair<std::string, std::string> cases[] = {
        {"Forward Walk", "forward_walk"},
        {"walk_forward", "walk_forward"},
        {"  Bow -- deep!  ", "bow_deep"},
        {"2nd wave", "motion_2nd_wave"},
        {"", "motion"},
        {"Grüße", "gr_e"},
        {"*/ evil \"x\"\n", "evil_x"},
        {"___", "motion"},
    };
    for (const auto& [name, symbol] : cases)
        EXPECT_EQ(MotionExporter::symbolFor(name), symbol) << name;
}

TEST_F(MotionExporterTest, FormatNamesAndSuffixes)
{
    const std::tuple<std::string, MotionExporter::Format, std::string> known[] = {
        {"csv", MotionExporter::Format::Csv, ".csv"},
        {"c", MotionExporter::Format::CHeader, ".h"},
        {"kvb", MotionExporter::Format::SetPwmFrames, ".kvb"},
    };
    for (const auto& [name, format, suffix] : known) {
        MotionExporter::Format parsed = MotionExporter::Format::Csv;
        EXPECT_TRUE(MotionExporter::parseFormat(name, parsed)) << name;
        EXPECT_EQ(parsed, format);
        EXPECT_EQ(MotionExporter::fileSuffix(format), suffix);
    }
    // Parsing is exact and case-sensitive: CSV, the suffix h and kvb1 are all refused.
    for (const char* unknown : {"CSV", "h", "", "kvb1", "json"}) {
        MotionExporter::Format parsed = MotionExporter::Format::Csv;
        EXPECT_FALSE(MotionExporter::parseFormat(unknown, parsed)) << unknown;
    }
}

} // namespace

/*
 * Drives the motion command-line tool and its separate export program as child processes, and
 * checks each subcommand (check, gait, export, fit, bake, beats, help) against the same library
 * code run in this process. The MotionTool fixture owns one temporary folder per test. Every run
 * uses that folder as its working directory, and write, writeMotion and showOf put their inputs
 * there. Expected results come either from worked-by-hand numbers (kHandMadeKeyframes) or from
 * calling ParametricGait, BalancedGait, MotionExporter, ShowBaker and MotionFileReader directly,
 * then comparing JSON, bytes or whole motions. All subcommands share one exit-code scheme: 0
 * success, 1 an input or output that cannot be read or written, 2 bad arguments, 3 a finding.
 */
#include "AudioSignals.h"
#include "ToolProcess.h"

#include "gait/BalancedGait.h"
#include "gait/ParametricGait.h"
#include "motion/MotionExporter.h"
#include "motion/MotionFileReader.h"
#include "motion/MotionSequence.h"
#include "motion/ShowBaker.h"
#include "motion/ShowFile.h"
#include "robot/Angles.h"
#include "robot/JointMirror.h"
#include "robot/RobotModel.h"
#include "robot/JointCalibration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <vector>

namespace {

// Ends a run that blocks on a FIFO without a reader instead of hanging the suite.
constexpr int kToolTimeoutMs = 20000;

// Reads both plain paths and Qt resource paths such as ":/motions/wave.kmo.json". A file that
// cannot be opened yields an empty array, so a missing file compares as empty instead of failing
// here.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Invalid JSON records a non-fatal failure showing the first 400 bytes of the text. Invalid text
// and a top-level object both give an empty array, so the caller's size assertion is what stops
// the test.
QJsonArray jsonArray(const QByteArray& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.left(400).toStdString();
    return document.array();
}

// A keyframe of the hand-made motion: both ankles pitched by ankleDeg with the feet flat.
struct Lean
{
    // Also becomes the motion's duration when it is the last keyframe (see leaningMotion).
    int timeMs;
    // In degrees; leanPose converts it to radians.
    double ankleDeg;
    // In radians, passed to the pose unconverted: the 0.5 in kHandMadeKeyframes is 0.5 rad.
    double headYaw;
    // Easing name handed to addKeyframe; the speed worked examples treat "cubic_in_out" as three
    // times the linear peak.
    const char* easing;
};

// Upright with the arms off the shoulder roll limits at 0, both ankle pitch joints (axis
// +y) at ankleDeg, which leans everything above the ankles backward by that angle.
JointAngleArray leanPose(double ankleDeg, double headYaw)
{
    // Value-initialised, so every joint not set below stays at 0 in every keyframe.
    JointAngleArray angles{};
    // Entries 6 and 9 get opposite signs and are the same in every pose, so they never move
    // between keyframes and never appear in a speed finding.
    angles[6] = 12 * kDegToRad;
    angles[9] = -12 * kDegToRad;
    // Entries 1 and 14 get the same angle so both feet pitch together and stay flat.
    angles[1] = ankleDeg * kDegToRad;
    angles[14] = ankleDeg * kDegToRad;
    // No kDegToRad here: headYaw is already in radians.
    angles[16] = headYaw;
    return angles;
}

// A character device to write to: /dev/null, or as root (who could replace /dev/null itself
// if the tool failed) a private node of the same device where one can be made.
QString characterDevice(const QTemporaryDir& dir)
{
    // The node lives inside the temporary folder, so it goes away with the folder.
    const QString node = dir.filePath("null");
    // Making a character device needs root. When mknod fails even as root, the test falls back to
    // the shared /dev/null.
    if (geteuid() == 0 &&
        mknod(QFile::encodeName(node).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        return node;
    // Unprivileged runs, and root runs where mknod failed, target /dev/null.
    return QStringLiteral("/dev/null");
}

// Each test gets a fresh QTemporaryDir, which is deleted with the fixture. Tests therefore never
// see files from one another.
class MotionTool : public ::testing::Test
{
protected:
    // Stops the test before any run if the temporary folder could not be made, since every helper
    // writes into it.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Run in the temporary folder, so that a stray relative output lands there.
    ToolRun tool(const QStringList& arguments) const
    {
        // Every run is bounded by kToolTimeoutMs. Tests assert run.finished before trusting
        // exitCode, so a run that hangs fails instead of passing on a default value.
        return runProgram(KOLVANTO_MOTION_TOOL_EXE, arguments, dir.path(), kToolTimeoutMs);
    }

    // The stand-alone export program takes the export subcommand's arguments without the
    // subcommand name, and names itself in its messages and help.
    ToolRun exportAlias(const QStringList& arguments) const
    {
        return runProgram(KOLVANTO_MOTION_EXPORT_EXE, arguments, dir.path(), kToolTimeoutMs);
    }

    // Overwrites any file already at name. Any subfolder in name (such as "moves/step.kmo.json")
    // must already exist. A failed open or short write is a non-fatal failure, and the path is
    // still returned so later steps report what went wrong.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return path;
    }

    // A show of one clip naming motion.
    QString showOf(const QString& name, const std::string& motion)
    {
        // Only the clips are set; every other field keeps the Show default.
        Show show;
        // One clip of motion at time 0 with a count of 1. In BakeWritesTheShowAsOneMotion a count
        // of 2 plays the step twice. The motion name is stored as given and bake looks it up
        // beside the show file.
        show.clips = {{motion, 0, 1, false, 0}};
        return write(name, QJsonDocument(ShowFile::toJson(show)).toJson());
    }

    QString writeMotion(const QString& name, const MotionSequence& motion)
    {
        // Serialises with the motion's own toJson, so the tool reads exactly what the library
        // writes.
        return write(name, QJsonDocument(motion.toJson()).toJson());
    }

    // keyframes must not be empty, because back() gives the duration. The motion ends on its last
    // keyframe with no hold, so when it loops the wrap back to keyframe 0 takes no time.
    static MotionSequence leaningMotion(const std::vector<Lean>& keyframes, bool loop)
    {
        MotionSequence motion;
        for (const Lean& k : keyframes)
            motion.addKeyframe(k.timeMs, leanPose(k.ankleDeg, k.headYaw), k.easing);
        motion.durationMs = keyframes.back().timeMs;
        motion.loop = loop;
        return motion;
    }

    // Working folder for every tool run and home of every file a test writes.
    QTemporaryDir dir;
};

// Worked by hand from the robot description: every joint's velocity limit is 3.14 rad/s;
// a segment's peak speed is its change over its span, times 3 for cubic easing.
// Leaning: 0.484 kg sits above the ankle pitch axes, at least 0.061 m up (the 0.19 kg of
// torso and head alone sit 0.156 m up and nothing there is below the axis), at most 0.22 m
// (the head's top), of 0.574 kg in all. A lean of a moves the centre of mass back by
// 0.484/0.574 * h * sin(a): at 60 degrees at least 44 mm, past the heels 28 mm behind the
// ankles (sole from -28 mm to +48 mm); at 5 degrees at most 16 mm, still over the soles.
const std::vector<Lean> kHandMadeKeyframes = {
    {0, 0, 0, "cubic_in_out"},
    // 1.047 rad in 2 s, cubic: 1.57 rad/s. Tips.
    {2000, 60, 0, "cubic_in_out"},
    // 0.96 rad in 0.2 s, linear: 4.8 rad/s, too fast.
    {2200, 5, 0, "linear"},
    // 0.96 rad in 0.6 s, cubic: 4.8 rad/s, too fast (linear would be 1.6). Tips.
    {2800, 60, 0, "cubic_in_out"},
    // Only the head, 0.5 rad in 0.6 s, linear: 0.83 rad/s. Tips.
    {3400, 60, 0.5, "linear"},
};

// The cases reuse one file name, so each case overwrites the previous case's motion before running
// check on it.
TEST_F(MotionTool, CheckCountsTooFastSegmentsAndTippingKeyframesWorkedOutByHand)
{
    // tipping holds 0-based keyframe indices in the order their findings are printed.
    struct Case
    {
        const char* what;
        std::vector<Lean> keyframes;
        bool loop;
        int tooFastSegments;
        std::vector<int> tipping;
        int exitCode;
    };
    // Case one traced: segment 0→1 peaks at 1.57 and 3→4 at 0.83 rad/s, under 3.14; 1→2 and 2→3
    // peak at 4.8, over it, so two segments are too fast. Keyframes at 60 degrees (1, 3, 4) tip,
    // while 0 (upright) and 2 (5 degrees) do not. The slow case: 0.087 rad over 2 s, cubic, peaks
    // at about 0.13 rad/s. Exit code 3 follows from any finding, 0 from none.
    const std::vector<Case> cases = {
        {"two fast segments, three leaning keyframes", kHandMadeKeyframes, false, 2, {1, 3, 4}, 3},
        // The wrap from 60 degrees back to upright takes no time: a third fast segment.
        {"the same looping", kHandMadeKeyframes, true, 3, {1, 3, 4}, 3},
        {"a slight lean, slowly",
         {{0, 0, 0, "cubic_in_out"}, {2000, 5, 0, "cubic_in_out"}},
         false,
         0,
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = writeMotion("hand.kmo.json", leaningMotion(c.keyframes, c.loop));
        const ToolRun run = tool({"check", "--json", path});
        // A run stopped by the timeout fails here, before exit code or output is read.
        ASSERT_TRUE(run.finished) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        // With --json, check prints one array holding one report per input file.
        const QJsonArray files = jsonArray(run.out);
        ASSERT_EQ(files.size(), 1);
        const QJsonObject report = files.at(0).toObject();
        // The report echoes the path exactly as it was passed.
        EXPECT_EQ(report.value("file").toString(), path);
        // The default of -1 makes a missing field fail the check. With 0 as default, a missing
        // out_of_range would pass unnoticed.
        EXPECT_EQ(report.value("too_fast_segments").toInt(-1), c.tooFastSegments);
        EXPECT_EQ(report.value("tipping_keyframes").toInt(-1), int(c.tipping.size()));
        EXPECT_EQ(report.value("out_of_range").toInt(-1), 0);
        // Collected in the order printed, so the comparison also requires tip findings in
        // ascending keyframe order.
        std::vector<int> tipping;
        for (const QJsonValue& finding : report.value("findings").toArray())
            if (finding.toObject().value("kind") == "tips")
                tipping.push_back(finding.toObject().value("keyframe").toInt());
        EXPECT_EQ(tipping, c.tipping);
    }
}

// Looping the hand-made motion adds a wrap segment from keyframe 4 back to 0. Check must report it
// as an instant jump, per joint, both in JSON and in the text table.
TEST_F(MotionTool, CheckNamesTheJointsAndTheInstantJumpOfALoopsWrap)
{
    const QString path = writeMotion("hand.kmo.json", leaningMotion(kHandMadeKeyframes, true));
    const ToolRun run = tool({"check", "--json", path});
    ASSERT_EQ(run.exitCode, 3) << run.err.toStdString();
    std::set<QString> wrapJoints;
    for (const QJsonValue& value :
         jsonArray(run.out).at(0).toObject().value("findings").toArray()) {
        const QJsonObject finding = value.toObject();
        // Only the wrap segment's too-fast findings count here. The non-looping segments 1→2 and
        // 2→3 are skipped.
        if (finding.value("kind") != "too_fast" || finding.value("from_keyframe") != 4)
            continue;
        EXPECT_EQ(finding.value("to_keyframe"), 0);
        // The wrap spans no time, so no finite speed is needed and the field is JSON null.
        EXPECT_TRUE(finding.value("needed_deg_per_s").isNull()) << "an instant jump";
        // The 3.14 rad/s limit in degrees per second is about 179.9, checked to within 0.1.
        EXPECT_NEAR(finding.value("available_deg_per_s").toDouble(), 3.14 / kDegToRad, 0.1);
        wrapJoints.insert(finding.value("joint").toString());
    }
    // Exactly the joints that differ between keyframe 4 and keyframe 0: both ankles (60 degrees to
    // 0) and the head (0.5 rad to 0). The arms stay at ±12 in every pose, so they never appear.
    const std::set<QString> moved = {"left_ankle_pitch_joint", "right_ankle_pitch_joint",
                                     "head_yaw_joint"};
    EXPECT_EQ(wrapJoints, moved);

    // --details gives the human-readable table, with the same exit code as --json. The wrap shows
    // as a segment from 3.400 s to 3.400 s, the loop's end.
    const ToolRun table = tool({"check", "--details", path});
    EXPECT_EQ(table.exitCode, 3);
    for (const char* text :
         {"too fast  tipping", "keyframe 4 at 3.400 s tips over",
          "left_ankle_pitch_joint from 3.400 s to 3.400 s: needs an instant jump"})
        EXPECT_TRUE(table.out.contains(text)) << text << "\n" << table.out.toStdString();
}

TEST_F(MotionTool, CheckReportsEveryBuiltInPresetInOrderWithCountsThatMatchItsFindings)
{
    QStringList paths;
    // Copies every file in the ":/motions" resource folder, sorted by name, into the temporary
    // folder so the tool can read them.
    for (const QString& name : QDir(":/motions").entryList(QDir::Files, QDir::Name))
        paths << write(name, readFile(":/motions/" + name));
    // Adding or removing a preset means changing this count.
    ASSERT_EQ(paths.size(), 4);
    // All presets go to one run, so reports must come back in argument order.
    const ToolRun run = tool(QStringList{"check", "--json"} + paths);
    ASSERT_TRUE(run.finished);
    const QJsonArray files = jsonArray(run.out);
    ASSERT_EQ(files.size(), paths.size());
    bool anyFinding = false;
    for (int i = 0; i < files.size(); ++i) {
        const QJsonObject report = files.at(i).toObject();
        SCOPED_TRACE(paths.at(i).toStdString());
        EXPECT_EQ(report.value("file").toString(), paths.at(i));
        // Too-fast findings are per joint, so several can share one segment. The set counts
        // distinct (from, to) pairs, which is what too_fast_segments counts.
        std::set<std::pair<int, int>> fastSegments;
        int tips = 0;
        const QJsonArray findings = report.value("findings").toArray();
        for (const QJsonValue& value : findings) {
            const QJsonObject finding = value.toObject();
            if (finding.value("kind") == "too_fast")
                fastSegments.insert(
                    {finding.value("from_keyframe").toInt(), finding.value("to_keyframe").toInt()});
            // Adds 1 for each tip finding, since a bool converts to 0 or 1.
            tips += finding.value("kind") == "tips";
        }
        EXPECT_EQ(report.value("too_fast_segments").toInt(-1), int(fastSegments.size()));
        EXPECT_EQ(report.value("tipping_keyframes").toInt(-1), tips);
        anyFinding = anyFinding || !findings.isEmpty();
    }
    // A finding of any kind in any preset makes the whole run exit 3.
    EXPECT_EQ(run.exitCode, anyFinding ? 3 : 0) << run.err.toStdString();
}

TEST_F(MotionTool, GaitWritesWhatTheGeneratorMakesWithTheSameParameters)
{
    using Params = ParametricGait::GaitParameters;
    struct Case
    {
        QStringList arguments;
        std::function<void(Params&)> expected;
    };
    // Each lambda changes a default Params only where the arguments differ from the tool's
    // defaults. Option spellings use dashes; mode ids use underscores.
    const std::vector<Case> cases = {
        {{"--mode", "forward"}, [](Params& p) { p.mode = "forward"; }},
        {{"--mode", "backward"}, [](Params& p) { p.mode = "backward"; }},
        {{"--mode", "turn-left"}, [](Params& p) { p.mode = "turn_left"; }},
        {{"--mode", "turn-right"}, [](Params& p) { p.mode = "turn_right"; }},
        {{"--mode", "sidestep-left"}, [](Params& p) { p.mode = "sidestep_left"; }},
        {{"--mode", "sidestep-right"}, [](Params& p) { p.mode = "sidestep_right"; }},
        {{"--mode",        "turn-left", "--stride-length", "20.5", "--step-height",  "15",
          "--pelvis-sway", "14",        "--turn-angle",    "15",   "--step-cadence", "510",
          "--torso-pitch", "2",         "--arm-swing",     "12",   "--cycle-count",  "3",
          "--arm-stance",  "guard"},
         [](Params& p) {
             // A case that sets every option; each line maps one command-line option onto its
             // field.
             p.mode = "turn_left";
             p.strideLengthMm = 20.5;
             p.stepHeightMm = 15;
             p.swayAmplitudeMm = 14;
             p.turnAngleDeg = 15;
             // --step-cadence maps to stepDurationMs, and --pelvis-sway to swayAmplitudeMm.
             p.stepDurationMs = 510;
             p.torsoPitchDeg = 2;
             p.armSwingDeg = 12;
             p.cycleCount = 3;
             p.armStance = "guard";
         }},
        {{"--mode", "forward", "--arm-stance", "natural-swing", "--stride-length", "70",
          "--cycle-count", "1"},
         [](Params& p) {
             // Neither mode nor armStance is set, so the default Params must already hold
             // "forward" and the stance that natural-swing selects.
             p.strideLengthMm = 70;
             p.cycleCount = 1;
         }},
    };
    // One output path for all cases; each run overwrites the previous file.
    const QString output = dir.filePath("gait.kmo.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ToolRun run = tool(QStringList{"gait"} + c.arguments + QStringList{"-o", output});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        // A successful gait run writes nothing to standard error.
        EXPECT_EQ(run.err, "");
        MotionSequence loaded;
        ASSERT_TRUE(MotionFileReader::read(output.toStdString(), loaded).ok);
        Params params;
        c.expected(params);
        const MotionSequence expected = ParametricGait::generateGait(params);
        // Compared as JSON, so every keyframe and field must match what the generator builds.
        EXPECT_EQ(loaded.toJson(), expected.toJson());
        // Every written gait loops, whatever its mode.
        EXPECT_TRUE(loaded.loop);
    }
}

TEST_F(MotionTool, BalancedModesWriteTheBalancedWalkWithItsParameters)
{
    // BalancedGait needs the robot model, loaded from the bundled URDF with the shared
    // calibration, the same way the tool is expected to load it.
    const auto model = RobotModel::loadShared(":/model/kolvanto.urdf", *JointCalibration::instance());
    ASSERT_TRUE(model);
    // The option-to-id mapping is not always dashes to underscores: "balanced-turn" selects
    // "balanced_turn_left".
    const std::pair<const char*, const char*> modes[] = {
        {"balanced-forward", "balanced_forward"},
        {"balanced-sidestep-right", "balanced_sidestep_right"},
        {"balanced-turn", "balanced_turn_left"},
    };
    const QString output = dir.filePath("balanced.kmo.json");
    for (const auto& [option, id] : modes) {
        SCOPED_TRACE(option);
        const ToolRun run = tool({"gait", "--mode", option, "--stride-length", "30",
                                  "--cycle-count", "1", "-o", output});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        MotionSequence loaded;
        ASSERT_TRUE(MotionFileReader::read(output.toStdString(), loaded).ok);
        ParametricGait::GaitParameters params;
        params.mode = id;
        params.strideLengthMm = 30;
        params.cycleCount = 1;
        // Built with the same model and parameters, so any difference comes from the tool's
        // parameter handling.
        EXPECT_EQ(loaded.toJson(), BalancedGait(model).generate(params).toJson());
        // The written motion records which generator mode made it, under the underscore id.
        EXPECT_EQ(loaded.generatorParameters.value("mode").toString(), QString(id));
    }
}

// For each format, the file written with -o is the reference. Both "-" and "/dev/stdout" must put
// exactly those bytes on standard output.
TEST_F(MotionTool, StandardOutputFeedsAPipeWithTheBytesAFileWouldHold)
{
    const QString input = write("wave.kmo.json", readFile(":/motions/wave.kmo.json"));
    MotionSequence wave;
    ASSERT_TRUE(MotionFileReader::read(input.toStdString(), wave).ok);
    for (const char* format : {"csv", "kvb"}) {
        SCOPED_TRACE(format);
        const QString file = dir.filePath(QStringLiteral("wave.") + format);
        ASSERT_EQ(tool({"export", input, "-f", format, "-o", file}).exitCode, 0);
        for (const char* target : {"-", "/dev/stdout"}) {
            const ToolRun piped = tool({"export", input, "-f", format, "-o", target});
            EXPECT_EQ(piped.exitCode, 0) << target << piped.err.toStdString();
            EXPECT_EQ(piped.out, readFile(file)) << target;
        }
    }
    // The kvb file must equal the library's own rendering at the default rate under the name
    // "wave". The tool therefore adds nothing of its own.
    MotionExporter::Format kvb{};
    ASSERT_TRUE(MotionExporter::parseFormat("kvb", kvb));
    EXPECT_EQ(readFile(dir.filePath("wave.kvb")).toStdString(),
              MotionExporter(wave, MotionExporter::kDefaultRateHz).render(kvb, "wave"));

    // Gait output to standard output parses from the bytes alone and matches the generator's
    // backward gait with default parameters.
    const ToolRun gait = tool({"gait", "--mode", "backward", "-o", "-"});
    ASSERT_EQ(gait.exitCode, 0) << gait.err.toStdString();
    MotionSequence piped;
    ASSERT_TRUE(MotionFileReader::parse(gait.out, piped).ok);
    ParametricGait::GaitParameters backward;
    backward.mode = "backward";
    EXPECT_EQ(piped.toJson(), ParametricGait::generateGait(backward).toJson());
}

// Each non-regular target must be refused with exit 1 and a reason, and must keep its file type
// afterwards. Opening the FIFO for writing without a reader would block, which kToolTimeoutMs
// turns into a failure.
TEST_F(MotionTool, OutputsThatAreNotRegularFilesAreRefusedAndLeftAsTheyAre)
{
    const QString input = write("wave.kmo.json", readFile(":/motions/wave.kmo.json"));
    const QString fifo = dir.filePath("pipe");
    // A FIFO with no reader attached.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath("folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Target
    {
        QString path;
        const char* message;
        // Checks the target's type after the run, so a target replaced by a regular file fails.
        std::function<bool(const struct stat&)> unchanged;
    };
    const std::vector<Target> targets = {
        {fifo, "it is not a regular file",
         [](const struct stat& s) { return S_ISFIFO(s.st_mode); }},
        {characterDevice(dir), "it is not a regular file",
         [](const struct stat& s) { return S_ISCHR(s.st_mode); }},
        {folder, "it is a folder", [](const struct stat& s) { return S_ISDIR(s.st_mode); }},
    };
    for (const Target& target : targets) {
        // The export and gait subcommands are each checked against every target.
        const QStringList runs[] = {
            {"export", input, "-f", "csv", "-o", target.path},
            {"gait", "--mode", "forward", "-o", target.path},
        };
        for (const QStringList& arguments : runs) {
            SCOPED_TRACE(arguments.join(' ').toStdString());
            const ToolRun run = tool(arguments);
            ASSERT_TRUE(run.finished) << run.err.toStdString();
            EXPECT_EQ(run.exitCode, 1);
            // Standard error must carry "cannot write <path>: <reason>", with the reason depending
            // on the target's type.
            EXPECT_TRUE(
                run.err.contains("cannot write " + target.path.toUtf8() + ": " + target.message))
                << run.err.toStdString();
            struct stat after
            {
            };
            // The path must still exist after the run.
            ASSERT_EQ(stat(QFile::encodeName(target.path).constData(), &after), 0);
            EXPECT_TRUE(target.unchanged(after));
        }
    }
    // Neither subcommand created anything inside the folder.
    EXPECT_TRUE(QDir(folder).isEmpty());
}

TEST_F(MotionTool, WhatTheStudioRefusesToOpenIsRefusedWithTheStudiosReason)
{
    // Valid JSON whose keyframes are plain numbers, so the reader rejects it for its content and
    // not its syntax.
    const QString keyframesOfNumbers = write("numbers.kmo.json", R"({"keyframes":[1,2,3]})");
    MotionSequence studio;
    const MotionFileReader::Result read =
        MotionFileReader::read(keyframesOfNumbers.toStdString(), studio);
    ASSERT_FALSE(read.ok);
    // The reader's own error text is the expected reason, so the tool must pass it on word for
    // word.
    const QByteArray reason = QByteArray::fromStdString(read.error);
    const QString out = dir.filePath("out.csv");
    // Each way of opening the file prefixes its message with its own command name; the export
    // program uses its own name.
    const std::pair<ToolRun, QByteArray> runs[] = {
        {tool({"export", keyframesOfNumbers, "-f", "csv", "-o", out}),
         "kolvanto_motion_tool export"},
        {exportAlias({keyframesOfNumbers, "-f", "csv", "-o", out}), "kolvanto_motion_export"},
        {tool({"check", keyframesOfNumbers}), "kolvanto_motion_tool check"},
    };
    for (const auto& [run, command] : runs) {
        SCOPED_TRACE(command.toStdString());
        EXPECT_EQ(run.exitCode, 1);
        // Standard error must be exactly this one line, with nothing before or after it.
        EXPECT_EQ(run.err, command + ": " + keyframesOfNumbers.toUtf8() +
                               ": not a motion file: " + reason + "\n");
    }
    // Neither export run created the output after refusing the input.
    EXPECT_FALSE(QFile::exists(out));
}

TEST_F(MotionTool, ExitCodesOfEverySubcommand)
{
    const QString wave = write("wave.kmo.json", readFile(":/motions/wave.kmo.json"));
    const QString steady = writeMotion(
        "steady.kmo.json",
        leaningMotion({{0, 0, 0, "cubic_in_out"}, {2000, 5, 0, "cubic_in_out"}}, false));
    const QString tipping =
        writeMotion("tipping.kmo.json", leaningMotion(kHandMadeKeyframes, false));
    // Truncated JSON, for the unreadable-input cases.
    const QString broken = write("broken.kmo.json", "{\"name\": ");
    // Never created, for the missing-input cases.
    const QString missing = dir.filePath("missing.kmo.json");
    const QString out = dir.filePath("out");
    // Its parent folders do not exist, so writing there is an output failure (exit 1).
    const QString noFolder = dir.filePath("no/such/folder/out");
    struct Case
    {
        QStringList arguments;
        int exitCode;
    };
    // Among the usage errors (2): a mode with underscores, a stride of 71 (70 passes in the gait
    // test), "nan", a comma decimal, a fractional cycle count, a margin of 0 or 101 (100 passes),
    // and --margin with --balance. A missing or broken input gives 1 even beside a tipping motion,
    // so 1 wins over 3. "c" is an accepted export format name.
    const std::vector<Case> cases = {
        {{}, 2},
        {{"--help"}, 0},
        {{"help"}, 0},
        {{"help", "gait"}, 0},
        {{"help", "teleport"}, 2},
        {{"teleport"}, 2},
        {{"export", "--help"}, 0},
        {{"export", wave, "-f", "c", "-o", out}, 0},
        {{"export", missing, "-f", "c", "-o", out}, 1},
        {{"export", broken, "-f", "c", "-o", out}, 1},
        {{"export", wave, "-f", "c", "-o", noFolder}, 1},
        {{"export", wave, "-f", "xml", "-o", out}, 2},
        {{"export", wave, "-f", "c"}, 2},
        {{"check", "--help"}, 0},
        {{"check", steady}, 0},
        {{"check", steady, "--json"}, 0},
        {{"check", tipping}, 3},
        {{"check", steady, tipping, "--json"}, 3},
        {{"check", steady, missing}, 1},
        {{"check", tipping, broken}, 1},
        {{"check"}, 2},
        {{"check", "--loud", steady}, 2},
        {{"gait", "--help"}, 0},
        {{"gait", "--mode", "sidestep-right", "-o", out}, 0},
        {{"gait", "--mode", "sidestep_right", "-o", out}, 2},
        {{"gait", "--mode", "forward", "--stride-length", "71", "-o", out}, 2},
        {{"gait", "--mode", "forward", "--stride-length", "nan", "-o", out}, 2},
        {{"gait", "--mode", "forward", "--stride-length", "4,5", "-o", out}, 2},
        {{"gait", "--mode", "forward", "--cycle-count", "1.5", "-o", out}, 2},
        {{"gait", "--mode", "forward", "--arm-stance", "natural_swing", "-o", out}, 2},
        {{"gait", "--mode", "forward"}, 2},
        {{"gait", "-o", out}, 2},
        {{"gait", "--mode", "forward", "-o", noFolder}, 1},
        {{"fit", "--help"}, 0},
        {{"fit", "--speed", wave, "-o", out}, 0},
        {{"fit", "--speed", "--margin", "100", "--linear-runs", "--json", wave, "-o", out}, 0},
        {{"fit", "--balance", steady, "-o", out}, 0},
        {{"fit", "--balance", tipping, "-o", out}, 3},
        {{"fit", "--speed", missing, "-o", out}, 1},
        {{"fit", "--balance", broken, "-o", out}, 1},
        {{"fit", "--speed", wave, "-o", noFolder}, 1},
        {{"fit", wave, "-o", out}, 2},
        {{"fit", "--speed", "--balance", wave, "-o", out}, 2},
        {{"fit", "--speed", wave}, 2},
        {{"fit", "--speed", wave, steady, "-o", out}, 2},
        {{"fit", "--speed", "--margin", "0", wave, "-o", out}, 2},
        {{"fit", "--speed", "--margin", "101", wave, "-o", out}, 2},
        {{"fit", "--speed", "--margin", "nan", wave, "-o", out}, 2},
        {{"fit", "--balance", "--margin", "80", wave, "-o", out}, 2},
        {{"fit", "--speed", "--accept-best", wave, "-o", out}, 2},
        {{"bake", "--help"}, 0},
        {{"bake", showOf("ok.kshow.json", "wave.kmo.json"), "-o", out}, 0},
        {{"bake", showOf("gone.kshow.json", "missing.kmo.json"), "-o", out}, 1},
        {{"bake", showOf("broken.kshow.json", "broken.kmo.json"), "-o", out}, 1},
        {{"bake", write("bad.kshow.json", "{\"format\": \"kolvanto-show\", \"version\": 9}"), "-o",
          out},
         1},
        {{"bake", missing, "-o", out}, 1},
        {{"bake", showOf("ok.kshow.json", "wave.kmo.json"), "-o", noFolder}, 1},
        {{"bake", showOf("ok.kshow.json", "wave.kmo.json")}, 2},
        {{"bake", "-o", out}, 2},
        {{"bake", wave, wave, "-o", out}, 2},
    };
    // Every case runs in the same temporary folder, so runs that write out overwrite one another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ToolRun run = tool(c.arguments);
        ASSERT_TRUE(run.finished) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        // Complaints about the arguments go to standard error alone; success says nothing there.
        if (c.exitCode == 2) {
            EXPECT_TRUE(run.out.isEmpty() && !run.err.isEmpty());
        }
        if (c.exitCode == 0) {
            EXPECT_EQ(run.err, "");
        }
    }
}

// What fit writes passes the check, and a second fit finds nothing left to do.
TEST_F(MotionTool, FitWritesMotionsTheCheckPassesAndSaysWhatChanged)
{
    // Two presets that both fail check, so each fit has something to change.
    const QString bow = write("bow.kmo.json", readFile(":/motions/bow.kmo.json"));
    const QString walk = write("walk.kmo.json", readFile(":/motions/walk_forward.kmo.json"));
    const QString speedOut = dir.filePath("walk-fitted.kmo.json");
    const QString balanceOut = dir.filePath("bow-fixed.kmo.json");
    ASSERT_EQ(tool({"check", bow}).exitCode, 3);
    ASSERT_EQ(tool({"check", walk}).exitCode, 3);

    // fit --speed stretches the too-fast segments: the walk's 1000 ms grows, with at least one
    // segment stretched.
    const ToolRun speed = tool({"fit", "--speed", walk, "-o", speedOut, "--json"});
    ASSERT_EQ(speed.exitCode, 0) << speed.err.toStdString();
    const QJsonObject report = QJsonDocument::fromJson(speed.out).object();
    EXPECT_TRUE(report.value("changed").toBool());
    EXPECT_EQ(report.value("duration_before_ms").toInt(), 1000);
    EXPECT_GT(report.value("duration_after_ms").toInt(), 1000);
    EXPECT_GT(report.value("stretched_segments").toInt(), 0);
    const ToolRun balance = tool({"fit", "--balance", bow, "-o", balanceOut});
    ASSERT_EQ(balance.exitCode, 0) << balance.err.toStdString();
    // Without --json, fit reports in text that starts with "Balanced".
    EXPECT_TRUE(balance.out.startsWith("Balanced")) << balance.out.toStdString();

    // Both fitted motions pass check together, exiting 0.
    EXPECT_EQ(tool({"check", speedOut, balanceOut}).exitCode, 0);
    // Refitting an already fitted motion reports nothing to fit and writes the input back byte for
    // byte.
    const ToolRun again = tool({"fit", "--speed", speedOut, "-o", dir.filePath("again")});
    EXPECT_TRUE(again.out.startsWith("Nothing to fit")) << again.out.toStdString();
    EXPECT_EQ(readFile(dir.filePath("again")), readFile(speedOut));
}

// The show's motions are found beside the show file, not in the folder the tool runs in;
// what it writes is what the studio bakes, and its keyframes fall where the show says.
TEST_F(MotionTool, BakeWritesTheShowAsOneMotion)
{
    // moves and shows are siblings, so "../moves/step.kmo.json" resolves only from the show file's
    // folder, not from the tool's working folder.
    ASSERT_TRUE(QDir(dir.path()).mkpath("moves") && QDir(dir.path()).mkpath("shows"));
    MotionSequence step;
    // Upright at 0, leaning 10 degrees at 400, lasting 500 ms: each repeat ends with a 100 ms
    // hold.
    step.addKeyframe(0, JointAngleArray{}, "linear");
    step.addKeyframe(400, leanPose(10, 0), "linear");
    step.durationMs = 500;
    writeMotion("moves/step.kmo.json", step);
    Show show;
    show.name = "Step and wave";
    // The wave clip comes from a resource path and starts at 2000 ms with 300 ms before it, hence
    // the keyframe at 1700.
    show.clips = {{"../moves/step.kmo.json", 0, 2, false, 0},
                  {":/motions/wave.kmo.json", 2000, 1, true, 300}};
    // The song file is never written; only its path, relative to the show, is carried through.
    show.music = {"../songs/song.wav", 1500};
    const QString showPath =
        write("shows/dance.kshow.json", QJsonDocument(ShowFile::toJson(show)).toJson());

    // The show path is relative to the working folder; the baked motion goes to standard output.
    const ToolRun run = tool({"bake", "shows/dance.kshow.json", "-o", "-"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    MotionSequence baked;
    const MotionFileReader::Result read = MotionFileReader::parse(run.out, baked);
    ASSERT_TRUE(read.ok) << read.error;

    const auto model = RobotModel::loadShared(":/model/kolvanto.urdf", *JointCalibration::instance());
    ASSERT_TRUE(model);
    // The same bake in process, loading clips relative to the show file and mirroring with the
    // loaded model.
    ShowBaker::Result expected =
        ShowBaker::bake(show, ShowMotions::fileLoader(showPath), JointMirror(*model));
    ASSERT_TRUE(expected.ok) << expected.error;
    // The song goes with the motion, named from where it went: here, nowhere but a pipe.
    expected.motion.music = {dir.filePath("songs/song.wav").toStdString(), 1500};
    // Compares the whole motion, not just the keyframe times checked below.
    EXPECT_EQ(baked, expected.motion);
    // The step twice (0, 400; 500, 900), held until the blend at 1700, the wave's seven
    // keyframes from 2000 ms on.
    std::vector<int> times;
    for (const MotionSequence::Keyframe& keyframe : baked.keyframes)
        times.push_back(keyframe.timeMs);
    EXPECT_EQ(times,
              (std::vector<int>{0, 400, 500, 900, 1700, 2000, 2500, 2900, 3300, 3700, 4100, 4800}));
    EXPECT_EQ(baked.name, "Step and wave");

    // This show sits in shows/ and names "step.kmo.json" bare, which does not exist there. Clips
    // are numbered from 1 in the message.
    const ToolRun missing = tool({"bake", showOf("shows/gone.kshow.json", "step.kmo.json"), "-o",
                                  dir.filePath("out.kmo.json")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("clip 1 (\"step.kmo.json\"): cannot be opened"))
        << missing.err.toStdString();
    // A failed bake leaves no output file behind.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out.kmo.json")));
}

TEST_F(MotionTool, HelpListsTheSubcommandsAndTheExitCodes)
{
    // Top-level help lists every subcommand and what exit codes 1, 2 and 3 mean.
    const ToolRun run = tool({"--help"});
    ASSERT_EQ(run.exitCode, 0);
    for (const char* text : {"bake", "check", "export", "gait", "help SUBCOMMAND", "3 a finding",
                             "2 bad", "1 an input"})
        EXPECT_TRUE(run.out.contains(text)) << text << "\n" << run.out.toStdString();

    const ToolRun gait = tool({"help", "gait"});
    // "help gait" prints the gait subcommand's usage, starting with its usage line.
    EXPECT_TRUE(gait.out.startsWith("Usage: kolvanto_motion_tool gait [options]"))
        << gait.out.toStdString();
    for (const char* text : {"sidestep-left", "--step-cadence <ms>", "300 to 1500 ms (default 600)",
                             "natural-swing", "Exit codes"})
        EXPECT_TRUE(gait.out.contains(text)) << text << "\n" << gait.out.toStdString();

    // The alias shows the export subcommand's help under its own name.
    const ToolRun viaTool = tool({"export", "--help"});
    const ToolRun viaAlias = exportAlias({"--help"});
    EXPECT_EQ(viaAlias.exitCode, 0);
    // Only the first line, which names the program, may differ; everything from the first newline
    // on must match.
    EXPECT_EQ(viaAlias.out.mid(viaAlias.out.indexOf('\n')),
              viaTool.out.mid(viaTool.out.indexOf('\n')));
    EXPECT_TRUE(viaAlias.out.startsWith("Usage: kolvanto_motion_export [options]"));
}

// A click track the test writes: its clicks as beats (within 20 ms) and its tempo, as text and
// JSON; songs without a beat and files that are no song have their exit codes.
TEST_F(MotionTool, BeatsPrintsTheTempoAndTheBeatsOfASong)
{
    const int rate = 22050;
    // The expected tempo below, 120 bpm, matches the first argument. track.clickSeconds holds the
    // click times the beats are measured against.
    const auto track = kolvanto::test::clickTrack(120, 1.0, 10.0, rate);
    const QString clicks = write("clicks.wav", kolvanto::test::wavBytes(track.samples, rate, 1));
    // Five seconds of zero samples, which has no beat.
    const QString silence =
        write("silence.wav", kolvanto::test::wavBytes(std::vector<float>(rate * 5), rate, 1));

    const ToolRun json = tool({"beats", clicks, "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonObject found = QJsonDocument::fromJson(json.out).object();
    EXPECT_NEAR(found.value("bpm").toDouble(), 120, 1);
    const QJsonArray beats = found.value("beats").toArray();
    // One beat per click, each within 20 ms of its click.
    ASSERT_EQ(beats.size(), qsizetype(track.clickSeconds.size()));
    for (qsizetype i = 0; i < beats.size(); ++i)
        EXPECT_NEAR(beats[i].toDouble(), track.clickSeconds[std::size_t(i)], 0.020) << i;

    const ToolRun text = tool({"beats", clicks});
    ASSERT_EQ(text.exitCode, 0);
    // Text output is a "bpm" line, a "beats N" line, then one beat time per line.
    const QList<QByteArray> lines = text.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), beats.size() + 2);
    // Only the leading digit is checked, which fits a tempo of about 120.
    EXPECT_TRUE(lines[0].startsWith("bpm 1")) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "beats " + QByteArray::number(beats.size()));
    // Text times agree with the JSON ones to within 0.5 ms.
    EXPECT_NEAR(lines[2].toDouble(), beats[0].toDouble(), 0.0005);

    const ToolRun none = tool({"beats", silence, "--json"});
    // No beat is a finding (3): bpm is JSON null and standard error points to Tap Tempo.
    EXPECT_EQ(none.exitCode, 3);
    EXPECT_TRUE(QJsonDocument::fromJson(none.out).object().value("bpm").isNull());
    EXPECT_TRUE(none.err.contains("Tap Tempo")) << none.err.toStdString();

    // An .mp3 name over plain text, so the file is refused as no song (1) despite its extension.
    const QString notes = write("notes.mp3", "no sound here\n");
    const struct
    {
        QStringList arguments;
        int exitCode;
    } cases[] = {
        {{"beats", "--help"}, 0},       {{"help", "beats"}, 0},
        {{"beats", silence}, 3},        {{"beats", dir.filePath("none.wav")}, 1},
        {{"beats", notes}, 1},          {{"beats"}, 2},
        {{"beats", clicks, clicks}, 2}, {{"beats", "--loud", clicks}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ToolRun run = tool(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        // Input and argument failures print to standard error only.
        if (c.exitCode == 1 || c.exitCode == 2) {
            EXPECT_TRUE(run.out.isEmpty() && !run.err.isEmpty());
        }
    }
}

} // namespace

/*
 * Tests how MotionSequence saves itself to JSON motion files and loads them back, and how
 * MotionFileReader explains a file it cannot use. Each test writes text into a fresh temporary
 * folder, loads it into a sequence and checks the fields, comparing sequences with expectSameFile.
 * That helper compares the stored pwm rather than the angles, because loaded angles are recomputed
 * from pwm through the calibration. Failed saves are provoked in three ways: a directory at the
 * target, a forked child with a file-size limit, and unprivileged runs inside read-only folders.
 * Each of these checks that the old file is still there byte for byte.
 */
#include "ModelFiles.h"
#include "ShippedChannelTable.h"
#include "UnprivilegedRun.h"

#include "motion/MotionFileReader.h"
#include "motion/MotionSequence.h"
#include "robot/JointCalibration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <functional>

namespace {

// 100 MiB, that is 104,857,600 bytes, used both for a valid file padded with newlines and for an
// invalid one made only of braces.
constexpr qsizetype kHugeFileSize = 100 * 1024 * 1024;

class MotionFileTest : public ::testing::Test
{
protected:
    // The ASSERTs stop the test before its body when the shipped model cannot be initialised or
    // the temporary folder was not created; QTemporaryDir removes its folder when the fixture is
    // destroyed, so each test starts with an empty one.
    void SetUp() override
    {
        ASSERT_TRUE(initShippedModel());
        ASSERT_TRUE(dir.isValid());
    }

    // Only builds a path inside the temporary folder and creates nothing, so it suits targets that
    // must not exist yet and files read back after a save.
    std::string path(const char* name) const { return (dir.path() + "/" + name).toStdString(); }

    // Writes the bytes under the given name in the temporary folder and returns the path; loops
    // call it with one name for every case.
    std::string write(const char* name, const QByteArray& bytes) const
    {
        return writeTestFile(dir.path(), name, bytes);
    }

    QTemporaryDir dir;
};

// Packs awkward values into one sequence: non-ASCII text and quotes in the name, a newline in the
// description, nested generator parameters, an empty easing, a pose far past the joint limits, an
// unknown easing and a keyframe given directly as pwm.
MotionSequence sampleSequence()
{
    MotionSequence seq;
    seq.name = "Größe \"quoted\" 🤖";
    seq.description = "line one\nline two";
    seq.durationMs = 2400;
    seq.loop = true;
    seq.fps = 30;
    seq.generatorType = "parametric_biped";
    seq.generatorParameters = QJsonObject{{"mode", "forward"},
                                          {"double_support_ratio", 0.2},
                                          {"step_height_mm", 15},
                                          {"nested", QJsonObject{{"list", QJsonArray{1, "a"}}}}};
    JointAngleArray pose{};
    // Spreads the first pose across channels: channel 0 gets -0.3, channel 6 gets 0.0 and channel
    // 16 gets 0.5.
    for (int ch = 0; ch < kServoCount; ++ch)
        pose[ch] = 0.05 * ch - 0.3;
    seq.addKeyframe(0, pose, "");
    // The round trip below still passes with these values, because it compares the stored pwm and
    // checks that angles equal the calibration's conversion of that pwm.
    pose.fill(9.0); // beyond every limit
    seq.addKeyframe(1200, pose, "cubic_in");
    ServoPwmArray pwm{};
    for (int ch = 0; ch < kServoCount; ++ch)
        pwm[ch] = 100 + 7 * ch;
    seq.addKeyframe(2000, pwm, "weird easing");
    return seq;
}

// Angles are left out on purpose; after a load they follow from pwm, and
// RoundTripKeepsEveryFieldAndThePwm checks them separately.
void expectSameFile(const MotionSequence& a, const MotionSequence& b)
{
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.description, b.description);
    EXPECT_EQ(a.durationMs, b.durationMs);
    EXPECT_EQ(a.loop, b.loop);
    EXPECT_EQ(a.fps, b.fps);
    EXPECT_EQ(a.generatorType, b.generatorType);
    EXPECT_EQ(a.generatorParameters, b.generatorParameters);
    ASSERT_EQ(a.keyframes.size(), b.keyframes.size());
    for (std::size_t i = 0; i < a.keyframes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.keyframes[i].timeMs, b.keyframes[i].timeMs);
        EXPECT_EQ(a.keyframes[i].easing, b.keyframes[i].easing);
        EXPECT_EQ(a.keyframes[i].pwm, b.keyframes[i].pwm);
    }
}

// Wraps keyframe JSON into an object with nothing but a keyframes list, so every other field takes
// its default on load.
QByteArray keyframeFile(const QByteArray& keyframes)
{
    return "{\"keyframes\": [" + keyframes + "]}";
}

} // namespace

TEST_F(MotionFileTest, RoundTripKeepsEveryFieldAndThePwm)
{
    const MotionSequence original = sampleSequence();
    ASSERT_TRUE(original.saveToFile(path("a.kmo.json")));
    MotionSequence loaded;
    ASSERT_TRUE(loaded.loadFromFile(path("a.kmo.json")));
    expectSameFile(original, loaded);
    // For every loaded keyframe and every shipped channel, the angle must be exactly pwmToAngle of
    // the loaded pwm.
    for (const MotionSequence::Keyframe& key : loaded.keyframes)
        for (const ShippedChannel& row : kShippedChannels)
            EXPECT_DOUBLE_EQ(key.angles[row.channel],
                             JointCalibration::instance()->pwmToAngle(row.channel, key.pwm[row.channel]));

    // Saving the loaded copy again gives the same bytes.
    ASSERT_TRUE(loaded.saveToFile(path("b.kmo.json")));
    // Identical bytes from the second save show that loading neither shifts any pwm nor changes
    // the key order or formatting.
    EXPECT_EQ(readTestFile(path("a.kmo.json")), readTestFile(path("b.kmo.json")));
}

TEST_F(MotionFileTest, WrittenForm)
{
    ASSERT_TRUE(sampleSequence().saveToFile(path("a.kmo.json")));
    const QByteArray text = readTestFile(path("a.kmo.json"));
    EXPECT_TRUE(text.endsWith("}\n"));
    EXPECT_TRUE(text.startsWith("{\n    \"description\": "));
    EXPECT_TRUE(text.contains("\n    \"fps\": 30,\n"));
    // The generator parameters are written in sorted key order, so step_height_mm comes last with
    // no comma and double_support_ratio comes first with one; the integer 15 is written without a
    // decimal point.
    EXPECT_TRUE(text.contains("\"step_height_mm\": 15\n"));
    EXPECT_TRUE(text.contains("\"double_support_ratio\": 0.2,"));
    EXPECT_TRUE(text.contains("\"easing\": \"\","));
    EXPECT_TRUE(text.contains("\n    \"version\": \"1.0\"\n}"));
    const char* order[] = {"\"description\"", "\"duration_ms\"", "\"fps\"",  "\"generator\"",
                           "\"keyframes\"",   "\"loop\"",        "\"name\"", "\"version\""};
    // Starting at -1 means a key that is missing (indexOf gives -1) fails the check, and so does a
    // key written out of sorted order.
    qsizetype last = -1;
    for (const char* key : order) {
        const qsizetype at = text.indexOf(QByteArray("\n    ") + key);
        EXPECT_GT(at, last) << key;
        last = at;
    }
    const QJsonObject json = QJsonDocument::fromJson(text).object();
    const QJsonObject first = json["keyframes"][0].toObject();
    // A keyframe is written with exactly three keys, and its channels object carries 17 entries.
    EXPECT_EQ(first.keys().size(), 3);
    EXPECT_EQ(first["channels"].toObject().size(), 17);
}

// The loading rules: per-key defaults for anything missing or of another type.
TEST_F(MotionFileTest, LoadingRules)
{
    // Each case loads into a fresh sampleSequence, so a field the file leaves out must come back
    // as its default rather than keep the sample's value; the empty-object case proves this.
    struct Case
    {
        const char* label;
        QByteArray text;
        std::function<void(const MotionSequence&)> check;
    };
    const Case cases[] = {
        {"empty object", "{}",
         [](const MotionSequence& s) {
             EXPECT_EQ(s.name, "New Motion");
             EXPECT_EQ(s.description, "");
             EXPECT_EQ(s.durationMs, 1000);
             EXPECT_FALSE(s.loop);
             EXPECT_EQ(s.fps, 50);
             EXPECT_EQ(s.generatorType, "manual");
             EXPECT_TRUE(s.generatorParameters.isEmpty());
             EXPECT_TRUE(s.keyframes.empty());
         }},
        {"wrong types everywhere",
         R"({"name": 5, "description": [], "duration_ms": "9", "loop": 1, "fps": 2.5,
             "generator": "x"})",
         [](const MotionSequence& s) {
             EXPECT_EQ(s.name, "New Motion");
             EXPECT_EQ(s.durationMs, 1000);
             EXPECT_FALSE(s.loop);
             EXPECT_EQ(s.fps, 50);
             EXPECT_EQ(s.generatorType, "manual");
             EXPECT_TRUE(s.keyframes.empty());
         }},
        {"huge numbers", R"({"duration_ms": 1e300, "fps": -3e9, "keyframes": [
             {"time_ms": 1e300, "channels": {"0": 1e300, "1": -2147483648, "2": 2147483647}}]})",
         [](const MotionSequence& s) {
             // Numbers beyond int range fall back: a duration of 1e300 becomes 1000, an fps of
             // -3e9 becomes 50, a keyframe time of 1e300 becomes 0 and channel 0 becomes 160.
             EXPECT_EQ(s.durationMs, 1000);
             EXPECT_EQ(s.fps, 50);
             ASSERT_EQ(s.keyframes.size(), 1u);
             EXPECT_EQ(s.keyframes[0].timeMs, 0);
             EXPECT_EQ(s.keyframes[0].pwm[0], 160);
             // INT_MIN and INT_MAX fit in an int and are kept as stored; only their angles are
             // clamped, to the upper limit on channel 1 and to the lower limit on channel 2.
             EXPECT_EQ(s.keyframes[0].pwm[1], INT_MIN);
             EXPECT_EQ(s.keyframes[0].pwm[2], INT_MAX);
             EXPECT_DOUBLE_EQ(s.keyframes[0].angles[1], kShippedChannels[1].upper);
             EXPECT_DOUBLE_EQ(s.keyframes[0].angles[2], kShippedChannels[2].lower);
         }},
        {"generator block",
         R"({"generator": {"type": "gesture", "parameters": {"gesture": "bow"}}})",
         [](const MotionSequence& s) {
             EXPECT_EQ(s.generatorType, "gesture");
             EXPECT_EQ(s.generatorParameters, QJsonObject({{"gesture", "bow"}}));
         }},
        {"generator of other types", R"({"generator": {"type": 1, "parameters": [1]}})",
         [](const MotionSequence& s) {
             EXPECT_EQ(s.generatorType, "manual");
             EXPECT_TRUE(s.generatorParameters.isEmpty());
         }},
        {"channels missing, fractional, beyond the limit",
         keyframeFile(R"({"time_ms": 40, "easing": "linear",
                          "channels": {"0": 300, "1": 160.5, "2": "141", "7": 12}})"),
         [](const MotionSequence& s) {
             ASSERT_EQ(s.keyframes.size(), 1u);
             const MotionSequence::Keyframe& k = s.keyframes[0];
             EXPECT_EQ(k.timeMs, 40);
             EXPECT_EQ(k.easing, "linear");
             // A whole-number pwm past the limit, such as 300 on channel 0, is kept raw while its
             // angle clamps to the upper limit.
             EXPECT_EQ(k.pwm[0], 300);
             EXPECT_DOUBLE_EQ(k.angles[0], kShippedChannels[0].upper);
             EXPECT_EQ(k.pwm[7], 12);
             // The fractional 160.5 on channel 1 and the string "141" on channel 2 are treated
             // like the absent channels 5 and 16: each gets the channel's center pwm and an angle
             // of 0.0.
             for (int ch : {1, 2, 5, 16}) {
                 EXPECT_EQ(k.pwm[ch], kShippedChannels[ch].center) << ch;
                 EXPECT_EQ(k.angles[ch], 0.0) << ch;
             }
         }},
        {"empty keyframe and easing rules",
         keyframeFile(R"({}, {"time_ms": 10, "easing": ""}, {"time_ms": 20, "easing": 3})"),
         [](const MotionSequence& s) {
             ASSERT_EQ(s.keyframes.size(), 3u);
             EXPECT_EQ(s.keyframes[0].timeMs, 0);
             // A keyframe with no easing gets cubic_in_out, and so does a non-string easing such
             // as 3; an explicit empty string is kept as it is.
             EXPECT_EQ(s.keyframes[0].easing, "cubic_in_out");
             for (const ShippedChannel& row : kShippedChannels)
                 EXPECT_EQ(s.keyframes[0].pwm[row.channel], row.center);
             EXPECT_EQ(s.keyframes[1].easing, "");
             EXPECT_EQ(s.keyframes[2].easing, "cubic_in_out");
         }},
        {"out of order, duration kept",
         R"({"duration_ms": 100, "keyframes": [{"time_ms": 500}, {"time_ms": 0}, {"time_ms": 250}]})",
         [](const MotionSequence& s) {
             ASSERT_EQ(s.keyframes.size(), 3u);
             // Loading sorts keyframes by time but keeps the stored duration of 100, even though
             // the last keyframe sits at 500.
             EXPECT_EQ(s.keyframes[0].timeMs, 0);
             EXPECT_EQ(s.keyframes[1].timeMs, 250);
             EXPECT_EQ(s.keyframes[2].timeMs, 500);
             EXPECT_EQ(s.durationMs, 100);
         }},
        {"100 MB of padding", "{" + QByteArray(kHugeFileSize, '\n') + "\"name\": \"padded\"}",
         [](const MotionSequence& s) { EXPECT_EQ(s.name, "padded"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MotionSequence seq = sampleSequence();
        ASSERT_TRUE(seq.loadFromFile(write("m.kmo.json", c.text)));
        c.check(seq);
    }
}

// Whatever cannot be read as a JSON object leaves the sequence exactly as it was.
TEST_F(MotionFileTest, UnreadableFilesChangeNothing)
{
    // Fills 8192 bytes from their index alone, so the garbage is the same on every run.
    QByteArray garbage(8192, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>((i * 7919) ^ (i >> 3));
    // The sample's own JSON, used to build a truncated case that was valid up to where it stops.
    const QByteArray preset = QJsonDocument(sampleSequence().toJson()).toJson();
    // Structural faults such as a keyframes object instead of a list, a non-object keyframe or a
    // channels array make the whole load fail; wrong scalar types only fall back to defaults, as
    // LoadingRules shows.
    const std::pair<const char*, QByteArray> cases[] = {
        {"binary garbage", garbage},
        {"empty file", QByteArray()},
        {"not JSON", "name: walk"},
        {"top level array", "[{\"name\": \"x\"}]"},
        {"top level string", "\"x\""},
        {"truncated", preset.left(preset.size() / 2)},
        {"NaN", "{\"fps\": NaN}"},
        {"overflowing number", "{\"duration_ms\": 1e999}"},
        {"deeply nested", "{\"generator\": " + QByteArray(100000, '[')},
        {"keyframes not a list", R"({"name": "x", "keyframes": {"0": {"time_ms": 0}}})"},
        {"non-object keyframe", keyframeFile(R"({"time_ms": 0}, 7)")},
        {"channels not an object", keyframeFile(R"({"time_ms": 0, "channels": [160, 161]})")},
        {"100 MB of garbage", QByteArray(kHugeFileSize, '{')},
    };
    const MotionSequence original = sampleSequence();
    for (const auto& [label, text] : cases) {
        SCOPED_TRACE(label);
        // A fresh copy for each case keeps one case's partial load from carrying into the next.
        MotionSequence seq = original;
        EXPECT_FALSE(seq.loadFromFile(write("bad.kmo.json", text)));
        expectSameFile(original, seq);
    }
    MotionSequence seq = original;
    // A path that does not exist and a path to a directory both fail the same way.
    EXPECT_FALSE(seq.loadFromFile(path("missing.kmo.json")));
    EXPECT_FALSE(seq.loadFromFile(dir.path().toStdString()));
    expectSameFile(original, seq);
}

// A failed save must leave an existing file byte for byte as it was.
TEST_F(MotionFileTest, FailedSaveKeepsTheOldFile)
{
    const MotionSequence seq = sampleSequence();
    const QByteArray old = "{\"name\": \"precious\"}\n";

    const std::string target = write("target.kmo.json", old);
    // A directory at the target name: the save must fail and the directory must still be there.
    ASSERT_TRUE(QDir(dir.path()).mkdir("occupied.kmo.json"));
    EXPECT_FALSE(seq.saveToFile(path("occupied.kmo.json")));
    EXPECT_TRUE(QFileInfo(dir.path() + "/occupied.kmo.json").isDir());
    EXPECT_FALSE(seq.saveToFile(path("no/such/folder/x.kmo.json")));
    EXPECT_FALSE(seq.saveToFile(""));

    // A write that runs out of space half way: the file-size limit makes write() fail.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // Ignoring SIGXFSZ makes a write past RLIMIT_FSIZE return an error instead of killing the
        // child; 64 bytes is far smaller than the sample's JSON.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{64, 64};
        setrlimit(RLIMIT_FSIZE, &small);
        // Exit code 0 means the save reported failure, which is the expected result; _exit skips
        // exit handlers, so the child does not run test-framework teardown.
        _exit(seq.saveToFile(target) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "save reported success despite a failed write";
    EXPECT_EQ(readTestFile(target), old);
    // Only the target may remain, so any temporary file the save used must be removed when the
    // save fails.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"target.kmo.json"})
        << "no temporary file may be left behind";

    // The lambda returns an empty string when all is well and otherwise a description of what went
    // wrong; write permission on the folder is restored before the file is read back.
    const std::string failure = kolvanto::test::runUnprivileged([&](const QString& workDir) {
        const std::string lockedTarget = writeTestFile(workDir, "target.kmo.json", old);
        QFile::setPermissions(QString::fromStdString(lockedTarget), QFile::ReadOwner);
        QFile::setPermissions(workDir, QFile::ReadOwner | QFile::ExeOwner);
        const bool saved = seq.saveToFile(lockedTarget);
        QFile::setPermissions(workDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (saved)
            return std::string("the save into a read-only folder reported success");
        return readTestFile(lockedTarget) == old ? std::string() : "the old file changed";
    });
    EXPECT_EQ(failure, "");

    // After all the failures, an ordinary save to the same target still succeeds and reads back
    // equal.
    ASSERT_TRUE(seq.saveToFile(target));
    MotionSequence loaded;
    ASSERT_TRUE(loaded.loadFromFile(target));
    expectSameFile(seq, loaded);
}

TEST_F(MotionFileTest, CompiledInPresetsLoad)
{
    // Presets live under the Qt resource prefix :/motions; with none compiled in, the test is
    // skipped rather than passing empty.
    const QStringList presets = QDir(":/motions").entryList(QDir::Files);
    if (presets.isEmpty())
        GTEST_SKIP() << "no preset motions compiled in yet";
    for (const QString& name : presets) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(name.endsWith(".kmo.json"));
        MotionSequence seq;
        ASSERT_TRUE(seq.loadFromFile((":/motions/" + name).toStdString()));
        EXPECT_FALSE(seq.keyframes.empty());
        EXPECT_EQ(seq.fps, 50);
        for (const MotionSequence::Keyframe& key : seq.keyframes)
            EXPECT_EQ(key.easing, "cubic_in_out");
    }
}

// The atomic save needs a temporary file beside the target; a writable file in a folder
// that refuses one is written in place instead, while a read-only file still fails.
TEST_F(MotionFileTest, WritableFileInAReadOnlyFolderIsWrittenInPlace)
{
    const MotionSequence seq = sampleSequence();
    const std::string failure =
        kolvanto::test::runUnprivileged([&](const QString& locked) -> std::string {
            const QByteArray old = "{\"name\": \"old\"}\n";
            const std::string writable = writeTestFile(locked, "writable.kmo.json", old);
            const std::string readOnly = writeTestFile(locked, "readonly.kmo.json", old);
            QFile::setPermissions(QString::fromStdString(readOnly), QFile::ReadOwner);
            QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
            // The probe confirms that the folder really refuses new files; without that, the
            // outcomes below would prove nothing.
            QFile probe(locked + "/probe");
            const bool folderTakesFiles = probe.open(QIODevice::WriteOnly);
            const bool savedWritable = seq.saveToFile(writable);
            const bool savedReadOnly = seq.saveToFile(readOnly);
            // A target that does not exist yet needs a new file in the folder, so this save must
            // fail like the read-only one.
            const bool savedNew = seq.saveToFile((locked + "/new.kmo.json").toStdString());
            QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            MotionSequence loaded;
            if (folderTakesFiles)
                return "the folder still takes new files";
            if (!savedWritable)
                return "the writable file was not written in place";
            if (savedReadOnly || savedNew)
                return "a save that needs a new file in the folder reported success";
            if (readTestFile(readOnly) != old)
                return "the read-only file changed";
            // QDir::Hidden is included so that a leftover dot-named temporary file would also be
            // caught.
            if (QDir(locked).entryList(QDir::Files | QDir::Hidden) !=
                QStringList{"readonly.kmo.json", "writable.kmo.json"})
                return "files were left behind in the folder";
            if (!loaded.loadFromFile(writable) || loaded.toJson() != seq.toJson())
                return "the file written in place does not read back as saved";
            return {};
        });
    EXPECT_EQ(failure, "");
}

// A file that cannot be used says why: the parse error and where, or what is wrong.
TEST_F(MotionFileTest, ReaderSaysWhyAFileCannotBeLoaded)
{
    const std::pair<QByteArray, std::string> cases[] = {
        {"{\"name\": \"x\",\n  \"keyframes\": [", "not valid JSON: "},
        {"{\"name\": \"x\",\n  \"keyframes\": [", " at line 2, column 17"},
        {QByteArray("\x7f\x45\x4c\x46\x02\x01", 6), "not valid JSON: "},
        {"[1, 2]", "the top level is not a JSON object"},
        {R"({"keyframes": {"0": {}}})", "\"keyframes\" is not a list"},
        {keyframeFile(R"({}, 7)"), "keyframe 1 is not an object"},
        {keyframeFile(R"({"channels": 5})"), "keyframe 0: \"channels\" is not an object"},
    };
    for (const auto& [text, reason] : cases) {
        SCOPED_TRACE(text.toStdString());
        MotionSequence seq;
        const MotionFileReader::Result result =
            MotionFileReader::read(write("bad.kmo.json", text), seq);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find(reason), std::string::npos) << result.error;
    }
    MotionSequence seq;
    const MotionFileReader::Result missing = MotionFileReader::read(path("none.kmo.json"), seq);
    EXPECT_FALSE(missing.ok);
    // rfind at position 0 checks that the error message starts with this prefix.
    EXPECT_EQ(missing.error.rfind("cannot be opened: ", 0), 0u) << missing.error;
}

// Stored PWM values beyond what a channel can reach are counted (their angles are clamped);
// the values the studio itself writes at the joint limits are not.
TEST_F(MotionFileTest, ReaderCountsPwmValuesOutsideTheirChannel)
{
    const JointCalibration& limits = *JointCalibration::instance();
    // The pwm that the calibration gives for channel 0 at its upper limit must not be counted as
    // out of range.
    const int atUpper = limits.angleToPwm(0, kShippedChannels[0].upper, 0);
    const QByteArray text = keyframeFile(
        QStringLiteral(R"({"channels": {"0": %1, "5": 158}}, {"time_ms": 40, "channels":
                          {"0": 300, "9": -20, "16": 90}})")
            .arg(atUpper)
            .toUtf8());
    MotionSequence seq;
    const MotionFileReader::Result result = MotionFileReader::read(write("m.kmo.json", text), seq);
    ASSERT_TRUE(result.ok) << result.error;
    // Of the five stored values, only two are counted; the first in file order is channel 0's 300
    // in keyframe 1, whose angle is clamped to the upper limit.
    EXPECT_EQ(result.outOfRangeValues, 2);
    EXPECT_EQ(result.firstOutOfRange, "keyframe 1, channel 0: 300");
    EXPECT_DOUBLE_EQ(seq.keyframes[1].angles[0], kShippedChannels[0].upper);

    // Every compiled-in preset must load with no pwm outside its channel.
    for (const QString& name : QDir(":/motions").entryList(QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        MotionSequence preset;
        EXPECT_EQ(
            MotionFileReader::read((":/motions/" + name).toStdString(), preset).outOfRangeValues,
            0);
    }
}

/*
 * Runs the motion executable with --generate-presets in scratch folders and checks which folder
 * receives the preset files, how failed saves are reported, and that the written bytes equal both
 * the committed presets and the copies compiled into this test binary, under two locales. It then
 * parses the committed preset JSON against a table of expected names, generators, keyframe times
 * and centred end poses. PresetRun owns two temporary folders: root, where each test builds a
 * folder layout and starts the generator, and runtime, passed as the headless runtime folder.
 * SetUp must succeed before generate is used, and every test here needs the source directory
 * environment variable set.
 */
#include "ProcessRunner.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <array>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <vector>

namespace {

// The four files one generator run writes; tests sort a copy before comparing, because filesIn
// lists by name.
const QStringList kPresetFiles{"walk_forward.kmo.json", "walk_turn_left.kmo.json", "bow.kmo.json",
                               "wave.kmo.json"};

// Empty when the source directory variable is unset; PresetRun::SetUp stops its tests on that.
QString committedPresetDir()
{
    const char* source = std::getenv("KOLVANTO_SOURCE_DIR");
    return source ? QString::fromLocal8Bit(source) + "/app/motion/motions" : QString();
}

// Returns an empty array when the file cannot be opened, so a missing file reads the same as an
// empty one; the byte comparisons assert a non-empty committed copy for that reason.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

class PresetRun : public ::testing::Test
{
protected:
    // A failed ASSERT here ends the test before its body runs, so no generator starts without both
    // temporary folders.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(runtime.isValid());
        ASSERT_FALSE(committedPresetDir().isEmpty()) << "KOLVANTO_SOURCE_DIR is not set";
    }

    // mkpath also creates missing parents and succeeds on folders that already exist, so
    // "a/app/motion/motions" creates "a" as well.
    void makeDirs(const QStringList& dirs)
    {
        for (const QString& dir : dirs) {
            ASSERT_TRUE(QDir(root.path()).mkpath(dir)) << dir.toStdString();
        }
    }

    // cwd is relative to root; runProcess waits up to 30 s before giving up.
    ProcessResult generate(const QString& cwd)
    {
        return runProcess(KOLVANTO_MOTION_EXE, {"--generate-presets"}, root.filePath(cwd),
                          headlessEnvironment(runtime.path()));
    }

    // Lists regular files only, sorted by name; a folder that does not exist gives an empty list.
    QStringList filesIn(const QString& dir) const
    {
        return QDir(root.filePath(dir)).entryList(QDir::Files, QDir::Name);
    }

    QTemporaryDir root;
    QTemporaryDir runtime;
};

// One folder layout: what labels the trace, dirs are created under root, the generator starts in
// cwd, expectedDir must receive all presets and each of untouchedDirs must stay without files.
struct FolderCase
{
    const char* what;
    QStringList dirs;
    QString cwd;
    QString expectedDir;
    QStringList untouchedDirs;
};

TEST_F(PresetRun, WritesIntoTheFirstPresetFolderFoundAndNowhereElse)
{
    // Each case offers several candidate folders and names the one that must win: from "a",
    // "a/motions" beats both "a/app/motion/motions" and the root-level "motions"; from "c/build",
    // the sibling "c/motions" is expected.
    const std::vector<FolderCase> cases{
        {"motions beside",
         {"a/motions", "a/app/motion/motions", "motions"},
         "a",
         "a/motions",
         {"a/app/motion/motions", "motions"}},
        {"source tree layout",
         {"b/app/motion/motions", "motions"},
         "b",
         "b/app/motion/motions",
         {"motions"}},
        {"build folder next to motions", {"c/build", "c/motions"}, "c/build", "c/motions", {}},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        makeDirs(c.dirs);
        // The cwd may already be among dirs (as "c/build" is); mkpath accepts that.
        makeDirs({c.cwd});
        const ProcessResult result = generate(c.cwd);
        EXPECT_EQ(result.exitCode, 0);
        // A successful run must print nothing on either stream.
        EXPECT_EQ(result.err, QByteArray());
        EXPECT_EQ(result.out, QByteArray());
        QStringList expected = kPresetFiles;
        expected.sort();
        EXPECT_EQ(filesIn(c.expectedDir), expected);
        for (const QString& dir : c.untouchedDirs) {
            EXPECT_TRUE(filesIn(dir).isEmpty()) << dir.toStdString();
        }
        // Root is wiped and recreated between cases so one case's output cannot satisfy the next
        // one's checks.
        ASSERT_TRUE(QDir(root.path()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(root.path()));
    }
}

// A plain file named "motions" sits where the nearest candidate would be; the run must pass over
// it and fill d/app/motion/motions with all presets.
TEST_F(PresetRun, AFileNamedMotionsIsNotAFolder)
{
    makeDirs({"d/app/motion/motions"});
    QFile decoy(root.filePath("d/motions"));
    ASSERT_TRUE(decoy.open(QIODevice::WriteOnly));
    decoy.close();
    const ProcessResult result = generate("d");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(filesIn("d/app/motion/motions").size(), kPresetFiles.size());
}

TEST_F(PresetRun, FailedSavesAreNamedAndFailTheRun)
{
    makeDirs({"e"});
    const ProcessResult result = generate("e");
    EXPECT_FALSE(result.crashed);
    EXPECT_EQ(result.exitCode, 1);
    for (const QString& file : kPresetFiles) {
        EXPECT_TRUE(result.err.contains(("../motions/" + file).toUtf8())) << file.toStdString();
    }
    EXPECT_FALSE(QDir(root.filePath("motions")).exists());
}

// The committed presets are exactly what the generator writes today, also for a user
// whose locale writes decimal commas.
TEST_F(PresetRun, OutputMatchesTheCommittedPresetsByteForByte)
{
    // The second locale writes decimal commas, so formatting of numbers by the locale would show
    // up as a byte difference.
    for (const char* locale : {"C.UTF-8", "de_DE.UTF-8"}) {
        SCOPED_TRACE(locale);
        // newlocale only checks that the locale is installed; it is freed at once because only the
        // child uses it, through LC_ALL.
        const locale_t installed = newlocale(LC_ALL_MASK, locale, nullptr);
        ASSERT_TRUE(installed) << "locale missing: run scripts/install-deps.sh";
        freelocale(installed);
        // Each locale gets its own folder, such as "f/C.UTF-8/motions", and the generator starts
        // in its parent so that folder is the one beside it.
        const QString dir = QStringLiteral("f/%1/motions").arg(QLatin1String(locale));
        makeDirs({dir});
        QProcessEnvironment env = headlessEnvironment(runtime.path());
        env.insert("LC_ALL", locale);
        const ProcessResult result = runProcess(KOLVANTO_MOTION_EXE, {"--generate-presets"},
                                                root.filePath(dir + "/.."), env);
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
        for (const QString& file : kPresetFiles) {
            SCOPED_TRACE(file.toStdString());
            const QByteArray committed = readAll(committedPresetDir() + "/" + file);
            ASSERT_FALSE(committed.isEmpty());
            EXPECT_EQ(readAll(root.filePath(dir + "/" + file)), committed);
            // The ":/" path reads the Qt resource copy linked into this test binary.
            EXPECT_EQ(readAll(":/motions/" + file), committed) << "compiled-in copy is stale";
        }
    }
}

// Calibration centres of the shipped robot, channels 0..16.
const std::array<int, 17> kCentres{160, 161, 141, 168, 158, 158, 252, 159, 163,
                                   69,  163, 161, 129, 150, 165, 162, 90};

// One committed preset: the top-level fields its JSON must hold, its generator object and keyframe
// times; standsAtEnds means the first and last keyframes hold the calibration centre on every
// channel.
struct PresetCase
{
    QString file;
    QString name;
    QString description;
    int durationMs;
    bool loop;
    QJsonObject generator;
    std::vector<int> times;
    bool standsAtEnds;
};

// Times from 0 up to last inclusive in 40 ms steps: every40Ms(1000) gives 0, 40, ..., 1000, which
// is 26 values.
std::vector<int> every40Ms(int last)
{
    std::vector<int> times;
    for (int t = 0; t <= last; t += 40) {
        times.push_back(t);
    }
    return times;
}

// Only mode, stride, turn and arm swing differ between the walking presets; the whole object is
// compared, so an extra or missing key fails.
QJsonObject gaitGenerator(const char* mode, double stride, double turn, double swing)
{
    return {{"type", "parametric_biped"},
            {"parameters", QJsonObject{{"mode", mode},
                                       {"stride_length_mm", stride},
                                       {"step_height_mm", 15},
                                       {"sway_amplitude_mm", 14},
                                       {"turn_angle_deg", turn},
                                       {"step_duration_ms", 500},
                                       {"double_support_ratio", 0.2},
                                       {"torso_pitch_deg", 2},
                                       {"arm_swing_deg", swing},
                                       {"cycle_count", 1}}}};
}

QJsonObject gestureGenerator(const char* id)
{
    return {{"type", "gesture"}, {"parameters", QJsonObject{{"gesture", id}}}};
}

// Checks each committed file against the table, independent of the generator run.
TEST(PresetFiles, CommittedPresetsMatchTheBuiltInTable)
{
    const std::vector<PresetCase> cases{
        {"walk_forward.kmo.json", "Forward Walk",
         "Smooth continuous bipedal forward walking gait with lateral balance sway and arm swing",
         1000, true, gaitGenerator("forward", 30, 10, 15), every40Ms(1000), false},
        {"walk_turn_left.kmo.json", "Turn Left Gait",
         "Smooth turning gait with differential foot unweighting and anticipatory head pan", 1000,
         true, gaitGenerator("turn_left", 20, 15, 12), every40Ms(1000), false},
        {"bow.kmo.json",
         "Respectful Bow",
         "Torso pitches forward with slight knee flex, holds, and returns",
         3000,
         false,
         gestureGenerator("bow"),
         {0, 1000, 2000, 3000},
         true},
        {"wave.kmo.json",
         "Friendly Wave",
         "Right arm raises and waves hand back and forth smoothly",
         2800,
         false,
         gestureGenerator("wave"),
         {0, 500, 900, 1300, 1700, 2100, 2800},
         true},
    };
    for (const PresetCase& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        QJsonParseError error;
        const QJsonDocument doc =
            QJsonDocument::fromJson(readAll(committedPresetDir() + "/" + c.file), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError);
        const QJsonObject json = doc.object();
        EXPECT_EQ(json.value("version"), QJsonValue("1.0"));
        EXPECT_EQ(json.value("name"), QJsonValue(c.name));
        EXPECT_EQ(json.value("description"), QJsonValue(c.description));
        EXPECT_EQ(json.value("duration_ms"), QJsonValue(c.durationMs));
        EXPECT_EQ(json.value("loop"), QJsonValue(c.loop));
        EXPECT_EQ(json.value("fps"), QJsonValue(50));
        EXPECT_EQ(json.value("generator").toObject(), c.generator);
        const QJsonArray keyframes = json.value("keyframes").toArray();
        // Sizes must match before c.times is indexed with the keyframe index.
        ASSERT_EQ(keyframes.size(), static_cast<qsizetype>(c.times.size()));
        for (qsizetype i = 0; i < keyframes.size(); ++i) {
            const QJsonObject key = keyframes[i].toObject();
            EXPECT_EQ(key.value("time_ms"), QJsonValue(c.times[i]));
            EXPECT_EQ(key.value("easing"), QJsonValue("cubic_in_out"));
            const QJsonObject channels = key.value("channels").toObject();
            // Every keyframe holds all 17 channels, keyed "0" to "16".
            ASSERT_EQ(channels.size(), 17);
            // Only the first and last keyframe are compared with the centres, and only for presets
            // that set standsAtEnds; the looping walks are not checked there.
            const bool atEnd = i == 0 || i == keyframes.size() - 1;
            for (int ch = 0; ch < 17; ++ch) {
                const QJsonValue pwm = channels.value(QString::number(ch));
                // isDouble holds for any JSON number, so this checks that the channel value is
                // numeric.
                ASSERT_TRUE(pwm.isDouble());
                if (c.standsAtEnds && atEnd) {
                    EXPECT_EQ(pwm.toInt(), kCentres[ch]) << "channel " << ch;
                }
            }
        }
    }
}

// The wave's elbow target of 65 degrees lies beyond the joint's 55 degree
// limit: centre 163 plus 55 one-degree steps.
TEST(PresetFiles, WaveElbowIsHeldAtItsLimit)
{
    const QJsonObject json =
        QJsonDocument::fromJson(readAll(committedPresetDir() + "/wave.kmo.json")).object();
    // Keyframe 1 is the raised pose, asserted at 500 ms before its channel is read.
    const QJsonObject raised = json.value("keyframes").toArray()[1].toObject();
    ASSERT_EQ(raised.value("time_ms").toInt(), 500);
    // Channel 8 has centre 163 in kCentres, so the 55 degree limit gives 163 + 55 = 218.
    EXPECT_EQ(raised.value("channels").toObject().value("8").toInt(), 218);
}

} // namespace

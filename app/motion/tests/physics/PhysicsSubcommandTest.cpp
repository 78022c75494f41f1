// The motion tool's physics subcommand: its exit codes for motions that stay up, fall or
// cannot be read, and for bad arguments.
#include "PhysicsSubcommand.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The path is rooted at the source directory given at compile time.
QString builtIn(const char* name)
{
    return QStringLiteral(KOLVANTO_SOURCE_DIR "/app/motion/motions/") + name;
}

TEST(PhysicsSubcommandTest, ExitCodesSayWhatWasFound)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString broken = dir.filePath("broken.kmo.json");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Truncated JSON: the file exists but cannot be parsed as a motion.
    file.write("{\"keyframes\": [");
    file.close();
    struct Case
    {
        const char* what;
        QStringList arguments;
        int code;
    };
    // Expected codes: 0 for help or a motion that stays up, 3 when any motion falls, 1 for a
    // missing or unparsable file (even beside a fall), and 2 for bad or missing arguments. Wave
    // stays up and bow falls.
    const Case cases[] = {
        {"help", {"--help"}, 0},
        {"stays up", {builtIn("wave.kmo.json"), "--cycles", "1"}, 0},
        {"falls", {builtIn("bow.kmo.json")}, 3},
        {"falls beside one that stays up, as JSON",
         {"--json", builtIn("wave.kmo.json"), builtIn("bow.kmo.json")},
         3},
        {"missing file", {dir.filePath("none.kmo.json")}, 1},
        {"not a motion", {broken}, 1},
        {"unreadable beats a fall", {builtIn("bow.kmo.json"), broken}, 1},
        {"no file", {}, 2},
        {"zero cycles", {"--cycles", "0", builtIn("wave.kmo.json")}, 2},
        {"cycles not a number", {"--cycles", "many", builtIn("wave.kmo.json")}, 2},
        {"unknown option", {"--fast", builtIn("wave.kmo.json")}, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runPhysicsSubcommand(c.arguments), c.code) << c.what;
}

} // namespace

/*
 * Checks how a motion's music reference is saved, read back and moved with the motion file.
 * saveToFile and loadFromFile must round-trip it. MotionFileReader must still load a motion whose
 * reference is partly unusable, drop that part and explain it in its notes. MusicReference must
 * turn a stored path into a file path and rewrite it when the motion moves. Each test writes into
 * its own temporary directory, which SetUp requires to be valid after the shipped model loads.
 */
#include "ModelFiles.h"

#include "motion/MotionFileReader.h"
#include "motion/MotionSequence.h"
#include "motion/MusicReference.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace {

class MusicReferenceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(initShippedModel());
        ASSERT_TRUE(dir.isValid());
    }

    std::string path(const char* name) const { return (dir.path() + "/" + name).toStdString(); }

    QTemporaryDir dir;
};

MotionSequence motionWithMusic()
{
    MotionSequence motion = MotionSequence::createDefaultStandby();
    // Non-ASCII letters, a space and '#' in the path, plus a negative offset, must all survive
    // JSON unchanged.
    motion.music.path = "songs/Tänzchen #1.mp3";
    motion.music.offsetMs = -1250;
    return motion;
}

} // namespace

TEST_F(MusicReferenceTest, MotionWithMusicRoundTripsAndOneWithoutWritesNoKey)
{
    const MotionSequence original = motionWithMusic();
    ASSERT_TRUE(original.saveToFile(path("dance.kmo.json")));
    const QJsonObject written =
        QJsonDocument::fromJson(readTestFile(path("dance.kmo.json"))).object();
    EXPECT_EQ(written.value("music").toObject(),
              QJsonObject({{"path", "songs/Tänzchen #1.mp3"}, {"offsetMs", -1250}}));
    MotionSequence loaded;
    ASSERT_TRUE(loaded.loadFromFile(path("dance.kmo.json")));
    EXPECT_EQ(loaded, original);

    MotionSequence other = loaded;
    other.music.offsetMs = 0;
    // Equality covers the music offset, so changing only that makes the motions differ.
    EXPECT_NE(other, original);

    const MotionSequence silent = MotionSequence::createDefaultStandby();
    // A motion without music writes no "music" key, and loading that file into loaded clears the
    // song it held.
    EXPECT_FALSE(silent.toJson().contains("music"));
    ASSERT_TRUE(silent.saveToFile(path("silent.kmo.json")));
    ASSERT_TRUE(loaded.loadFromFile(path("silent.kmo.json")));
    EXPECT_TRUE(loaded.music.isEmpty());
}

// Whatever the music reference holds, the motion loads; an unusable part is dropped and the
// reader's notes say so.
TEST_F(MusicReferenceTest, UnusableReferencesAreDroppedWithANote)
{
    struct Case
    {
        const char* music;
        std::string path;
        int offsetMs;
        const char* note; // empty: none
    };
    // Offsets are rounded to whole milliseconds (12.6 gives 13); -3600000 is kept, 3600001 is
    // dropped. A path that is missing or not text drops the whole reference, offset included. A
    // reference that is not an object is dropped with a note, while null means no music and gives
    // no note.
    const Case cases[] = {
        {R"({"path": "a.ogg", "offsetMs": 1500})", "a.ogg", 1500, ""},
        {R"({"path": "a.ogg"})", "a.ogg", 0, ""},
        {R"({"path": "a.ogg", "offsetMs": 12.6})", "a.ogg", 13, ""},
        {R"({"path": "a.ogg", "offsetMs": -3600000})", "a.ogg", -3600000, ""},
        {R"({"path": "a.ogg", "offsetMs": 3600001})", "a.ogg", 0, "offset 3600001 is not"},
        {R"({"path": "a.ogg", "offsetMs": -1e300})", "a.ogg", 0, "offset -1e+300"},
        {R"({"path": "a.ogg", "offsetMs": "120"})", "a.ogg", 0, "offset \"120\" is not a number"},
        {R"({"path": "a.ogg", "offsetMs": null})", "a.ogg", 0, "offset null"},
        {R"({"path": 5, "offsetMs": 10})", "", 0, "music path 5 is not text"},
        {R"({"path": ["a.ogg"]})", "", 0, "music path a list"},
        {R"({"offsetMs": 10})", "", 0, "has no path"},
        {R"("a.ogg")", "", 0, "reference \"a.ogg\" is not an object"},
        {"null", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.music);
        // One empty keyframe object is enough for the motion to load, so each case differs only in
        // its music value.
        const QByteArray text =
            QByteArray(R"({"name": "Dance", "keyframes": [{}], "music": )") + c.music + "}";
        MotionSequence motion;
        const MotionFileReader::Result read =
            MotionFileReader::read(writeTestFile(dir.path(), "m.kmo.json", text), motion);
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_EQ(motion.name, "Dance");
        EXPECT_EQ(motion.keyframes.size(), 1u);
        EXPECT_EQ(motion.music.path, c.path);
        EXPECT_EQ(motion.music.offsetMs, c.offsetMs);
        const std::string notes = MotionFileReader::notes(read);
        if (*c.note == '\0')
            EXPECT_EQ(notes, "");
        else
            EXPECT_NE(notes.find(c.note), std::string::npos) << notes;
    }
}

// Numbers that JSON text cannot hold reach the reader through documents built in memory (a
// recovery entry); the motion keeps its song and loses only the offset.
TEST_F(MusicReferenceTest, NonFiniteOffsetsAreDropped)
{
    for (double offset :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(offset);
        QJsonObject json = motionWithMusic().toJson();
        json["music"] = QJsonObject{{"path", "song.wav"}, {"offsetMs", offset}};
        MotionSequence motion;
        // readValue takes the QJsonObject directly, so NaN and infinity reach the reader without
        // passing through JSON text.
        const MotionFileReader::Result read = MotionFileReader::readValue(json, motion);
        ASSERT_TRUE(read.ok);
        EXPECT_EQ(motion.music.path, "song.wav");
        EXPECT_EQ(motion.music.offsetMs, 0);
        EXPECT_NE(MotionFileReader::notes(read).find("set to 0"), std::string::npos);
    }
}

// Notes of both kinds read as one parenthesis after the status text.
TEST_F(MusicReferenceTest, NotesJoinTheClampedValuesAndTheMusic)
{
    MotionFileReader::Result read;
    read.outOfRangeValues = 2;
    read.firstOutOfRange = "keyframe 1, channel 0: 300";
    read.musicNote = "the music path 5 is not text and was dropped";
    // The clamp count with its first example and the music note are joined by "; " inside one
    // parenthesis after a leading space; an empty part is left out, and an empty Result gives "".
    EXPECT_EQ(MotionFileReader::notes(read),
              " (2 stored PWM values outside their channel's range were clamped; first at "
              "keyframe 1, channel 0: 300; the music path 5 is not text and was dropped)");
    read.outOfRangeValues = 0;
    EXPECT_EQ(MotionFileReader::notes(read), " (the music path 5 is not text and was dropped)");
    EXPECT_EQ(MotionFileReader::notes(MotionFileReader::Result{}), "");
}

// The song stays where it is when the motion is saved elsewhere: its path from the new
// folder leads to the same file.
TEST_F(MusicReferenceTest, PathsResolveAndRebase)
{
    struct Case
    {
        const char* stored;
        const char* oldMotion;
        const char* newMotion;
        const char* resolved; // from the old motion
        const char* rebased;
    };
    // resolvedPath joins a relative path to the motion's folder and folds . and .., leaving
    // absolute paths as they are; rebased rewrites the path relative to the new motion's folder.
    // With an empty old motion, /srv/song.mp3 still resolves and becomes ../srv/song.mp3 from /w.
    // With an empty new motion, the rebased path is the absolute /w/song.mp3.
    const Case cases[] = {
        {"song.mp3", "/w/dance.kmo.json", "/w/copy.kmo.json", "/w/song.mp3", "song.mp3"},
        {"song.mp3", "/w/dance.kmo.json", "/w/sub/dance.kmo.json", "/w/song.mp3", "../song.mp3"},
        {"music/song.mp3", "/w/a/dance.kmo.json", "/w/b/dance.kmo.json", "/w/a/music/song.mp3",
         "../a/music/song.mp3"},
        {"../music/./song.mp3", "/w/a/dance.kmo.json", "/w/dance.kmo.json", "/w/music/song.mp3",
         "music/song.mp3"},
        {"/srv/song.mp3", "/w/dance.kmo.json", "/srv/x/dance.kmo.json", "/srv/song.mp3",
         "../song.mp3"},
        {"/srv/song.mp3", "", "/w/dance.kmo.json", "/srv/song.mp3", "../srv/song.mp3"},
        {"song.mp3", "/w/dance.kmo.json", "", "/w/song.mp3", "/w/song.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " from " + c.oldMotion + " to " + c.newMotion);
        const MusicReference stored{c.stored, 480};
        EXPECT_EQ(stored.resolvedPath(c.oldMotion), c.resolved);
        const MusicReference rebased = stored.rebased(c.oldMotion, c.newMotion);
        EXPECT_EQ(rebased.path, c.rebased);
        EXPECT_EQ(rebased.offsetMs, 480);
        // Whatever the move, the rebased path must lead from the new motion to the same file.
        EXPECT_EQ(rebased.resolvedPath(c.newMotion), c.resolved);
    }
    EXPECT_TRUE(MusicReference{}.rebased("/w/a.kmo.json", "/x/a.kmo.json").isEmpty());
    // forFile stores the song relative to the motion's folder and keeps the offset given.
    EXPECT_EQ(MusicReference::forFile("/w/songs/a.wav", "/w/dance.kmo.json", 7),
              (MusicReference{"songs/a.wav", 7}));
}

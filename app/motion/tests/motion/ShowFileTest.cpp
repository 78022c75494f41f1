// The show file: what is written is read back equal, and files a show cannot come from are
// refused with a note that says why, leaving the show that was open as it was.

#include "FileBytes.h"
#include "ModelFiles.h"

#include "motion/ShowFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Three clips cover the zero start, a nested path, and a clip at each cap (kMaxStartMs,
// kMaxRepeat, kMaxBlendMs), so a round trip shows the caps are inclusive. The name's accent and
// punctuation and the negative music offset must also survive. The refusal test uses this show as
// a baseline that a failed parse must leave untouched.
Show sampleShow()
{
    Show show;
    show.name = "Fête: wave & bow";
    show.clips = {{"wave.kmo.json", 0, 1, false, 0},
                  {"moves/bow.kmo.json", 2500, 3, true, 250},
                  {":/motions/walk_forward.kmo.json", ShowFile::kMaxStartMs, ShowFile::kMaxRepeat,
                   false, ShowFile::kMaxBlendMs}};
    show.music = {"songs/Tanz der Roboter.flac", -1200};
    return show;
}

// Wraps the given clips in an otherwise valid show document, so each case varies only the part
// under test. Passing another version tests the version check.
QByteArray showText(const QJsonValue& clips, const QJsonValue& version = ShowFile::kVersion)
{
    return QJsonDocument(QJsonObject{{"format", "kolvanto-show"},
                                     {"version", version},
                                     {"name", "Dance"},
                                     {"clips", clips}})
        .toJson();
}

// A minimal valid clip with one key set to a test value. QJsonObject::insert replaces an existing
// key, so "start_ms" or "repeat" is overridden rather than duplicated.
QByteArray oneClip(const char* key, const QJsonValue& value)
{
    QJsonObject clip{{"motion", "wave.kmo.json"}, {"start_ms", 0}, {"repeat", 1}};
    clip.insert(QLatin1String(key), value);
    return showText(QJsonArray{clip});
}

TEST(ShowFileTest, WhatIsWrittenIsReadBackEqual)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dance.kshow.json"));
    const Show written = sampleShow();
    // Whatever the locale writes for decimals, the file's numbers are JSON numbers.
    const DecimalCommaLocale comma;
    QString error;
    ASSERT_TRUE(ShowFile::write(path, written, &error)) << error.toStdString();

    Show read;
    const ShowFile::Result result = ShowFile::read(path, read);
    ASSERT_TRUE(result.ok) << result.error;
    // Equality covers every clip field and the music reference, not only the clip count.
    EXPECT_EQ(read, written);
    // Written again, the bytes are the same: nothing is lost or reordered on the way.
    const QString again = dir.filePath(QStringLiteral("again.kshow.json"));
    ASSERT_TRUE(ShowFile::write(again, read, &error));
    // The second file is written from what was read, so matching bytes show that read followed by
    // write is stable.
    EXPECT_EQ(kolvanto::test::readBytes(again), kolvanto::test::readBytes(path));
}

TEST(ShowFileTest, MissingOptionalFieldsTakeTheirDefaults)
{
    Show show;
    const ShowFile::Result result =
        ShowFile::parse(showText(QJsonArray{QJsonObject{{"motion", "wave.kmo.json"}}}), show);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(show.clips.size(), 1u);
    // These defaults (start 0, repeat 1, false, blend 0) equal the first sample clip, so omitting
    // them and writing them out explicitly load the same way.
    EXPECT_EQ(show.clips[0], (ShowClip{"wave.kmo.json", 0, 1, false, 0}));
}

TEST(ShowFileTest, FilesThatHoldNoUsableShowAreRefusedWithTheReason)
{
    QJsonArray tooMany;
    // The loop runs with i up to and including kMaxClips, giving kMaxClips + 1 clips, one more
    // than allowed. The matching case expects the message to say "more than 1000".
    for (int i = 0; i <= ShowFile::kMaxClips; ++i)
        tooMany.append(QJsonObject{{"motion", "wave.kmo.json"}});
    // Each case pairs its input with a piece of text that the error message must contain. A number
    // given as text, such as "1", counts as no version, and 1e15 is expected back printed in full
    // as an integer.
    const struct
    {
        const char* what;
        QByteArray text;
        const char* reason;
    } cases[] = {
        {"not JSON", "{\"format\": \"kolvanto-show\", ", "not valid JSON"},
        {"empty file", "", "not valid JSON"},
        {"a list at the top", "[]", "not a JSON object"},
        {"a motion file",
         QJsonDocument(QJsonObject{{"version", "1.0"}, {"keyframes", QJsonArray()}}).toJson(),
         "not a show file"},
        {"a later version", showText(QJsonArray(), 2), "version 2"},
        {"a version as text", showText(QJsonArray(), "1"), "version (none)"},
        {"clips not a list", showText(QJsonObject()), "\"clips\" is not a list"},
        {"a clip that is no object", showText(QJsonArray{7}), "clip 1: is not an object"},
        {"a clip without motion", showText(QJsonArray{QJsonObject{{"start_ms", 0}}}),
         "names no motion"},
        {"negative start", oneClip("start_ms", -1), "\"start_ms\" is -1"},
        {"absurd start", oneClip("start_ms", 1e15), "\"start_ms\" is 1000000000000000"},
        {"start past the cap", oneClip("start_ms", ShowFile::kMaxStartMs + 1), "start_ms"},
        {"fractional start", oneClip("start_ms", 10.5), "\"start_ms\" is 10.5"},
        {"start as text", oneClip("start_ms", "100"), "\"start_ms\" is not a number"},
        {"repeat 0", oneClip("repeat", 0), "\"repeat\" is 0"},
        {"huge repeat", oneClip("repeat", 1e9), "\"repeat\" is 1000000000"},
        {"negative blend", oneClip("blend_ms", -20), "\"blend_ms\" is -20"},
        {"too many clips", showText(tooMany), "more than 1000"},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh full show, so a parse that wrote any field before failing
        // would be caught.
        Show show = sampleShow();
        const ShowFile::Result result = ShowFile::parse(c.text, show);
        EXPECT_FALSE(result.ok) << c.what;
        // The reason is matched as a substring, so the full message can carry more, such as the
        // clip number.
        EXPECT_NE(result.error.find(c.reason), std::string::npos) << c.what << ": " << result.error;
        EXPECT_EQ(show, sampleShow()) << c.what;
    }
}

TEST(ShowFileTest, AnAbsurdMusicOffsetIsDroppedWithANoteAndTheShowStillLoads)
{
    // A valid empty show, reparsed so that an optional music entry can be added beside the
    // required fields.
    QJsonObject json = QJsonDocument::fromJson(showText(QJsonArray())).object();
    json.insert("music", QJsonObject{{"path", "song.wav"}, {"offsetMs", 1e12}});
    Show show;
    const ShowFile::Result result = ShowFile::parse(QJsonDocument(json).toJson(), show);
    ASSERT_TRUE(result.ok) << result.error;
    // The out-of-range offset becomes 0 while the path is kept, and the parse still succeeds. The
    // drop is reported in the note, not in the error.
    EXPECT_EQ(show.music, (MusicReference{"song.wav", 0}));
    EXPECT_NE(result.note.find("music offset"), std::string::npos) << result.note;
}

TEST(ShowFileTest, AMissingFileSaysItCannotBeOpened)
{
    QTemporaryDir dir;
    Show show;
    // The directory is fresh and nothing writes this name, so the file cannot exist.
    const ShowFile::Result result =
        ShowFile::read(dir.filePath(QStringLiteral("gone.kshow.json")), show);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("cannot be opened"), std::string::npos) << result.error;
}

} // namespace

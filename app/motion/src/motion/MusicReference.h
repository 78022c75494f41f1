#pragma once

#include <QJsonObject>
#include <QJsonValue>

#include <string>

// The song a motion plays to, as the motion file keeps it ("music": {"path", "offsetMs"}).
// Readers that do not know the key ignore it, so older studios still load such a file.
struct MusicReference
{
    // Relative to the motion file's folder, '/'-separated; absolute while the motion has no
    // file yet. Empty: the motion has no music.
    std::string path;
    // The motion time at which the song's start plays; a negative offset skips the song's
    // first milliseconds.
    int offsetMs = 0;

    // Offsets beyond this in either direction are taken for a damaged file.
    static constexpr int kMaxOffsetMs = 60 * 60 * 1000;

    bool isEmpty() const { return path.empty(); }
    bool operator==(const MusicReference& other) const;
    bool operator!=(const MusicReference& other) const { return !(*this == other); }

    QJsonObject toJson() const;

    // The value of a motion file's "music" key (undefined or null: no music). A path that is
    // not text drops the music, an offset that is not a number within an hour becomes 0;
    // note then says what was dropped ("the music offset nan is not ... and was set to 0").
    static MusicReference fromJson(const QJsonValue& value, std::string* note = nullptr);

    // The music file for the motion stored at motionFilePath (empty: a motion without a
    // file, whose music path is absolute).
    std::string resolvedPath(const std::string& motionFilePath) const;
    // The same song for the motion once it is stored at newMotionFilePath (Save As).
    MusicReference rebased(const std::string& oldMotionFilePath,
                           const std::string& newMotionFilePath) const;
    // A reference to musicFilePath from the motion stored at motionFilePath.
    static MusicReference forFile(const std::string& musicFilePath,
                                  const std::string& motionFilePath, int offsetMs = 0);
};

#pragma once

#include "audio/AudioClip.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QIODevice;

// Decodes a song (WAV, FLAC, OGG, MP3: what libsndfile reads) to a mono clip, or says in a
// sentence a user can act on why it cannot.
class AudioFileDecoder
{
public:
    // Longer songs are taken for a mistake: their samples alone would fill memory.
    static constexpr double kMaxDurationSeconds = 30 * 60;

    struct Result
    {
        AudioClip clip;
        // Empty when the clip was decoded.
        QString error;

        bool ok() const { return error.isEmpty(); }
    };

    static Result decodeFile(const QString& path, double maxDurationSeconds = kMaxDurationSeconds);
    // The same for a file's bytes already in memory; name stands for the file in messages.
    static Result decodeBytes(const QByteArray& bytes, const QString& name,
                              double maxDurationSeconds = kMaxDurationSeconds);
    // "*.wav *.flac *.ogg *.mp3", for a file dialog's filter.
    static QString fileNamePatterns();

private:
    static Result decodeDevice(QIODevice& device, const QString& name, double maxDurationSeconds);
};

#pragma once

#include <QByteArray>

#include <string>

class MotionSequence;
class QJsonValue;

// Reads a motion file and, when it cannot be used, says why in words a user can act on.
class MotionFileReader
{
public:
    struct Result
    {
        bool ok = false;
        // Why the file was not loaded: the parse error and its position, or what is missing.
        std::string error;
        // Stored PWM values outside what their channel can reach; their angles are clamped.
        int outOfRangeValues = 0;
        // The first of them, as "keyframe 2, channel 5: 300".
        std::string firstOutOfRange;
        // What of the music reference was dropped (MusicReference::fromJson), or empty.
        std::string musicNote;
    };

    // The sequence changes only when the file can be used.
    static Result read(const std::string& path, MotionSequence& sequence);
    // The same for a file's text that the caller has read itself.
    static Result parse(const QByteArray& text, MotionSequence& sequence);
    // The same checks for a motion that arrives inside another document (a recovery file).
    static Result readValue(const QJsonValue& motion, MotionSequence& sequence);
    // " (3 stored PWM values outside … were clamped; first at …; the music offset … was set
    // to 0)", or empty when the motion loaded as stored.
    static std::string notes(const Result& result);
};

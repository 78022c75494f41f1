/*
 * Finds a song's tempo and beats. The song is decoded with AudioFileDecoder, the clip goes through
 * BeatAnalysis::analyse, and the result is printed either as a JSON object or as plain lines. When
 * no steady beat is found, the JSON output is still printed, and the failure is then written to
 * stderr with exit code kExitFinding. Decoding failures exit with kExitFailed before any output.
 */
#include "BeatsSubcommand.h"

#include "ToolSupport.h"

#include "audio/AudioFileDecoder.h"
#include "audio/BeatAnalysis.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <iostream>

using namespace MotionTool;

namespace {

const char* kDescription =
    "Finds the tempo and the beats of a song (WAV, FLAC, OGG or MP3) as the studio's beat\n"
    "grid does, and prints the tempo in beats per minute and each beat's time in seconds.\n"
    "Exit codes: 0 beats found, 3 no steady beat in the song (too few beats to tell the\n"
    "tempo), 1 a song that cannot be read, 2 bad arguments.";

// To decimals places: dividing (not multiplying by 0.001) keeps the JSON text short.
double rounded(double value, int decimals)
{
    // For example, rounded(1.23456, 3): scale is 1000, round(1234.56) is 1235, and 1235 / 1000
    // gives 1.235.
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// Beat times are rounded to milliseconds and the tempo to two decimals. bpm is JSON null when
// nothing was detected, and only then is a failure field added.
QJsonObject beatsJson(const QString& song, const BeatAnalysis& analysis)
{
    QJsonArray beats;
    for (double seconds : analysis.beatSeconds)
        beats.append(rounded(seconds, 3));
    QJsonObject json{
        {"file", song},
        {"bpm", analysis.detected ? QJsonValue(rounded(analysis.bpm, 2)) : QJsonValue()},
        {"beats", beats}};
    if (!analysis.detected)
        json.insert("failure", analysis.failure);
    return json;
}

// Plain output is "bpm" with two decimals, then "beats" with the count, then one time per line to
// three decimals.
void printBeats(const BeatAnalysis& analysis)
{
    std::cout << "bpm " << QString::number(analysis.bpm, 'f', 2).toStdString() << '\n'
              << "beats " << analysis.beatSeconds.size() << '\n';
    for (double seconds : analysis.beatSeconds)
        std::cout << QString::number(seconds, 'f', 3).toStdString() << '\n';
}

} // namespace

int runBeatsSubcommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    describe(parser, kDescription);
    const QCommandLineOption json(
        "json", "Print a JSON object: file, bpm (null when no steady beat was found) and "
                "beats, the beat times in seconds.");
    parser.addOption(json);
    parser.addPositionalArgument("SONG", "The song: WAV, FLAC, OGG or MP3.");
    // A returned value means parsing already ended the run, for help or bad arguments, with that
    // exit code.
    if (const std::optional<int> finished = parseOrFinish(parser, arguments))
        return *finished;
    if (parser.positionalArguments().size() != 1)
        return usageError(QStringLiteral("expected one song"));

    const QString song = parser.positionalArguments().constFirst();
    const AudioFileDecoder::Result decoded = AudioFileDecoder::decodeFile(song);
    if (!decoded.ok())
        return fail(kExitFailed, decoded.error);
    const BeatAnalysis analysis = BeatAnalysis::analyse(decoded.clip);
    if (parser.isSet(json))
        std::cout << QJsonDocument(beatsJson(song, analysis)).toJson().toStdString();
    else if (analysis.detected)
        printBeats(analysis);
    // stdout is flushed before fail writes to stderr, so the results appear before the failure
    // message.
    std::cout << std::flush;
    if (!analysis.detected)
        return fail(kExitFinding, analysis.failure);
    return kExitOk;
}

/*
 * Checks AudioFileDecoder against clips built by the shared test helpers. A click track written as
 * WAV, FLAC, OGG and MP3 must decode at the same rate and length. Every kind of file that holds no
 * usable song must fail with an empty clip and an error naming the cause: missing, folder, pipe,
 * empty, text, cut-short header, no samples, too long and unreadable. Each test writes its files
 * into its own temporary directory.
 */
#include "AudioSignals.h"
#include "UnprivilegedRun.h"

#include "audio/AudioFileDecoder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <functional>

using kolvanto::test::clickTrack;
using kolvanto::test::wavBytes;
using kolvanto::test::writeSoundFile;

namespace {

constexpr int kRate = 44100;

class AudioDecoderTest : public ::testing::Test
{
protected:
    // Every path helper below points into this directory, so a failed creation stops the test
    // before anything is written.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString& name) const { return dir.filePath(name); }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
    // returning void.
    QString write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path(name);
    }

    QTemporaryDir dir;
};

} // namespace

// The test's own WAV (stereo, 16 bit) comes back sample for sample; FLAC and OGG written
// from the same clip by libsndfile decode to the same length.
TEST_F(AudioDecoderTest, ClickTrackDecodesFromEveryFormat)
{
    const auto track = clickTrack(120, 0.5, 4.0, kRate);
    const AudioFileDecoder::Result wav =
        AudioFileDecoder::decodeFile(write("clicks.wav", wavBytes(track.samples, kRate, 2)));
    ASSERT_TRUE(wav.ok()) << wav.error.toStdString();
    EXPECT_EQ(wav.clip.sampleRate(), kRate);
    // The count must match exactly, so decoding adds and drops no frames.
    ASSERT_EQ(wav.clip.sampleCount(), std::int64_t(track.samples.size()));
    EXPECT_DOUBLE_EQ(wav.clip.durationSeconds(), 4.0);
    for (std::size_t i = 0; i < track.samples.size(); ++i)
        // Written as round(x × 32767), read back as n / 32768.
        ASSERT_NEAR(wav.clip.samples()[i], track.samples[i], 2.0 / 32768) << i;

    // FLAC at 16 bits is lossless and Vorbis is lossy, so for these formats only the rate and
    // length are compared, not the samples.
    const struct
    {
        const char* name;
        int format;
    } others[] = {
        {"clicks.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"clicks.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    };
    for (const auto& other : others) {
        SCOPED_TRACE(other.name);
        ASSERT_TRUE(writeSoundFile(path(other.name), track.samples, kRate, other.format));
        const AudioFileDecoder::Result decoded = AudioFileDecoder::decodeFile(path(other.name));
        ASSERT_TRUE(decoded.ok()) << decoded.error.toStdString();
        EXPECT_EQ(decoded.clip.sampleRate(), kRate);
        EXPECT_EQ(decoded.clip.sampleCount(), std::int64_t(track.samples.size()));
    }

    const AudioFileDecoder::Result fromBytes =
        AudioFileDecoder::decodeBytes(wavBytes(track.samples, kRate, 1), "clicks.wav");
    ASSERT_TRUE(fromBytes.ok());
    // The stereo file above and this mono one must decode to identical samples, so the clip does
    // not depend on the channel count written.
    EXPECT_EQ(fromBytes.clip.samples(), wav.clip.samples());
}

// MP3 as Debian's libsndfile reads and writes it; the encoder may pad the end.
TEST_F(AudioDecoderTest, Mp3Decodes)
{
    const auto track = clickTrack(120, 0.5, 4.0, kRate);
    ASSERT_TRUE(writeSoundFile(path("clicks.mp3"), track.samples, kRate,
                               SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III));
    const AudioFileDecoder::Result mp3 = AudioFileDecoder::decodeFile(path("clicks.mp3"));
    ASSERT_TRUE(mp3.ok()) << mp3.error.toStdString();
    EXPECT_EQ(mp3.clip.sampleRate(), kRate);
    // 0.06 s at 44100 Hz allows about 2646 samples of padding at the end.
    EXPECT_NEAR(mp3.clip.durationSeconds(), 4.0, 0.06);
}

// Each file that holds no usable song says so in its own words.
TEST_F(AudioDecoderTest, FilesThatAreNoSongSayWhy)
{
    const auto track = clickTrack(120, 0.1, 1.0, 8000);
    const QByteArray wav = wavBytes(track.samples, 8000, 1);
    // 31 minutes of silence at 4 kHz: a real file past the limit.
    const std::vector<float> silence(std::size_t(31 * 60 * 4000), 0.0f);
    struct Case
    {
        const char* label;
        std::function<QString()> make;
        const char* error;
    };
    const Case cases[] = {
        {"missing", [&] { return path("none.mp3"); }, "does not exist"},
        {"folder", [&] { return dir.path(); }, "is not a regular file"},
        {"pipe",
         [&] {
             ::mkfifo(path("pipe.wav").toLocal8Bit().constData(), 0600);
             return path("pipe.wav");
         },
         "is not a regular file"},
        {"0 bytes", [&] { return write("empty.wav", {}); }, "is empty (0 bytes)"},
        {"text", [&] { return write("notes.mp3", "just some text, no sound\n"); },
         "is not a sound file the studio can read"},
        {"header cut short", [&] { return write("cut.wav", wav.left(30)); },
         "is not a sound file the studio can read"},
        {"no samples", [&] { return write("hollow.wav", wavBytes({}, 8000, 1)); },
         "holds no sound"},
        {"over 30 minutes", [&] { return write("long.wav", wavBytes(silence, 4000, 1)); },
         "is longer than 30 minutes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each file is made only when its case runs, so earlier cases do not see later files.
        const AudioFileDecoder::Result result = AudioFileDecoder::decodeFile(c.make());
        EXPECT_FALSE(result.ok());
        EXPECT_TRUE(result.clip.isEmpty());
        EXPECT_TRUE(result.error.contains(QString::fromUtf8(c.error)))
            << result.error.toStdString();
    }
    const AudioFileDecoder::Result limited =
        AudioFileDecoder::decodeBytes(wavBytes(silence, 4000, 1), "long.wav", 60);
    // Passing 60 yields "longer than 1 minutes", so the limit is given in seconds and reported in
    // whole minutes.
    EXPECT_TRUE(limited.error.contains("longer than 1 minutes")) << limited.error.toStdString();
}

TEST_F(AudioDecoderTest, UnreadableFileSaysWhy)
{
    const QByteArray wav = wavBytes(clickTrack(120, 0.1, 1.0, 8000).samples, 8000, 1);
    // The lambda returns an empty string on success and a description of what went wrong
    // otherwise, which is then checked against "".
    const std::string failure = kolvanto::test::runUnprivileged([&](const QString& workDir) {
        const QString locked = workDir + "/locked.wav";
        QFile file(locked);
        if (!file.open(QIODevice::WriteOnly) || file.write(wav) != wav.size())
            return std::string("could not write the file");
        file.close();
        // Clearing every permission bit leaves a present, regular, non-empty file that cannot be
        // opened, so the decoder reaches the read failure rather than an earlier check.
        QFile::setPermissions(locked, QFileDevice::Permissions());
        const AudioFileDecoder::Result result = AudioFileDecoder::decodeFile(locked);
        return result.error.contains("cannot be read: ")
                   ? std::string()
                   : "unexpected: " + result.error.toStdString();
    });
    EXPECT_EQ(failure, "");
}

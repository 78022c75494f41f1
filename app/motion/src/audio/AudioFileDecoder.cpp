/*
 * Decodes a song through libsndfile's virtual I/O, so a file on disk and bytes in a QBuffer both
 * reach decodeDevice as a QIODevice. decodeFile and decodeBytes only check the source and open a
 * device; decodeDevice hands it to libsndfile through the callbacks below, rejects unusable
 * headers and overlong songs, then reads blocks of frames and averages each frame into one mono
 * sample. Every failure returns an empty clip with a sentence naming the file; success returns the
 * clip with an empty error.
 */
#include "audio/AudioFileDecoder.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Rates beyond any recording format; a header claiming more is damaged.
constexpr int kMaxSampleRate = 384000;
// The read buffer holds this many frames times the channel count, e.g. 8192 floats for stereo.
constexpr sf_count_t kFramesPerRead = 4096;

// libsndfile reads through the device, so files and bytes in memory share one decoder.
sf_count_t deviceLength(void* device)
{
    return static_cast<QIODevice*>(device)->size();
}

sf_count_t deviceSeek(sf_count_t offset, int whence, void* user)
{
    auto* device = static_cast<QIODevice*>(user);
    // SEEK_SET counts from 0, SEEK_CUR from the current position and SEEK_END from the size; the
    // new position is returned, or -1 when the device refuses the seek.
    const qint64 base = whence == SEEK_CUR   ? device->pos()
                        : whence == SEEK_END ? device->size()
                                             : 0;
    if (!device->seek(base + offset))
        return -1;
    return device->pos();
}

sf_count_t deviceRead(void* data, sf_count_t count, void* device)
{
    // QIODevice::read returns -1 on error; clamping it to 0 lets libsndfile treat the error as the
    // end of the data.
    return std::max<qint64>(0,
                            static_cast<QIODevice*>(device)->read(static_cast<char*>(data), count));
}

sf_count_t deviceWrite(const void*, sf_count_t, void*)
{
    // Nothing is ever written, because the device is only opened with SFM_READ.
    return 0;
}

sf_count_t deviceTell(void* device)
{
    return static_cast<QIODevice*>(device)->pos();
}

struct SndFileCloser
{
    void operator()(SNDFILE* file) const { sf_close(file); }
};

QString quoted(const QString& name)
{
    return QStringLiteral("“%1”").arg(name);
}

QString tooLong(const QString& name, double maxSeconds)
{
    return QStringLiteral("%1 is longer than %2 minutes; songs that long are not loaded.")
        .arg(quoted(name))
        .arg(maxSeconds / 60, 0, 'f', 0);
}

AudioFileDecoder::Result failure(const QString& error)
{
    return {{}, error};
}

// Averages the channels of each frame; a float file's non-finite samples become silence.
void appendMono(const std::vector<float>& frames, sf_count_t count, int channels,
                std::vector<float>& mono)
{
    // Each frame's channels are summed, then multiplied by this factor; for stereo samples 0.5 and
    // 0.3 the result is 0.8 × 0.5 = 0.4.
    const float scale = 1.0f / static_cast<float>(channels);
    for (sf_count_t frame = 0; frame < count; ++frame) {
        const float* first = frames.data() + frame * channels;
        float sum = 0.0f;
        for (int channel = 0; channel < channels; ++channel)
            sum += first[channel];
        const float sample = sum * scale;
        mono.push_back(std::isfinite(sample) ? sample : 0.0f);
    }
}

} // namespace

AudioFileDecoder::Result AudioFileDecoder::decodeFile(const QString& path,
                                                      double maxDurationSeconds)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!info.exists())
        return failure(QStringLiteral("The music file %1 does not exist.").arg(quoted(path)));
    // A pipe or device would block the read or never end.
    if (!info.isFile())
        return failure(QStringLiteral("%1 is not a regular file.").arg(quoted(path)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(
            QStringLiteral("%1 cannot be read: %2.").arg(quoted(path), file.errorString()));
    return decodeDevice(file, name, maxDurationSeconds);
}

AudioFileDecoder::Result AudioFileDecoder::decodeBytes(const QByteArray& bytes, const QString& name,
                                                       double maxDurationSeconds)
{
    // QBuffer takes a non-const QByteArray pointer, so it is given a local array rather than the
    // caller's const one.
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return decodeDevice(buffer, name, maxDurationSeconds);
}

QString AudioFileDecoder::fileNamePatterns()
{
    return QStringLiteral("*.wav *.flac *.ogg *.mp3");
}

AudioFileDecoder::Result AudioFileDecoder::decodeDevice(QIODevice& device, const QString& name,
                                                        double maxDurationSeconds)
{
    // An empty device is turned away before libsndfile sees it, so the message says the file is
    // empty instead of giving a format error.
    if (device.size() == 0)
        return failure(QStringLiteral("%1 is empty (0 bytes).").arg(quoted(name)));
    SF_VIRTUAL_IO io{deviceLength, deviceSeek, deviceRead, deviceWrite, deviceTell};
    SF_INFO format{};
    const std::unique_ptr<SNDFILE, SndFileCloser> file(
        sf_open_virtual(&io, SFM_READ, &format, &device));
    // A rate of zero or beyond kMaxSampleRate would break the duration arithmetic below, so such
    // headers count as unreadable.
    if (!file || format.channels <= 0 || format.samplerate <= 0 ||
        format.samplerate > kMaxSampleRate) {
        return failure(QStringLiteral("%1 is not a sound file the studio can read (WAV, FLAC, "
                                      "OGG or MP3): %2")
                           .arg(quoted(name), QString::fromUtf8(sf_strerror(file.get()))));
    }
    // For example, 1800 seconds at 44100 Hz allows 79,380,000 frames.
    const double maxFrames = maxDurationSeconds * format.samplerate;
    if (format.frames > maxFrames)
        return failure(tooLong(name, maxDurationSeconds));

    std::vector<float> mono;
    // A negative frame count from the header reserves nothing instead of wrapping to a huge size.
    mono.reserve(static_cast<std::size_t>(std::max<sf_count_t>(0, format.frames)));
    std::vector<float> frames(static_cast<std::size_t>(kFramesPerRead * format.channels));
    // The header's frame count is not trusted: the data may end early or run on.
    for (;;) {
        const sf_count_t read = sf_readf_float(file.get(), frames.data(), kFramesPerRead);
        if (read <= 0)
            break;
        appendMono(frames, read, format.channels, mono);
        // Checked after every block, so data that runs on past a short header stops within one
        // block of the limit.
        if (double(mono.size()) > maxFrames)
            return failure(tooLong(name, maxDurationSeconds));
    }
    if (mono.empty())
        return failure(QStringLiteral("%1 holds no sound.").arg(quoted(name)));
    // The empty error makes Result::ok() true.
    return {AudioClip(std::move(mono), format.samplerate), {}};
}

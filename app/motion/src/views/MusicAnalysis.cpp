/*
 * Decodes a song on one background thread into its duration, waveform peaks and beats, and caches
 * each result by the file's absolute path, size and modification time. request() answers from the
 * cache at once, starts the worker, or stores the file as the waiting request. The worker posts
 * its result to the GUI thread, where finish() caches it, emits it and then passes any waiting
 * file back through request().
 */
#include "views/MusicAnalysis.h"

#include "robot/ThreadHandOff.h"

#include "audio/AudioFileDecoder.h"

#include <QDateTime>
#include <QFileInfo>

#include <cmath>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int kWorkerNice = 10;

std::shared_ptr<const MusicAnalysis::Result> analyseFile(const QString& filePath)
{
    auto result = std::make_shared<MusicAnalysis::Result>();
    result->filePath = filePath;
    const AudioFileDecoder::Result decoded = AudioFileDecoder::decodeFile(filePath);
    // A failed decode is still returned, cached and emitted, with only its path and error filled.
    if (!decoded.ok()) {
        result->error = decoded.error;
        return result;
    }
    result->durationMs = qint64(std::llround(decoded.clip.durationSeconds() * 1000.0));
    result->peaks = std::make_shared<const WaveformPeaks>(decoded.clip);
    result->beats = BeatAnalysis::analyse(decoded.clip);
    return result;
}

} // namespace

MusicAnalysis::MusicAnalysis(QObject* parent) : QObject(parent) {}

MusicAnalysis::~MusicAnalysis()
{
    if (m_worker.joinable())
        m_worker.join();
}

QString MusicAnalysis::cacheKey(const QString& filePath)
{
    const QFileInfo file(filePath);
    // A file rewritten with a new size or modification time gets a new key, so it is decoded
    // again.
    return QStringLiteral("%1|%2|%3")
        .arg(file.absoluteFilePath())
        .arg(file.size())
        .arg(file.lastModified().toMSecsSinceEpoch());
}

void MusicAnalysis::request(const QString& filePath)
{
    const auto cached = m_cache.find(cacheKey(filePath));
    if (cached != m_cache.end()) {
        emit analysed(cached->second);
        return;
    }
    if (m_running) {
        m_waiting = filePath;
        return;
    }
    start(filePath);
}

void MusicAnalysis::start(const QString& filePath)
{
    // A new run starts only after finish(), and posting is the previous worker's last step, so
    // this join waits only for that thread to end.
    if (m_worker.joinable())
        m_worker.join();
    m_running = true;
    const QString key = cacheKey(filePath);
    // The worker reaches this object only through a queued call, which the destructor's
    // join keeps valid.
    m_worker = std::thread([this, filePath, key] {
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kWorkerNice);
        std::shared_ptr<const Result> result = analyseFile(filePath);
        ThreadHandOff::post(this, [this, key, result] { finish(key, result); });
    });
}

void MusicAnalysis::finish(const QString& key, std::shared_ptr<const Result> result)
{
    m_running = false;
    m_cache[key] = result;
    emit analysed(result);
    if (!m_waiting)
        return;
    const QString next = *m_waiting;
    m_waiting.reset();
    request(next);
}

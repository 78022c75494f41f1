#pragma once

#include "audio/BeatAnalysis.h"
#include "audio/WaveformPeaks.h"

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <thread>

// A song's waveform peaks and beats, computed once per file on a worker thread below the
// window's priority and kept for the session (a file changed on disk is read again).
// One song at a time: a request made meanwhile waits for the running one, and only the
// latest waiting request is kept.
class MusicAnalysis : public QObject
{
    Q_OBJECT

public:
    struct Result
    {
        QString filePath;
        // Why the song cannot be read; empty when it was.
        QString error;
        std::shared_ptr<const WaveformPeaks> peaks;
        BeatAnalysis beats;
        qint64 durationMs = 0;
    };

    explicit MusicAnalysis(QObject* parent = nullptr);
    ~MusicAnalysis() override;

    // analysed() follows: at once for a song already read, else when the worker is done.
    void request(const QString& filePath);
    bool isBusy() const { return m_running; }

signals:
    void analysed(std::shared_ptr<const MusicAnalysis::Result> result);

private:
    static QString cacheKey(const QString& filePath);
    void start(const QString& filePath);
    void finish(const QString& key, std::shared_ptr<const Result> result);

    std::thread m_worker;
    bool m_running = false;
    std::optional<QString> m_waiting;
    std::map<QString, std::shared_ptr<const Result>> m_cache;
};

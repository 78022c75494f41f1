#pragma once

#include "motion/MotionSequence.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class MotionDocument;
class QLockFile;
class QWidget;

// Keeps unsaved work safe from a crash: while the motion has unsaved changes it is written,
// with the file it belongs to, to a recovery file in the application's data folder at a
// fixed interval. A save, a discard or a clean exit removes the file, so one that is found
// at start was left by a run that did not end cleanly. Each running studio holds a slot of
// its own (a lock file), so two windows never overwrite each other's recovery file.
class MotionAutosave : public QObject
{
    Q_OBJECT

public:
    struct Recovered
    {
        MotionSequence motion;
        QString filePath;
    };

    static constexpr int kDefaultIntervalMs = 30000;
    // The interval the studio's settings give ("autosaveIntervalSeconds"), else 30 s.
    static int configuredIntervalMs();
    // Where recovery files live: the application's data folder.
    static QString recoveryFolder();

    MotionAutosave(MotionDocument* document, int intervalMs, QObject* parent = nullptr);
    ~MotionAutosave() override;

    // Empty when no slot could be locked: then nothing is autosaved.
    const QString& recoveryFilePath() const { return m_path; }
    // The work a run that did not end cleanly left in this slot.
    std::optional<Recovered> leftBehind() const;
    // There is nothing to recover any more.
    void discard();
    // Asks whether to restore work left behind: true for Restore, false for Discard.
    static bool askToRestore(QWidget* parent, const Recovered& recovered);

signals:
    void writeFailed(const QString& path);

private:
    void lockSlot();
    void onModifiedChanged(bool modified);
    void write();

    MotionDocument* m_document;
    QTimer m_timer;
    std::unique_ptr<QLockFile> m_lock;
    QString m_path;
    bool m_pending = false;
};

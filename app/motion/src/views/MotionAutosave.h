#pragma once

#include "motion/RecoveryStore.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class MotionDocument;
class QWidget;

// Keeps unsaved work safe from a crash: while the motion has unsaved changes it is written,
// with the file it belongs to, to a recovery file in the application's data folder at a
// fixed interval. A save, a discard or a clean exit removes the file, so one that is found
// at start was left by a run that did not end cleanly. Each running studio holds a slot of
// its own (a lock file), so two windows never overwrite each other's recovery file, and a
// start offers the work of every slot whose studio is gone.
class MotionAutosave : public QObject
{
    Q_OBJECT

public:
    using Recovered = RecoveryStore::Entry;

    static constexpr int kDefaultIntervalMs = 30000;
    // The interval the studio's settings give ("autosaveIntervalSeconds"), else 30 s.
    static int configuredIntervalMs();
    // Where recovery files live: the application's data folder.
    static QString recoveryFolder();

    MotionAutosave(MotionDocument* document, int intervalMs, QObject* parent = nullptr);
    ~MotionAutosave() override;

    // Empty when no slot could be locked: then nothing is autosaved.
    const QString& recoveryFilePath() const { return m_store.path(); }
    // Names unreadable recovery files (kept aside), then offers each piece of work left
    // behind until the user restores one; restore takes it into the window. Every offer
    // answered is gone from disk once the restored work has a recovery copy of its own.
    void offerRecovery(QWidget* parent, const std::function<void(const Recovered&)>& restore);
    // There is nothing to recover any more.
    void discard();
    // Asks whether to restore work left behind: true for Restore, false for Discard.
    static bool askToRestore(QWidget* parent, const Recovered& recovered);

signals:
    // Why the last autosave did not happen; sent once per change of cause.
    void writeFailed(const QString& reason);

private:
    void onModifiedChanged(bool modified);
    void write();
    void report(const QString& problem);

    MotionDocument* m_document;
    RecoveryStore m_store;
    QTimer m_timer;
    QString m_problem;
    bool m_pending = false;
};

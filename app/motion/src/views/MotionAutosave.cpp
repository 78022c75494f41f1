/*
 * Writes the document's unsaved motion to a locked recovery slot while it is modified, and offers
 * the work left in slots whose studio is gone. The constructor locks a slot and ties the
 * document's modified flag and undo index to m_pending and a repeating timer, so each tick writes
 * only after an edit. Losing the modified state stops the timer and removes the recovery file.
 * Failures reach the window through writeFailed, once for each new cause, with m_problem holding
 * the last one.
 */
#include "views/MotionAutosave.h"

#include "KolvantoVersion.h"
#include "views/MotionDocument.h"
#include "views/PlainMessageBox.h"

#include <QSettings>
#include <QStandardPaths>
#include <QUndoStack>

#include <algorithm>

namespace {

// Long names stay readable in a message box.
QString elided(const std::string& text)
{
    constexpr int kMax = 80;
    // The bytes are cut before decoding, so a huge name is never decoded whole; a 100-character
    // ASCII name shows its first 80 characters and an ellipsis.
    const QString full = QString::fromStdString(text.substr(0, 4 * kMax));
    return full.size() > kMax ? full.left(kMax) + QStringLiteral("…") : full;
}

} // namespace

int MotionAutosave::configuredIntervalMs()
{
    const QSettings settings(QString::fromLatin1(kolvanto::version::kOrganizationName),
                             QString::fromLatin1(kolvanto::version::kApplicationName));
    bool ok = false;
    const int seconds = settings.value(QStringLiteral("autosaveIntervalSeconds")).toInt(&ok);
    // A missing, non-numeric, zero or negative value falls back to the default, and large values
    // are capped at an hour: 7200 gives 3600000 ms.
    return ok && seconds > 0 ? std::min(seconds, 3600) * 1000 : kDefaultIntervalMs;
}

QString MotionAutosave::recoveryFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/recovery");
}

MotionAutosave::MotionAutosave(MotionDocument* document, int intervalMs, QObject* parent)
    : QObject(parent), m_document(document), m_store(recoveryFolder())
{
    QString problem;
    // Without a slot, m_store.path() stays empty, so write never runs, but the timer and
    // connections are still set up.
    if (!m_store.lockSlot(&problem)) {
        // Sent once the window has connected to it.
        QTimer::singleShot(0, this, [this, problem] {
            report(QStringLiteral("%1; unsaved work is not kept").arg(problem));
        });
    }
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &MotionAutosave::write);
    connect(document, &MotionDocument::modifiedChanged, this, &MotionAutosave::onModifiedChanged);
    // Any undo, redo or new step makes a write due, even while the modified flag itself stays
    // true.
    connect(document->history(), &QUndoStack::indexChanged, this, [this] { m_pending = true; });
    // modifiedChanged will not fire for a document that is already modified, so the timer is
    // started here.
    if (document->isModified())
        onModifiedChanged(true);
}

MotionAutosave::~MotionAutosave() = default;

void MotionAutosave::offerRecovery(QWidget* parent,
                                   const std::function<void(const Recovered&)>& restore)
{
    RecoveryStore::LeftBehind found = m_store.leftBehind();
    for (const RecoveryStore::Unreadable& file : found.unreadable) {
        PlainMessageBox::warning(
            parent, QStringLiteral("Recovery File Unreadable"),
            QStringLiteral("A recovery file left by an earlier session cannot be read (%1).\n"
                           "It was kept as '%2' and is not offered.")
                .arg(QString::fromStdString(file.why), file.keptAs));
    }
    for (RecoveryStore::Orphan& orphan : found.orphans) {
        // A declined offer is deleted at once, and the loop moves on to the next one.
        if (!askToRestore(parent, orphan.entry)) {
            RecoveryStore::drop(orphan);
            continue;
        }
        restore(orphan.entry);
        // The work is only given up on disk once this studio holds a copy of its own.
        m_pending = true;
        write();
        // The orphan is removed only when it is another slot's file and no failure is on record,
        // so the work is never left without a copy on disk.
        if (orphan.path != m_store.path() && m_problem.isEmpty())
            RecoveryStore::drop(orphan);
        // Only one piece of work is restored per start; any later orphans stay on disk and are not
        // asked about.
        return;
    }
}

void MotionAutosave::discard()
{
    m_timer.stop();
    // Clearing m_pending keeps a tick that is already queued from writing the file back.
    m_pending = false;
    m_store.remove();
}

void MotionAutosave::onModifiedChanged(bool modified)
{
    if (!modified) {
        discard();
        return;
    }
    m_pending = true;
    if (!m_timer.isActive())
        m_timer.start();
}

void MotionAutosave::write()
{
    // Nothing is written when there was no edit since the last write, when the document is clean
    // again, or when no slot is held.
    if (!m_pending || !m_document->isModified() || m_store.path().isEmpty())
        return;
    QString problem;
    if (!m_store.write(m_document->motion(), m_document->filePath(), &problem)) {
        report(problem);
        return;
    }
    m_pending = false;
    // Clearing the cause lets the same failure be reported again if it comes back after a success.
    m_problem.clear();
}

void MotionAutosave::report(const QString& problem)
{
    if (problem == m_problem)
        return;
    m_problem = problem;
    emit writeFailed(problem);
}

bool MotionAutosave::askToRestore(QWidget* parent, const Recovered& recovered)
{
    const QString name = elided(recovered.motion.name);
    const QString what = recovered.filePath.isEmpty()
                             ? QStringLiteral("'%1'").arg(name)
                             : QStringLiteral("'%1' (file: %2)").arg(name, recovered.filePath);
    return PlainMessageBox::restoreDiscard(
               parent, QStringLiteral("Recover Unsaved Work"),
               QStringLiteral("The studio did not close properly last time and kept unsaved "
                              "changes to the motion %1.\nRestore them?")
                   .arg(what)) == QMessageBox::Yes;
}

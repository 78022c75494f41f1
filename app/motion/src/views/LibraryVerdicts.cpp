/*
 * Tracks, for each library motion file, whether it passes the speed check and what physics verdict
 * it last got, keyed by the SHA-256 of its bytes. track and the file watcher call check, which
 * reads and hashes the file on a single low-priority worker through hashFile and posts the result
 * back to this object's thread. A hash with no feasibility verdict yet goes on to checkBytes,
 * which parses and checks the bytes on the same pool. m_hashOfPath maps each path to its current
 * hash and m_byHash holds verdicts by hash, so identical files share one verdict and bytes
 * restored by an edit get their old verdict back.
 */
#include "views/LibraryVerdicts.h"

#include "robot/ThreadHandOff.h"

#include "motion/MotionFeasibility.h"
#include "motion/MotionFileReader.h"
#include "motion/MotionSequence.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

LibraryVerdicts::LibraryVerdicts(QObject* parent) : QObject(parent)
{
    // One file at a time, below the window's priority: the list keeps answering.
    m_pool.setMaxThreadCount(1);
    m_pool.setThreadPriority(QThread::LowPriority);
    // A file written whole is replaced, which leaves the watch on the old one: watch anew.
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this](const QString& path) {
        // watch skips any path the watcher still lists, so the stale entry is removed first;
        // without that, a replaced file would get no new watch.
        m_watcher.removePath(path);
        watch(path);
        check(path);
    });
}

LibraryVerdicts::~LibraryVerdicts()
{
    // clear drops tasks that have not started yet, and waitForDone blocks until the running one
    // ends, so no worker is still at work while the members it reaches through this are destroyed.
    m_pool.clear();
    m_pool.waitForDone();
}

void LibraryVerdicts::setRobotModel(std::shared_ptr<const RobotModel> model)
{
    m_model = std::move(model);
    // Every verdict, physics ones included, was reached with the old model, so all are dropped and
    // each known path is hashed and checked again.
    m_byHash.clear();
    for (auto it = m_hashOfPath.cbegin(); it != m_hashOfPath.cend(); ++it)
        check(it.key());
}

void LibraryVerdicts::track(const QStringList& paths)
{
    // Called on every filter change: files already known cost a lookup, nothing more.
    for (const QString& path : paths) {
        if (m_hashOfPath.contains(path))
            continue;
        // An empty hash marks a path as known but not yet hashed; verdicts reads nothing for it
        // until check's result arrives.
        m_hashOfPath.insert(path, QByteArray());
        watch(path);
        check(path);
    }
}

void LibraryVerdicts::recordPhysics(const QString& path, PhysicsReport::Verdict verdict)
{
    hashFile(path, [this, path, verdict](const QByteArray& hash, const QByteArray&) {
        // An unreadable file stores nothing, so its previous verdicts stay as they were.
        if (hash.isEmpty())
            return;
        m_hashOfPath.insert(path, hash);
        m_byHash[hash].physics = verdict;
        emit verdictsChanged(path);
    });
}

LibraryVerdicts::Verdicts LibraryVerdicts::verdicts(const QString& path) const
{
    const auto hash = m_hashOfPath.constFind(path);
    // Because the lookup goes through the hash, a path whose bytes match a file already checked
    // answers at once.
    return hash == m_hashOfPath.cend() ? Verdicts{} : m_byHash.value(*hash);
}

QString LibraryVerdicts::badgeText(const Verdicts& verdicts)
{
    // Example: feasible false with physics Marginal gives "🔴 too fast" and "🟡 marginal" joined by
    // two spaces, while NotRun adds no badge.
    QStringList badges;
    if (verdicts.feasible)
        badges << (*verdicts.feasible ? QStringLiteral("🟢 speed ok")
                                      : QStringLiteral("🔴 too fast"));
    if (verdicts.physics) {
        switch (*verdicts.physics) {
        case PhysicsReport::Verdict::StaysUp:
            badges << QStringLiteral("🟢 stays up");
            break;
        case PhysicsReport::Verdict::Falls:
            badges << QStringLiteral("🔴 falls");
            break;
        case PhysicsReport::Verdict::Marginal:
            badges << QStringLiteral("🟡 marginal");
            break;
        case PhysicsReport::Verdict::NotRun:
            break;
        }
    }
    return badges.join(QStringLiteral("  "));
}

void LibraryVerdicts::hashFile(const QString& path, Hashed then)
{
    ThreadHandOff::start(m_pool, [this, path, then = std::move(then)] {
        QFile file(path);
        QByteArray bytes;
        QByteArray hash;
        if (file.open(QIODevice::ReadOnly)) {
            bytes = file.readAll();
            hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        }
        // The callback runs on this object's thread, so it can change m_hashOfPath and m_byHash
        // without locking.
        ThreadHandOff::post(this, [then, hash, bytes] { then(hash, bytes); });
    });
}

void LibraryVerdicts::check(const QString& path)
{
    hashFile(path, [this, path](const QByteArray& hash, const QByteArray& bytes) {
        // Kept so that a change of hash can be told apart from a check that found the same bytes.
        const QByteArray before = m_hashOfPath.value(path);
        // A file that is gone is checked again when a scan lists it again.
        if (hash.isEmpty())
            m_hashOfPath.remove(path);
        else
            m_hashOfPath.insert(path, hash);
        // feasible is unset until a check finishes for these bytes, and it is also left unset when
        // they fail to parse, so such bytes are checked again on every call; checkBytes emits the
        // signal once its verdict is stored.
        if (!hash.isEmpty() && !m_byHash.value(hash).feasible) {
            checkBytes(path, hash, bytes);
            return;
        }
        // Example: a file that vanished now has an empty hash, and one that now matches bytes
        // checked earlier has a new one; both notify the list.
        if (hash != before)
            emit verdictsChanged(path);
    });
}

void LibraryVerdicts::checkBytes(const QString& path, const QByteArray& hash,
                                 const QByteArray& bytes)
{
    if (!m_model)
        return;
    // The model is captured by value, so the worker keeps the model it started with even if
    // setRobotModel swaps it in the meantime.
    ThreadHandOff::start(m_pool, [this, path, hash, bytes, model = m_model] {
        MotionSequence motion;
        std::optional<bool> feasible;
        if (MotionFileReader::parse(bytes, motion).ok)
            feasible = MotionFeasibility(model).check(motion).empty();
        ThreadHandOff::post(this, [this, path, hash, feasible] {
            m_byHash[hash].feasible = feasible;
            // The verdict is stored by hash in any case, but the signal goes out only if the path
            // still holds these bytes; a later change is announced by its own check.
            if (m_hashOfPath.value(path) == hash)
                emit verdictsChanged(path);
        });
    });
}

// Resource files never change; a file that is gone has nothing to watch.
void LibraryVerdicts::watch(const QString& path)
{
    if (path.startsWith(QLatin1Char(':')) || !QFileInfo::exists(path) ||
        m_watcher.files().contains(path))
        return;
    m_watcher.addPath(path);
}

#pragma once

#include "physics/PhysicsReport.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

class RobotModel;

// What is known of the library's motion files: whether each asks its joints for more speed
// than the servos have, and, once a physics preview ran on the file as it is, whether the
// robot stays up. Files are read and checked on a worker, never on the GUI thread; verdicts
// are kept by the SHA-256 of the file's bytes, so an unchanged file is not checked again and
// an edited one is, as soon as it changes on disk.
class LibraryVerdicts : public QObject
{
    Q_OBJECT

public:
    struct Verdicts
    {
        // No joint too fast or out of range; nothing while the file is being checked or
        // cannot be used.
        std::optional<bool> feasible;
        std::optional<PhysicsReport::Verdict> physics;
    };

    explicit LibraryVerdicts(QObject* parent = nullptr);
    ~LibraryVerdicts() override;

    void setRobotModel(std::shared_ptr<const RobotModel> model);
    // Checks the files not known yet, and watches them for changes.
    void track(const QStringList& paths);
    // A physics preview of the file as it is on disk now came to this verdict.
    void recordPhysics(const QString& path, PhysicsReport::Verdict verdict);

    Verdicts verdicts(const QString& path) const;
    // The small badges a library entry shows, empty while nothing is known.
    static QString badgeText(const Verdicts& verdicts);

signals:
    void verdictsChanged(const QString& path);

private:
    using Hashed = std::function<void(const QByteArray& hash, const QByteArray& bytes)>;

    // Reads and hashes the file on the worker, then hands both to `then` on this thread;
    // an unreadable file reaches it with an empty hash.
    void hashFile(const QString& path, Hashed then);
    void check(const QString& path);
    void checkBytes(const QString& path, const QByteArray& hash, const QByteArray& bytes);
    void watch(const QString& path);

    std::shared_ptr<const RobotModel> m_model;
    QThreadPool m_pool;
    QFileSystemWatcher m_watcher;
    QHash<QString, QByteArray> m_hashOfPath;
    QHash<QByteArray, Verdicts> m_byHash;
};

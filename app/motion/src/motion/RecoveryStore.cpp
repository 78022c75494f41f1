/*
 * Manages per-studio recovery files in numbered slots, each slot guarded by a lock file. lockSlot
 * claims the first slot it can lock and sets the path that write and remove use, so it must
 * succeed before either does anything. serialize and parse cap size and keyframe count on both
 * sides. leftBehind gathers this studio's own file plus files in slots no live process holds:
 * readable ones come back as orphans still locked, and unreadable ones are renamed aside. drop
 * deletes an orphan's file and frees its slot.
 */
#include "motion/RecoveryStore.h"

#include "motion/CheckedFileWrite.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>

#include <algorithm>

namespace {

const QString kFormatKey = QStringLiteral("kolvantoRecovery");
const QString kFilePathKey = QStringLiteral("filePath");
const QString kMotionKey = QStringLiteral("motion");
constexpr int kFormatVersion = 1;

RecoveryStore::Parsed failure(const std::string& error)
{
    RecoveryStore::Parsed parsed;
    parsed.error = error;
    return parsed;
}

std::string megabytes(qint64 bytes)
{
    // Integer division rounds down: 16 MiB reads "16 MB", and 1.5 MiB would read "1 MB".
    return std::to_string(bytes / (1024 * 1024)) + " MB";
}

// Why the format field does not name a recovery file this studio can read; empty when it does.
std::string formatProblem(const QJsonValue& format)
{
    // A missing key is undefined, not a number, so any JSON without it reads as not a recovery
    // file.
    if (!format.isDouble())
        return "it is not a recovery file of this studio";
    const double version = format.toDouble();
    if (version > kFormatVersion)
        return "it was written by a newer studio (format " + std::to_string(format.toInt()) + ")";
    // Versions below 1, such as 0, fall here.
    return version == kFormatVersion ? std::string() : "its format number is unknown";
}

std::unique_ptr<QLockFile> slotLock(const QString& base)
{
    auto lock = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
    // A lock whose owner died on this machine is stale at once; one held by a running
    // studio, or taken on another machine (whose processes cannot be seen), never is.
    lock->setStaleLockTime(0);
    return lock;
}

RecoveryStore::Parsed tooLargeToRead()
{
    return failure("it is larger than the " + megabytes(RecoveryStore::kMaxBytes) +
                   " a recovery file may hold");
}

} // namespace

RecoveryStore::Parsed RecoveryStore::parse(const QByteArray& bytes)
{
    // The size cap applies before parsing, so oversized input is never handed to the JSON reader.
    if (bytes.size() > kMaxBytes)
        return tooLargeToRead();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return failure("not valid JSON: " + error.errorString().toStdString());
    const QJsonObject saved = doc.object();
    const std::string problem = formatProblem(saved.value(kFormatKey));
    if (!problem.empty())
        return failure(problem);
    const QJsonValue filePath = saved.value(kFilePathKey);
    // An absent file path is allowed and becomes an empty QString below. Any other non-string type
    // is rejected.
    if (!filePath.isUndefined() && !filePath.isString())
        return failure("its file name is not text");
    Parsed parsed;
    // The same reader used for motion files fills the motion and records its range check in the
    // entry.
    parsed.entry.check = MotionFileReader::readValue(saved.value(kMotionKey), parsed.entry.motion);
    if (!parsed.entry.check.ok)
        return failure("the motion in it: " + parsed.entry.check.error);
    // The keyframe cap applies on read as well as on write.
    if (parsed.entry.motion.keyframes.size() > std::size_t(kMaxKeyframes))
        return failure("it holds more than " + std::to_string(kMaxKeyframes) + " keyframes");
    parsed.entry.filePath = filePath.toString();
    parsed.ok = true;
    return parsed;
}

QByteArray RecoveryStore::serialize(const MotionSequence& motion, const QString& filePath,
                                    QString* tooLarge)
{
    // Checked before the text is built: building it for a huge motion is itself the stall.
    if (motion.keyframes.size() > std::size_t(kMaxKeyframes)) {
        *tooLarge = QStringLiteral("the motion has %1 keyframes; a recovery file holds at most %2")
                        .arg(motion.keyframes.size())
                        .arg(kMaxKeyframes);
        return {};
    }
    const QJsonObject saved{
        {kFormatKey, kFormatVersion}, {kFilePathKey, filePath}, {kMotionKey, motion.toJson()}};
    // Compact output keeps the file small against kMaxBytes.
    QByteArray bytes = QJsonDocument(saved).toJson(QJsonDocument::Compact);
    // The byte cap can only be checked once the text exists. A motion under the keyframe cap can
    // still exceed it.
    if (bytes.size() > kMaxBytes) {
        *tooLarge = QStringLiteral("the motion takes %1; a recovery file holds at most %2")
                        .arg(QString::fromStdString(megabytes(bytes.size())),
                             QString::fromStdString(megabytes(kMaxBytes)));
        return {};
    }
    return bytes;
}

RecoveryStore::RecoveryStore(QString folder) : m_folder(std::move(folder)) {}

RecoveryStore::~RecoveryStore() = default;

QString RecoveryStore::slotBase(int slot) const
{
    // Folder "/r" and slot 3 give "/r/motion-3", used as "/r/motion-3.lock" and
    // "/r/motion-3.json".
    return m_folder + QStringLiteral("/motion-%1").arg(slot);
}

bool RecoveryStore::lockSlot(QString* error)
{
    if (!QDir().mkpath(m_folder)) {
        *error = QStringLiteral("cannot create the recovery folder '%1'").arg(m_folder);
        return false;
    }
    bool writable = true;
    for (int slot = 0; slot < kSlots; ++slot) {
        std::unique_ptr<QLockFile> lock = slotLock(slotBase(slot));
        // tryLock(0) does not wait, so a slot held elsewhere is passed over at once and the lowest
        // free slot wins.
        if (lock->tryLock(0)) {
            // The lock is held as long as this store lives or until lockSlot replaces it, which
            // keeps other studios out of this slot.
            m_lock = std::move(lock);
            m_path = slotBase(slot) + QStringLiteral(".json");
            return true;
        }
        // A single permission failure changes the final reason from "all in use" to "cannot
        // write".
        writable = writable && lock->error() != QLockFile::PermissionError;
    }
    *error =
        writable
            ? QStringLiteral("all %1 recovery slots in '%2' are in use").arg(kSlots).arg(m_folder)
            : QStringLiteral("cannot write in the recovery folder '%1'").arg(m_folder);
    return false;
}

bool RecoveryStore::write(const MotionSequence& motion, const QString& filePath, QString* error)
{
    QString tooLarge;
    const QByteArray bytes = serialize(motion, filePath, &tooLarge);
    // serialize returns empty only when the motion is too large, so the empty result carries that
    // reason.
    if (bytes.isEmpty()) {
        *error = tooLarge;
        return false;
    }
    CheckedFileWrite::Options options;
    // Recovery files are written with symlinks not followed.
    options.followSymlinks = false;
    return CheckedFileWrite::write(m_path, bytes, error, options);
}

void RecoveryStore::remove()
{
    // Before a slot is taken there is no path, and remove does nothing.
    if (!m_path.isEmpty())
        QFile::remove(m_path);
}

void RecoveryStore::collect(const QString& file, std::shared_ptr<QLockFile> lock, LeftBehind& found)
{
    QFile in(file);
    Parsed parsed;
    // The size on disk is checked before reading, so an oversized file is never loaded into
    // memory.
    if (QFileInfo(file).size() > kMaxBytes)
        parsed = tooLargeToRead();
    else if (!in.open(QIODevice::ReadOnly))
        parsed = failure("cannot be opened: " + in.errorString().toStdString());
    else
        parsed = parse(in.readAll());
    if (parsed.ok) {
        // The slot lock moves into the orphan, so the slot stays claimed while the user decides.
        found.orphans.push_back({file, std::move(parsed.entry), std::move(lock)});
        return;
    }
    // Kept under a name no autosave writes, so a later run cannot overwrite it.
    const QString keptAs =
        QFileInfo(file).completeBaseName() +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("-yyyyMMdd-HHmmsszzz")) +
        QStringLiteral(".unreadable");
    const QString target = QFileInfo(file).dir().filePath(keptAs);
    // If the rename fails, the file is reported at its original path.
    found.unreadable.push_back({QFile::rename(file, target) ? target : file, parsed.error});
}

RecoveryStore::LeftBehind RecoveryStore::leftBehind()
{
    LeftBehind found;
    // This studio's own file is read with no new lock, because lockSlot already holds its slot.
    if (!m_path.isEmpty() && QFile::exists(m_path))
        collect(m_path, nullptr, found);
    // Remembers how many orphans came from this studio's own slot, so the sort below leaves them
    // in front.
    const std::size_t own = found.orphans.size();
    for (int slot = 0; slot < kSlots; ++slot) {
        const QString file = slotBase(slot) + QStringLiteral(".json");
        if (file == m_path || !QFile::exists(file))
            continue;
        std::shared_ptr<QLockFile> lock = slotLock(slotBase(slot));
        // A failed tryLock means another running studio owns the slot, so its file is left alone.
        // The unneeded lock object is then discarded.
        if (lock->tryLock(0))
            collect(file, std::move(lock), found);
    }
    // Only other slots' orphans are sorted, by modification time, newest first.
    std::sort(found.orphans.begin() + std::ptrdiff_t(own), found.orphans.end(),
              [](const Orphan& a, const Orphan& b) {
                  return QFileInfo(a.path).lastModified() > QFileInfo(b.path).lastModified();
              });
    return found;
}

void RecoveryStore::drop(Orphan& orphan)
{
    // The file is removed before the lock is released, so no studio can take the slot while the
    // old file is still there.
    QFile::remove(orphan.path);
    orphan.lock.reset();
}

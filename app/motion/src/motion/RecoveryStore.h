#pragma once

#include "motion/MotionFileReader.h"
#include "motion/MotionSequence.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class QLockFile;

// The recovery files on disk: one slot per running studio (a lock file beside a recovery
// file), the work that studios which did not end cleanly left in free slots, and recovery
// files that cannot be read, which are kept aside under a new name instead of being
// overwritten by the next autosave.
class RecoveryStore
{
public:
    // What one recovery file may hold, so that neither writing nor reading it can stall
    // the window for long or fill the disk.
    static constexpr qint64 kMaxBytes = 16 * 1024 * 1024;
    static constexpr int kMaxKeyframes = 50000;
    static constexpr int kSlots = 16;

    struct Entry
    {
        MotionSequence motion;
        QString filePath;
        // The same range check a file loaded from disk gets.
        MotionFileReader::Result check;
    };

    struct Parsed
    {
        bool ok = false;
        std::string error;
        Entry entry;
    };

    // Work found in a slot that no running studio holds; the slot stays locked by this
    // studio until the entry is dropped or the orphan is destroyed.
    struct Orphan
    {
        QString path;
        Entry entry;
        std::shared_ptr<QLockFile> lock;
    };

    struct Unreadable
    {
        QString keptAs;
        std::string why;
    };

    struct LeftBehind
    {
        // This studio's own slot first, then other free slots, newest first.
        std::vector<Orphan> orphans;
        std::vector<Unreadable> unreadable;
    };

    static Parsed parse(const QByteArray& bytes);
    // Empty, with a reason, when the motion is more than a recovery file may hold.
    static QByteArray serialize(const MotionSequence& motion, const QString& filePath,
                                QString* tooLarge);

    explicit RecoveryStore(QString folder);
    ~RecoveryStore();

    // Takes the first free slot; false with a reason when none can be had.
    bool lockSlot(QString* error);
    const QString& path() const { return m_path; }

    bool write(const MotionSequence& motion, const QString& filePath, QString* error);
    void remove();

    LeftBehind leftBehind();
    // Removes an orphan's recovery file and frees its slot.
    static void drop(Orphan& orphan);

private:
    QString slotBase(int slot) const;
    void collect(const QString& file, std::shared_ptr<QLockFile> lock, LeftBehind& found);

    QString m_folder;
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

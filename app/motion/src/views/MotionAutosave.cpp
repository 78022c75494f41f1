#include "views/MotionAutosave.h"

#include "KolvantoVersion.h"
#include "views/MotionDocument.h"
#include "views/PlainMessageBox.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QUndoStack>

#include <algorithm>

namespace {

const QString kFormatKey = QStringLiteral("kolvantoRecovery");
const QString kFilePathKey = QStringLiteral("filePath");
const QString kMotionKey = QStringLiteral("motion");
constexpr int kFormatVersion = 1;
// More studios than this at once on one account share nothing to recover.
constexpr int kSlots = 16;

} // namespace

int MotionAutosave::configuredIntervalMs()
{
    const QSettings settings(QString::fromLatin1(kolvanto::version::kOrganizationName),
                             QString::fromLatin1(kolvanto::version::kApplicationName));
    bool ok = false;
    const int seconds = settings.value(QStringLiteral("autosaveIntervalSeconds")).toInt(&ok);
    return ok && seconds > 0 ? std::min(seconds, 3600) * 1000 : kDefaultIntervalMs;
}

QString MotionAutosave::recoveryFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/recovery");
}

MotionAutosave::MotionAutosave(MotionDocument* document, int intervalMs, QObject* parent)
    : QObject(parent), m_document(document)
{
    lockSlot();
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &MotionAutosave::write);
    connect(document, &MotionDocument::modifiedChanged, this, &MotionAutosave::onModifiedChanged);
    connect(document->history(), &QUndoStack::indexChanged, this, [this] { m_pending = true; });
    if (document->isModified())
        onModifiedChanged(true);
}

MotionAutosave::~MotionAutosave() = default;

// A lock whose owner died is taken over, with the work it left; one held by a running studio
// is never stale, however old.
void MotionAutosave::lockSlot()
{
    const QString folder = recoveryFolder();
    if (!QDir().mkpath(folder))
        return;
    for (int slot = 0; slot < kSlots; ++slot) {
        const QString base = folder + QStringLiteral("/motion-%1").arg(slot);
        auto lock = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
        lock->setStaleLockTime(0);
        if (lock->tryLock(0)) {
            m_lock = std::move(lock);
            m_path = base + QStringLiteral(".json");
            return;
        }
    }
}

std::optional<MotionAutosave::Recovered> MotionAutosave::leftBehind() const
{
    QFile file(m_path);
    if (m_path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
    Recovered recovered;
    if (saved.value(kFormatKey).toInt() != kFormatVersion ||
        !recovered.motion.fromJson(saved.value(kMotionKey).toObject()))
        return std::nullopt;
    recovered.filePath = saved.value(kFilePathKey).toString();
    return recovered;
}

void MotionAutosave::discard()
{
    m_timer.stop();
    m_pending = false;
    if (!m_path.isEmpty())
        QFile::remove(m_path);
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
    if (!m_pending || !m_document->isModified() || m_path.isEmpty())
        return;
    const QJsonObject saved{{kFormatKey, kFormatVersion},
                            {kFilePathKey, m_document->filePath()},
                            {kMotionKey, m_document->motion().toJson()}};
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(saved).toJson()) < 0 ||
        !file.commit()) {
        emit writeFailed(m_path);
        return;
    }
    m_pending = false;
}

bool MotionAutosave::askToRestore(QWidget* parent, const Recovered& recovered)
{
    const QString name = QString::fromStdString(recovered.motion.name);
    const QString what = recovered.filePath.isEmpty()
                             ? QStringLiteral("'%1'").arg(name)
                             : QStringLiteral("'%1' (file: %2)").arg(name, recovered.filePath);
    return PlainMessageBox::restoreDiscard(
               parent, QStringLiteral("Recover Unsaved Work"),
               QStringLiteral("The studio did not close properly last time and kept unsaved "
                              "changes to the motion %1.\nRestore them?")
                   .arg(what)) == QMessageBox::Yes;
}

/*
 * Keeps the process-wide list of motion and show files. init reads the stored workspace folder and
 * last file from QSettings, creates the user folder and calls scan. scan rebuilds the list from
 * scratch, walking the resource folder, three folders near the executable, the user folder and the
 * workspace folder in that order. A path already listed is skipped, so the first folder it is
 * found in decides isPreset. Setters store their value in QSettings at once. Saving, deleting or
 * changing the workspace rescans, and a rescan invalidates item pointers.
 */
#include "motion/MotionLibrary.h"

#include "KolvantoVersion.h"
#include "motion/MotionFileReader.h"
#include "motion/MotionSequence.h"
#include "motion/ShowFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <QStandardPaths>
#include <algorithm>

namespace {

const char* const kWorkspaceKey = "workspaceDir";
const char* const kLastFileKey = "lastLoadedFile";

QSettings librarySettings()
{
    // Each call opens the same store from the organisation and application names, so values
    // written by the setters are read back by init.
    return QSettings(QString::fromLatin1(kolvanto::version::kLibraryOrganizationName),
                     QString::fromLatin1(kolvanto::version::kApplicationName));
}

} // namespace

MotionLibrary MotionLibrary::_self;

MotionLibrary* MotionLibrary::instance()
{
    return &_self;
}

void MotionLibrary::init()
{
    {
        // The settings object exists only for these reads.
        const QSettings settings = librarySettings();
        m_customWorkspaceDir = settings.value(kWorkspaceKey).toString();
        m_lastLoadedFile = settings.value(kLastFileKey).toString();
    }
    QDir().mkpath(defaultUserDir());
    scan();
}

void MotionLibrary::scan()
{
    m_items.clear();
    // Both are cleared together because addFile relies on m_knownPaths holding exactly the paths
    // in m_items.
    m_knownPaths.clear();
    const QString exeDir = QCoreApplication::applicationDirPath();
    scanFolder(QStringLiteral(":/motions"), true);
    scanFolder(exeDir + QStringLiteral("/motions"), true);
    scanFolder(exeDir + QStringLiteral("/../motions"), true);
    scanFolder(exeDir + QStringLiteral("/../../motions"), true);
    scanFolder(defaultUserDir(), false);
    if (!m_customWorkspaceDir.isEmpty())
        scanFolder(m_customWorkspaceDir, false);
    // Moves dot-files to the end while keeping folder order, and name order within each folder.
    std::stable_partition(m_items.begin(), m_items.end(),
                          [](const MotionItem& item) { return !item.isHidden; });
}

void MotionLibrary::scanFolder(const QString& dir, bool isPreset)
{
    const QDir folder(dir);
    if (!folder.exists())
        return;
    // "*.kmo.json" is covered by "*.json"; both are given so the intent stays visible.
    const QStringList patterns{QStringLiteral("*.kmo.json"), QStringLiteral("*.json")};
    const QFileInfoList files =
        folder.entryInfoList(patterns, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& file : files)
        addFile(file.absoluteFilePath(), isPreset);
}

void MotionLibrary::addFile(const QString& filePath, bool isPreset)
{
    if (m_knownPaths.contains(filePath))
        return;
    MotionItem item;
    item.filePath = filePath;
    item.isPreset = isPreset;
    // Reading sets problem, and on success also the name and summary fields; a failed read leaves
    // their defaults.
    item.isHidden = QFileInfo(filePath).fileName().startsWith(QLatin1Char('.'));
    item.isShow = ShowFile::isShowFile(filePath);
    if (item.isShow)
        readShow(item);
    else
        readMotion(item);
    // The fallback name is the first non-empty dot-separated part of the file name:
    // ".walk.kmo.json" becomes "walk", so an unreadable file still gets a label.
    if (item.name.isEmpty())
        item.name = QFileInfo(filePath).fileName().section(QLatin1Char('.'), 0, 0,
                                                           QString::SectionSkipEmpty);
    m_items.append(item);
    m_knownPaths.insert(filePath);
}

void MotionLibrary::readMotion(MotionItem& item)
{
    MotionSequence sequence;
    const MotionFileReader::Result read =
        MotionFileReader::read(item.filePath.toStdString(), sequence);
    item.problem = QString::fromStdString(read.error);
    if (!read.ok)
        return;
    item.name = QString::fromStdString(sequence.name);
    item.description = QString::fromStdString(sequence.description);
    item.durationMs = sequence.durationMs;
    item.keyframeCount = static_cast<int>(sequence.keyframes.size());
    item.loop = sequence.loop;
}

void MotionLibrary::readShow(MotionItem& item)
{
    Show show;
    const ShowFile::Result read = ShowFile::read(item.filePath, show);
    item.problem = QString::fromStdString(read.error);
    if (!read.ok)
        return;
    item.name = QString::fromStdString(show.name);
    item.keyframeCount = static_cast<int>(show.clips.size());
}

QString MotionLibrary::defaultUserDir() const
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Without a standard data folder, a dot-folder in the home directory is used.
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.kolvanto");
    return base + QStringLiteral("/motions");
}

void MotionLibrary::setCustomWorkspaceDir(const QString& dir)
{
    m_customWorkspaceDir = dir;
    librarySettings().setValue(kWorkspaceKey, dir);
    // Rescanning drops the items of the previous workspace folder and lists those of the new one.
    scan();
}

void MotionLibrary::setLastLoadedFile(const QString& path)
{
    m_lastLoadedFile = path;
    librarySettings().setValue(kLastFileKey, path);
}

bool MotionLibrary::saveMotion(const MotionSequence& sequence, const QString& filePath)
{
    if (!sequence.saveToFile(filePath.toStdString()))
        return false;
    // The rescan picks up a newly created file; only after that is the path stored as the last
    // one.
    scan();
    setLastLoadedFile(filePath);
    return true;
}

bool MotionLibrary::deleteMotion(const QString& filePath)
{
    // Nothing is rescanned when the file is missing or cannot be removed.
    if (!QFile::exists(filePath) || !QFile::remove(filePath))
        return false;
    scan();
    return true;
}

const MotionLibrary::MotionItem* MotionLibrary::getItem(int index) const
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return &m_items[index];
}

const MotionLibrary::MotionItem* MotionLibrary::findItemByPath(const QString& filePath) const
{
    for (const MotionItem& item : m_items) {
        // The comparison is an exact string match, so the path must be spelled the way scan stored
        // it, as an absolute path.
        if (item.filePath == filePath)
            return &item;
    }
    return nullptr;
}

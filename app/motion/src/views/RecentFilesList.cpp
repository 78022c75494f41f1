#include "views/RecentFilesList.h"

#include "KolvantoVersion.h"

#include <QFileInfo>
#include <QSettings>

namespace {

const char* const kRecentFilesKey = "files/recent";

QSettings settingsStore()
{
    return QSettings(QString::fromLatin1(kolvanto::version::kOrganizationName),
                     QString::fromLatin1(kolvanto::version::kApplicationName));
}

// One entry per file however it was named; built-in motions keep their resource path.
QString canonicalEntry(const QString& path)
{
    return path.startsWith(QLatin1Char(':')) ? path : QFileInfo(path).absoluteFilePath();
}

void store(const QStringList& paths)
{
    QSettings settings = settingsStore();
    settings.setValue(kRecentFilesKey, paths);
    // Written at once: another window, or a later start, reads the file.
    settings.sync();
}

} // namespace

QStringList RecentFilesList::paths()
{
    return settingsStore().value(kRecentFilesKey).toStringList().mid(0, kLimit);
}

void RecentFilesList::add(const QString& path)
{
    const QString entry = canonicalEntry(path);
    QStringList list = paths();
    list.removeAll(entry);
    list.prepend(entry);
    store(list.mid(0, kLimit));
}

void RecentFilesList::clear()
{
    store({});
}

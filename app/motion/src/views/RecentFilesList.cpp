#include "views/RecentFilesList.h"

#include "views/StudioSettings.h"

#include <QFileInfo>

namespace {

const char* const kRecentFilesKey = "files/recent";

// One entry per file however it was named; built-in motions keep their resource path.
QString canonicalEntry(const QString& path)
{
    return path.startsWith(QLatin1Char(':')) ? path : QFileInfo(path).absoluteFilePath();
}

void store(const QStringList& paths)
{
    QSettings settings = studioSettings();
    settings.setValue(kRecentFilesKey, paths);
    // Written at once: another window, or a later start, reads the file.
    settings.sync();
}

} // namespace

QStringList RecentFilesList::paths()
{
    return studioSettings().value(kRecentFilesKey).toStringList().mid(0, kLimit);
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

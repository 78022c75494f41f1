#pragma once

#include <QString>
#include <QStringList>

// The motion files last opened or saved, most recent first. Kept in the settings, not in
// memory, so every window and every later start sees the same list.
class RecentFilesList
{
public:
    static constexpr int kLimit = 8;

    RecentFilesList() = delete;

    static QStringList paths();
    // Moves the file to the front; the oldest beyond the limit falls off.
    static void add(const QString& path);
    static void clear();
};

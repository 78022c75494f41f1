#pragma once

#include <QList>
#include <QSet>
#include <QString>

class MotionSequence;

// Process-wide catalogue of the motion files (and the show files beside them) found in the
// preset folders, the user folder and an optional workspace folder.
class MotionLibrary
{
public:
    struct MotionItem
    {
        QString filePath;
        QString name;
        QString description;
        int durationMs = 0;
        int keyframeCount = 0;
        bool loop = false;
        bool isPreset = false;
        // A file whose name starts with a dot: listed after the rest, and marked.
        bool isHidden = false;
        // A show (.kshow.json) beside the motions; keyframeCount then counts its clips.
        bool isShow = false;
        // Why the file cannot be loaded; empty for a usable motion. Such files are listed
        // too (named after the file), so they do not vanish without a word.
        QString problem;
    };

    static MotionLibrary* instance();

    // Loads the stored folder and last file, creates the user folder, scans.
    void init();
    void scan();

    QString defaultUserDir() const;
    QString customWorkspaceDir() const { return m_customWorkspaceDir; }
    QString lastLoadedFile() const { return m_lastLoadedFile; }
    void setCustomWorkspaceDir(const QString& dir);
    void setLastLoadedFile(const QString& path);

    // Both rescan on success; the caller picks the path and overwriting is silent.
    bool saveMotion(const MotionSequence& sequence, const QString& filePath);
    bool deleteMotion(const QString& filePath);

    // Pointers stay valid until the next scan.
    const MotionItem* getItem(int index) const;
    const MotionItem* findItemByPath(const QString& filePath) const;
    const QList<MotionItem>& items() const { return m_items; }

    MotionLibrary(const MotionLibrary&) = delete;
    MotionLibrary& operator=(const MotionLibrary&) = delete;

private:
    MotionLibrary() = default;

    void scanFolder(const QString& dir, bool isPreset);
    void addFile(const QString& filePath, bool isPreset);
    static void readMotion(MotionItem& item);
    static void readShow(MotionItem& item);

    static MotionLibrary _self;

    QList<MotionItem> m_items;
    // Mirrors the paths in m_items so that large folders do not rescan the list per file.
    QSet<QString> m_knownPaths;
    QString m_customWorkspaceDir;
    QString m_lastLoadedFile;
};

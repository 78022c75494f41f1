#pragma once

#include "motion/Show.h"

#include <QObject>
#include <QString>
#include <QUndoStack>

// The show being edited, its file and the history of its changes, as MotionDocument is for
// motions: every edit is one undoable step, and "modified" means "not at the state last
// opened or saved". The clips stay in play order (by start time), so an edited start time
// moves its clip in the list.
class ShowDocument : public QObject
{
    Q_OBJECT

public:
    explicit ShowDocument(QObject* parent = nullptr);

    const Show& show() const { return m_show; }
    // Empty while the show has no file; clips then name their motions by absolute path.
    const QString& filePath() const { return m_filePath; }
    bool isModified() const { return !m_history.isClean(); }
    QUndoStack* history() { return &m_history; }

    // A fresh history: nothing to undo, nothing unsaved.
    void reset(const Show& show, const QString& filePath);
    // The show as written to filePath: its clips' and music's paths now relative to it.
    void markSaved(const Show& saved, const QString& filePath);

    // Each returns the clip's place in play order afterwards, or -1 (and no step) when
    // nothing changed or the index is no clip.
    int addClip(const ShowClip& clip);
    int updateClip(int index, const ShowClip& clip);
    bool removeClip(int index);
    // False (and no step) when the show already has this song.
    bool setMusic(const MusicReference& music);

    // Where a clip's path leads, for a show stored at this document's file.
    QString resolvedMotionPath(const ShowClip& clip) const;

signals:
    // The show changed: an edit, undo or redo, or another show.
    void changed();

private:
    friend class ShowEditCommand;
    void apply(const Show& show);
    int record(const Show& after, const QString& what, int index);

    Show m_show;
    QString m_filePath;
    QUndoStack m_history;
};

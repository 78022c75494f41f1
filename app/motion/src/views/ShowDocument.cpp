/*
 * Holds the show being edited as a value and turns each edit into one QUndoStack step that stores
 * the whole show before and after it. An edit builds the changed copy, record puts its clips into
 * play order, and pushing the step makes QUndoStack call redo at once, so apply sets m_show and
 * emits changed. Undo and redo go through the same apply. reset and markSaved instead clear the
 * history and apply directly, so the new show is not an undoable step.
 */
#include "views/ShowDocument.h"

#include <QDir>
#include <QFileInfo>
#include <QUndoCommand>

#include <algorithm>

// One edit of the show: the whole show before and after (a show is a short list).
class ShowEditCommand : public QUndoCommand
{
public:
    ShowEditCommand(ShowDocument* document, Show before, Show after, const QString& what)
        : QUndoCommand(what), m_document(document), m_before(std::move(before)),
          m_after(std::move(after))
    {}

    void undo() override { m_document->apply(m_before); }
    void redo() override { m_document->apply(m_after); }

private:
    ShowDocument* m_document;
    Show m_before;
    Show m_after;
};

namespace {

// The clips in play order; where the edited clip landed.
int sortClips(Show& show, int index)
{
    // order holds the old clip indices in play order. For example, starts of 500, 0 and 200 ms
    // give {1, 2, 0}, so the edited index 0 ends up at place 2.
    const std::vector<int> order = show.playOrder();
    std::vector<ShowClip> sorted;
    for (int i : order)
        sorted.push_back(show.clips[std::size_t(i)]);
    show.clips = std::move(sorted);
    // An index not in order, such as the -1 from setMusic, yields order.size(); setMusic ignores
    // the result.
    return int(std::find(order.begin(), order.end(), index) - order.begin());
}

} // namespace

ShowDocument::ShowDocument(QObject* parent) : QObject(parent) {}

void ShowDocument::reset(const Show& show, const QString& filePath)
{
    // Clearing first drops the old show's steps and leaves the stack clean, so isModified is false
    // for the new show.
    m_history.clear();
    m_filePath = filePath;
    apply(show);
}

void ShowDocument::markSaved(const Show& saved, const QString& filePath)
{
    // Paths rebased for the new file are no edit of the show: nothing to undo.
    m_history.clear();
    m_filePath = filePath;
    apply(saved);
}

int ShowDocument::addClip(const ShowClip& clip)
{
    Show after = m_show;
    after.clips.push_back(clip);
    return record(after, tr("Add Clip"), int(after.clips.size()) - 1);
}

int ShowDocument::updateClip(int index, const ShowClip& clip)
{
    // An unchanged clip yields -1 and pushes no step, so the history holds no empty edits.
    if (index < 0 || index >= int(m_show.clips.size()) || m_show.clips[std::size_t(index)] == clip)
        return -1;
    Show after = m_show;
    after.clips[std::size_t(index)] = clip;
    return record(after, tr("Edit Clip"), index);
}

bool ShowDocument::removeClip(int index)
{
    if (index < 0 || index >= int(m_show.clips.size()))
        return false;
    Show after = m_show;
    // Erasing keeps the other clips in their order, so this step skips record and its re-sort.
    after.clips.erase(after.clips.begin() + index);
    m_history.push(new ShowEditCommand(this, m_show, after, tr("Remove Clip")));
    return true;
}

QString ShowDocument::resolvedMotionPath(const ShowClip& clip) const
{
    const QString path = QString::fromStdString(clip.motion);
    // Resource paths, and every path while the show has no file, are used as they stand. Otherwise
    // a path is taken relative to the show file's folder: with /shows/a.show, "moves/wave.motion"
    // gives /shows/moves/wave.motion, and cleanPath folds any "..".
    if (path.startsWith(QLatin1String(":/")) || m_filePath.isEmpty())
        return path;
    return QDir::cleanPath(QFileInfo(m_filePath).absoluteDir().filePath(path));
}

bool ShowDocument::setMusic(const MusicReference& music)
{
    if (m_show.music == music)
        return false;
    Show after = m_show;
    after.music = music;
    // The undo text depends on whether the new music is empty.
    record(after, music.isEmpty() ? tr("Remove Music") : tr("Set Music"), -1);
    return true;
}

int ShowDocument::record(const Show& after, const QString& what, int index)
{
    Show sorted = after;
    const int placed = sortClips(sorted, index);
    // m_show is copied as the before state; push runs redo, which applies sorted and emits
    // changed.
    m_history.push(new ShowEditCommand(this, m_show, sorted, what));
    return placed;
}

void ShowDocument::apply(const Show& show)
{
    m_show = show;
    emit changed();
}

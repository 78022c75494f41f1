/*
 * Edits, files, previews and bakes a show: clips that each name a motion, a start time and a
 * repeat count, plus optional music. The ShowDocument owns the show and its undo history. Every
 * change or clean-state change redraws the ShowEditorWidget through showDocument, and document
 * changes also stop the preview. Saving rewrites each clip's motion path relative to the show
 * file. Baking and previewing merge the clips through ShowBaker with a JointMirror built by
 * setRobotModel, and they refuse to run until a model is set. After shareUndo, the show's history
 * is the active undo stack only while the panel is shown.
 */
#include "shell/controllers/ShowController.h"

#include "motion/MotionLibrary.h"
#include "motion/MotionPlayer.h"
#include "motion/ShowBaker.h"
#include "motion/ShowFile.h"
#include "robot/JointMirror.h"
#include "shell/controllers/MusicController.h"
#include "shell/controllers/ShowPreviewController.h"
#include "views/MotionDocument.h"
#include "views/MotionLibraryWidget.h"
#include "views/PlainMessageBox.h"
#include "views/ShowDocument.h"
#include "views/ShowEditorWidget.h"

#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QTabWidget>
#include <QUndoGroup>

namespace {

// Used by both the open and the save dialogs.
const QString kFilter = QStringLiteral("Kolvanto shows (*.kshow.json)");

// How a show stored at showPath names the motion or song at path (absolute, or a preset).
std::string referenceFrom(const QString& showPath, const QString& path)
{
    // Resource paths and references from an unsaved show stay as given. Otherwise a show at
    // /a/shows/x with a motion at /a/motions/wave.json stores "../motions/wave.json".
    if (path.startsWith(QLatin1String(":/")) || showPath.isEmpty())
        return path.toStdString();
    return QFileInfo(showPath).absoluteDir().relativeFilePath(path).toStdString();
}

QString displayName(const QString& path)
{
    // File name only; used for the title and the music label, and empty for an empty path.
    return QFileInfo(path).fileName();
}

} // namespace

ShowController::ShowController(MotionDocument* motionDocument, MotionLibraryWidget* library,
                               MotionPlayer* editorPlayer, UrdfViewerWidget* viewer,
                               QWidget* window)
    : QObject(window), m_motionDocument(motionDocument), m_library(library), m_window(window),
      m_document(new ShowDocument(this)), m_panel(new ShowEditorWidget(m_document->history())),
      m_preview(new ShowPreviewController(editorPlayer, viewer, this))
{
    m_panel->setObjectName(QStringLiteral("showEditor"));
    connect(m_document, &ShowDocument::changed, this, [this] { showDocument(); });
    // The clean state also drives the " *" marker, which has to change when undo returns to the
    // saved state.
    connect(m_document->history(), &QUndoStack::cleanChanged, this, [this] { showDocument(); });
    connect(m_panel, &ShowEditorWidget::newShowRequested, this, &ShowController::newShow);
    connect(m_panel, &ShowEditorWidget::openShowRequested, this, &ShowController::openShow);
    connect(m_panel, &ShowEditorWidget::saveShowRequested, this, &ShowController::save);
    connect(m_panel, &ShowEditorWidget::saveShowAsRequested, this, &ShowController::saveAs);
    connect(m_panel, &ShowEditorWidget::addClipRequested, this, &ShowController::addClip);
    connect(m_panel, &ShowEditorWidget::removeClipRequested, m_document, &ShowDocument::removeClip);
    // updateClip gives the index where the edited clip ended up; a negative value means no redraw
    // here, and the selection stays as it was.
    connect(m_panel, &ShowEditorWidget::clipEdited, this, [this](int index, const ShowClip& clip) {
        const int placed = m_document->updateClip(index, clip);
        if (placed >= 0)
            showDocument(placed);
    });
    connect(m_panel, &ShowEditorWidget::bakeRequested, this, &ShowController::bake);
    connect(m_panel, &ShowEditorWidget::playRequested, this, &ShowController::playOrStop);
    connect(m_preview, &ShowPreviewController::playingChanged, m_panel,
            &ShowEditorWidget::setPreviewPlaying);
    connect(m_preview, &ShowPreviewController::statusMessage, this, &ShowController::statusMessage);
    connect(m_preview->player(), &MotionPlayer::playheadChanged, m_panel,
            &ShowEditorWidget::showPreviewTime);
    // What plays is always the show as it stands.
    connect(m_document, &ShowDocument::changed, m_preview, &ShowPreviewController::stop);
    connect(m_panel, &ShowEditorWidget::musicRequested, this, &ShowController::chooseMusic);
    connect(m_panel, &ShowEditorWidget::musicRemovalRequested, this,
            [this] { m_document->setMusic(MusicReference()); });
    connect(m_library, &MotionLibraryWidget::showOpenRequested, this,
            &ShowController::openShowFile);
    // Draws the empty show so the panel is never blank.
    showDocument();
}

ShowController::~ShowController() = default;

QWidget* ShowController::panel() const
{
    return m_panel;
}

void ShowController::shareUndo(QUndoGroup* group)
{
    m_undoGroup = group;
    // The history joins the group, and the panel's Show and Hide events then decide which stack is
    // active.
    group->addStack(m_document->history());
    m_panel->installEventFilter(this);
}

bool ShowController::eventFilter(QObject* watched, QEvent* event)
{
    // Only the panel's events matter, and only once shareUndo has given a group.
    if (watched != m_panel || !m_undoGroup)
        return QObject::eventFilter(watched, event);
    // On Show the active stack is remembered and the show's history takes over; on Hide the
    // remembered stack returns. So Undo follows whichever editor is visible.
    if (event->type() == QEvent::Show && m_undoGroup->activeStack() != m_document->history()) {
        m_otherHistory = m_undoGroup->activeStack();
        m_undoGroup->setActiveStack(m_document->history());
    } else if (event->type() == QEvent::Hide &&
               m_undoGroup->activeStack() == m_document->history()) {
        m_undoGroup->setActiveStack(m_otherHistory);
    }
    // Events are passed on, never consumed.
    return QObject::eventFilter(watched, event);
}

void ShowController::setRobotModel(const RobotModel& model)
{
    // Replaced on each new model; until one is set, bakedShow refuses to bake.
    m_mirror = std::make_unique<JointMirror>(model);
}

bool ShowController::maySetShowAside()
{
    // An unmodified show needs no question.
    if (!m_document->isModified())
        return true;
    const QMessageBox::StandardButton answer = PlainMessageBox::saveDiscardCancel(
        m_window, tr("Unsaved Show"),
        tr("The show '%1' has unsaved changes.\nSave them first?")
            .arg(QString::fromStdString(m_document->show().name)));
    // Save proceeds only if it succeeds; cancelling the save dialog keeps the current show.
    if (answer == QMessageBox::Save)
        return save();
    return answer == QMessageBox::Discard;
}

void ShowController::newShow()
{
    if (!maySetShowAside())
        return;
    // An empty path makes the first save go through Save As.
    m_document->reset(Show(), QString());
    bringForward();
    emit statusMessage(tr("Created a new show."));
}

void ShowController::openShow()
{
    const QString path = QFileDialog::getOpenFileName(
        m_window, tr("Open Show"), MotionLibrary::instance()->defaultUserDir(), kFilter);
    if (!path.isEmpty())
        openShowFile(path);
}

bool ShowController::openShowFile(const QString& path)
{
    // Reading comes first, so a file that fails to load never prompts about unsaved changes and
    // leaves the current show untouched.
    Show show;
    const ShowFile::Result read = ShowFile::read(path, show);
    if (!read.ok) {
        PlainMessageBox::warning(m_window, tr("Open Error"),
                                 tr("Failed to open show file:\n%1\n\n%2")
                                     .arg(path, QString::fromStdString(read.error)));
        return false;
    }
    if (!maySetShowAside())
        return false;
    m_document->reset(show, path);
    bringForward();
    // A note from reading the file, if there is one, is appended in parentheses.
    emit statusMessage(tr("Opened show: '%1'%2")
                           .arg(QString::fromStdString(show.name),
                                read.note.empty() ? QString()
                                                  : QStringLiteral(" (%1)").arg(
                                                        QString::fromStdString(read.note))));
    return true;
}

bool ShowController::save()
{
    return m_document->filePath().isEmpty() ? saveAs() : saveTo(m_document->filePath());
}

bool ShowController::saveAs()
{
    // Offers the show's name, with the show suffix, in the library's default user folder.
    const QString offered = QDir(MotionLibrary::instance()->defaultUserDir())
                                .filePath(QString::fromStdString(m_document->show().name) +
                                          QLatin1String(ShowFile::kSuffix));
    QString path = QFileDialog::getSaveFileName(m_window, tr("Save Show"), offered, kFilter);
    if (path.isEmpty())
        return false;
    // A name typed without the show suffix gets it appended, so the library can recognise the
    // file.
    if (!ShowFile::isShowFile(path))
        path += QLatin1String(ShowFile::kSuffix);
    return saveTo(path);
}

// Paths in the file are relative to it, so a show and its motions can move together.
bool ShowController::saveTo(const QString& path)
{
    Show saved = m_document->show();
    // A show still bearing the default name takes the file name up to its first dot:
    // "party.x.json" gives "party".
    if (saved.name == Show().name)
        saved.name = QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0).toStdString();
    // Each clip is rewritten from its resolved absolute path, so saving into another folder keeps
    // the references valid.
    for (ShowClip& clip : saved.clips)
        clip.motion = referenceFrom(path, m_document->resolvedMotionPath(clip));
    const std::string oldPath = m_document->filePath().toStdString();
    // The music reference is moved from the old file's location to the new one.
    saved.music = saved.music.rebased(oldPath, path.toStdString());
    QString error;
    // On failure the document stays modified and keeps its old path.
    if (!ShowFile::write(path, saved, &error)) {
        PlainMessageBox::warning(m_window, tr("Save Error"),
                                 tr("Failed to save show file:\n%1").arg(error));
        return false;
    }
    // The document takes the show as written, relative paths included, so it matches the file.
    m_document->markSaved(saved, path);
    // Refreshes the library so a newly saved show appears there.
    m_library->refresh();
    emit statusMessage(tr("Saved show to '%1'").arg(path));
    return true;
}

void ShowController::addClip()
{
    const QString path = m_library->selectedFilePath();
    const MotionLibrary::MotionItem* item = MotionLibrary::instance()->findItemByPath(path);
    // Only an actual motion is accepted: not a show, and not an item with a problem.
    if (!item || item->isShow || !item->problem.isEmpty()) {
        emit statusMessage(tr("Select a motion in the Motion Library to add it to the show."));
        return;
    }
    // New clips go after the end of the latest clip. Clips at 0 ms (4000 ms × 2) and at 5000 ms
    // (1000 ms × 1) end at 8000 and 6000, so the new clip starts at 8000. A motion the library
    // doesn't know counts as zero length.
    int endMs = 0;
    for (const ShowClip& clip : m_document->show().clips) {
        const auto* known =
            MotionLibrary::instance()->findItemByPath(m_document->resolvedMotionPath(clip));
        endMs = std::max(endMs, clip.startMs + (known ? known->durationMs * clip.repeat : 0));
    }
    ShowClip clip;
    clip.motion = referenceFrom(m_document->filePath(), path);
    // Capped at the largest start the show file allows.
    clip.startMs = std::min(endMs, ShowFile::kMaxStartMs);
    // The new clip is selected at the index addClip returns.
    showDocument(m_document->addClip(clip));
    emit statusMessage(tr("Added '%1' at %2 s.").arg(item->name).arg(clip.startMs / 1000.0));
}

std::optional<MotionSequence> ShowController::bakedShow()
{
    // No model means no mirror, so there is nothing to bake with.
    if (!m_mirror) {
        emit statusMessage(tr("The robot model is not loaded: the show cannot be baked."));
        return std::nullopt;
    }
    // The loader resolves motion references relative to the show's file.
    ShowBaker::Result baked = ShowBaker::bake(
        m_document->show(), ShowMotions::fileLoader(m_document->filePath()), *m_mirror);
    if (!baked.ok) {
        PlainMessageBox::warning(
            m_window, tr("Bake Error"),
            tr("The show cannot become a motion:\n%1").arg(QString::fromStdString(baked.error)));
        return std::nullopt;
    }
    return std::move(baked.motion);
}

void ShowController::bake()
{
    std::optional<MotionSequence> baked = bakedShow();
    if (!baked)
        return;
    const Show& show = m_document->show();
    // The music reference is rebased from the show's file to an empty base, since the baked motion
    // has no file yet.
    baked->music = show.music.rebased(m_document->filePath().toStdString(), std::string());
    m_motionDocument->replaceBySynthesised(*baked, tr("Bake to Motion"));
    // Emitted only after the editor's motion has been replaced.
    emit motionBaked();
    emit statusMessage(tr("Baked the show '%1' into an unsaved motion (%2 keyframes).")
                           .arg(QString::fromStdString(show.name))
                           .arg(baked->keyframes.size()));
}

void ShowController::playOrStop()
{
    // The same request toggles: a running preview is stopped.
    if (m_preview->isPlaying()) {
        m_preview->stop();
        return;
    }
    // Each play bakes the show afresh, so the preview always reflects the latest edits.
    const std::optional<MotionSequence> baked = bakedShow();
    if (!baked)
        return;
    const MusicReference& music = m_document->show().music;
    // The song is resolved against the show's file and starts at the stored offset.
    const QString song =
        QString::fromStdString(music.resolvedPath(m_document->filePath().toStdString()));
    m_preview->play(*baked, song, music.offsetMs);
}

void ShowController::showDocument(int selectedClip)
{
    const Show& show = m_document->show();
    // Spans, title and music name are filled in below; selectedClip carries the selection through.
    ShowEditorWidget::View view{show, {}, QString(), QString(), selectedClip};
    for (const ShowClip& clip : show.clips) {
        const auto* item =
            MotionLibrary::instance()->findItemByPath(m_document->resolvedMotionPath(clip));
        // Span is duration times repeat, or 0 for a motion the library doesn't know, so spans stay
        // aligned with the clips.
        view.clipSpansMs.push_back(item ? item->durationMs * clip.repeat : 0);
    }
    const QString file = m_document->filePath().isEmpty() ? tr("not saved yet")
                                                          : displayName(m_document->filePath());
    // For example "Party (party.x.json) *" when modified, or "Party (not saved yet)".
    view.title = tr("%1 (%2)%3")
                     .arg(QString::fromStdString(show.name), file,
                          m_document->isModified() ? QStringLiteral(" *") : QString());
    // Only the file name of the stored path is shown.
    view.musicName = displayName(QString::fromStdString(show.music.path));
    m_panel->showShow(view);
}

void ShowController::chooseMusic()
{
    const QString showPath = m_document->filePath();
    const QString path = QFileDialog::getOpenFileName(
        m_window, tr("Show Music"),
        showPath.isEmpty() ? QString() : QFileInfo(showPath).absolutePath(),
        MusicController::fileFilter());
    if (path.isEmpty())
        return;
    // Named relative to the show once it is saved; until then by its absolute path.
    m_document->setMusic(MusicReference::forFile(path.toStdString(), showPath.toStdString(),
                                                 m_document->show().music.offsetMs));
}

void ShowController::bringForward()
{
    // Walks up to the nearest tab widget and selects the page holding the panel; with none,
    // nothing changes.
    for (QWidget* parent = m_panel->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto* tabs = qobject_cast<QTabWidget*>(parent)) {
            tabs->setCurrentWidget(m_panel);
            return;
        }
    }
}

/*
 * Carries out the File menu's saving and passes opening and starting anew to the owner through the
 * openRequested and newRequested signals. save falls back to saveAs when the document has no
 * writable file of its own. saveAs may first ask for a name, then asks for a path, and only then
 * applies the name through setProperties and writes. writeTo rebases the music path, saves through
 * MotionLibrary, marks the document saved and puts the path at the head of the recent files. The
 * recent-files submenu is rebuilt from RecentFilesList each time it shows or changes. Motion files
 * dropped on the window are caught by an event filter and queued as openRequested once the drag
 * has ended.
 */
#include "views/MotionFileActions.h"

#include "motion/MotionExporter.h"
#include "motion/MotionLibrary.h"
#include "views/MotionDocument.h"
#include "views/MotionSaveDialog.h"
#include "views/PlainMessageBox.h"
#include "views/RecentFilesList.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

MotionFileActions::MotionFileActions(MotionDocument& document, QWidget* window)
    : QObject(window), m_document(document), m_window(window)
{
    // Without this the window gets no drag events at all. The filter installed next takes them
    // first, and because it returns true for drag events, the window's own drag handlers never see
    // them.
    window->setAcceptDrops(true);
    window->installEventFilter(this);
}

void MotionFileActions::addFileActions(QMenu* menu)
{
    menu->addAction(tr("&New"), QKeySequence(Qt::CTRL | Qt::Key_N), this,
                    &MotionFileActions::newRequested);
    menu->addAction(tr("&Open..."), QKeySequence(Qt::CTRL | Qt::Key_O), this,
                    &MotionFileActions::openChosenFile);
    m_recentMenu = menu->addMenu(tr("&Recent Files"));
    m_recentMenu->setToolTipsVisible(true);
    // Rebuilt on showing: another window may have changed the list since.
    connect(m_recentMenu, &QMenu::aboutToShow, this, &MotionFileActions::showRecentFiles);
    // m_recentMenu was set just above, so this first fill is not skipped by showRecentFiles' null
    // check.
    showRecentFiles();
    menu->addSeparator();
    menu->addAction(tr("&Save"), QKeySequence(Qt::CTRL | Qt::Key_S), this,
                    &MotionFileActions::save);
    menu->addAction(tr("Save &As..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), this,
                    &MotionFileActions::saveAs);
    menu->addSeparator();
}

// Closing the window asks about unsaved work; quitting is closing.
void MotionFileActions::addQuitAction(QMenu* menu)
{
    QAction* quit =
        menu->addAction(tr("&Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), m_window, &QWidget::close);
    quit->setMenuRole(QAction::QuitRole);
}

// A built-in motion's resource path is not a file the user can write.
bool MotionFileActions::hasOwnFile() const
{
    const QString& path = m_document.filePath();
    // A resource path such as ":/motions/x.kmo.json" counts as no own file, so save goes through
    // Save As instead of writing into the resources.
    return !path.isEmpty() && !path.startsWith(QStringLiteral(":/"));
}

bool MotionFileActions::save()
{
    if (!hasOwnFile())
        return saveAs();
    return writeTo(m_document.filePath());
}

bool MotionFileActions::saveAs()
{
    const MotionSequence& motion = m_document.motion();
    std::string name = motion.name;
    // The name is asked for only when there is neither a writable file nor a chosen name;
    // cancelling that prompt ends Save As before any file dialog appears.
    if (!hasOwnFile() && !m_document.hasChosenName() && !askForName(name))
        return false;
    // With a file of its own, the dialog proposes that file. Otherwise it proposes the user
    // folder, the name passed through MotionExporter::symbolFor, and ".kmo.json".
    const QString proposed = hasOwnFile()
                                 ? m_document.filePath()
                                 : MotionLibrary::instance()->defaultUserDir() + QLatin1Char('/') +
                                       QString::fromStdString(MotionExporter::symbolFor(name)) +
                                       QStringLiteral(".kmo.json");
    const QString path = MotionSaveDialog::askForPath(m_window, proposed);
    if (path.isEmpty())
        return false;
    // Named only now, so cancelling the file dialog leaves the motion as it was.
    const std::string description = motion.description;
    // The description and loop flag go back as they were, so only a new name can make
    // setProperties report a change. Only then is motionEdited emitted. The description is copied
    // first because motion refers into the document that setProperties changes.
    if (m_document.setProperties(name, description, motion.loop))
        emit motionEdited();
    return writeTo(path);
}

bool MotionFileActions::askForName(std::string& name)
{
    QInputDialog dialog(m_window);
    dialog.setWindowTitle(tr("Name the Motion"));
    dialog.setLabelText(tr("Motion name:"));
    dialog.setTextValue(QString::fromStdString(name));
    // A motion without a name cannot be told apart in the library. The buttons exist once
    // the dialog shows, hence the first check after that.
    const auto requireName = [&dialog] {
        if (auto* buttons = dialog.findChild<QDialogButtonBox*>())
            buttons->button(QDialogButtonBox::Ok)
                ->setEnabled(!dialog.textValue().trimmed().isEmpty());
    };
    connect(&dialog, &QInputDialog::textValueChanged, &dialog, requireName);
    // Both connections use the dialog as context, so neither runs once the local dialog is gone.
    QTimer::singleShot(0, &dialog, requireName);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QString typed = dialog.textValue().trimmed();
    // Guards against an all-blank name even if OK was somehow accepted; name is left untouched on
    // every false return.
    if (typed.isEmpty())
        return false;
    name = typed.toStdString();
    return true;
}

bool MotionFileActions::writeTo(const QString& path)
{
    // The song's path is relative to the motion file, so it follows the file to its new folder.
    MotionSequence motion = m_document.motion();
    motion.music = motion.music.rebased(m_document.filePath().toStdString(), path.toStdString());
    if (!MotionLibrary::instance()->saveMotion(motion, path)) {
        PlainMessageBox::warning(m_window, QStringLiteral("Save Error"),
                                 QStringLiteral("Failed to save motion file:\n%1").arg(path));
        return false;
    }
    // Runs only after a successful write: the document takes the new path first, then the recent
    // files and the saved signal follow.
    m_document.markSaved(motion, path);
    noteOpened(path);
    emit saved(path);
    return true;
}

void MotionFileActions::noteOpened(const QString& path)
{
    RecentFilesList::add(path);
    showRecentFiles();
}

QString MotionFileActions::folderToOpenFrom() const
{
    return hasOwnFile() ? QFileInfo(m_document.filePath()).absolutePath()
                        : MotionLibrary::instance()->defaultUserDir();
}

void MotionFileActions::openChosenFile()
{
    // Returns an empty path on cancel, which the next line turns into no request.
    const QString path = QFileDialog::getOpenFileName(
        m_window, tr("Open Motion Sequence"), folderToOpenFrom(), MotionSaveDialog::fileFilter());
    if (!path.isEmpty())
        emit openRequested(path);
}

void MotionFileActions::showRecentFiles()
{
    if (!m_recentMenu)
        return;
    m_recentMenu->clear();
    const QStringList paths = RecentFilesList::paths();
    int number = 0;
    for (const QString& path : paths) {
        QString fileName = QFileInfo(path).fileName();
        // Entries read "&1 name", "&2 name" and so on, so the digits act as mnemonics. Ampersands
        // in file names are doubled, so "R&D.json" shows literally instead of becoming a shortcut.
        QAction* entry = m_recentMenu->addAction(
            QStringLiteral("&%1 %2").arg(++number).arg(fileName.replace('&', QStringLiteral("&&"))),
            this, [this, path] { emit openRequested(path); });
        entry->setData(path);
        entry->setToolTip(path);
        // A file that is gone stays listed, greyed, in case its drive comes back.
        entry->setEnabled(QFileInfo::exists(path));
    }
    if (!paths.isEmpty())
        m_recentMenu->addSeparator();
    // Clearing rebuilds the menu at once, leaving only the disabled Clear entry.
    QAction* clear = m_recentMenu->addAction(tr("Clear Recent Files"), this, [this] {
        RecentFilesList::clear();
        showRecentFiles();
    });
    clear->setEnabled(!paths.isEmpty());
}

QString MotionFileActions::droppedMotionFile(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    for (const QUrl& url : data->urls()) {
        const QString path = url.toLocalFile();
        // A remote URL is skipped even when it ends in .json. The extension check ignores case, so
        // "Wave.KMO.JSON" is accepted. Only the first match counts.
        if (url.isLocalFile() && path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive))
            return path;
    }
    return {};
}

bool MotionFileActions::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so this one cast serves both event types.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (droppedMotionFile(drag->mimeData()).isEmpty())
            drag->ignore();
        else
            drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QString path = droppedMotionFile(drop->mimeData());
        if (path.isEmpty()) {
            drop->ignore();
            // A drop without a motion file is still consumed, so the window does not act on it.
            return true;
        }
        drop->acceptProposedAction();
        // The prompt and any error open once the drag has ended, not inside it.
        QMetaObject::invokeMethod(
            this, [this, path] { emit openRequested(path); }, Qt::QueuedConnection);
        return true;
    }
    default:
        // Every other event passes on unchanged to the window.
        return QObject::eventFilter(watched, event);
    }
}

/*
 * Routes the file requests from the menu and the library list into one edited document. Each way
 * in (open, load from the library, new, recovery) checks maySetMotionAside before replacing the
 * motion. It then calls document->reset or restoreUnsaved and emits motionReplaced and a status
 * line. Saving goes through the file actions object, whose saved signal brings the library list
 * back to the saved file. The autosave object exists only after startAutosave, so discardRecovery
 * and offerRecovery need that call first. Export samples the document's motion with the player's
 * loop and rate and leaves the document unchanged.
 */
#include "shell/controllers/FilesController.h"

#include "motion/MotionExporter.h"
#include "motion/MotionFileReader.h"
#include "motion/MotionLibrary.h"
#include "motion/MotionPlayer.h"
#include "motion/ShowFile.h"
#include "views/MotionAutosave.h"
#include "views/MotionDocument.h"
#include "views/MotionExportDialog.h"
#include "views/MotionFileActions.h"
#include "views/MotionLibraryWidget.h"
#include "views/PlainMessageBox.h"
#include "views/TimelineWidget.h"

#include <QFileInfo>
#include <QMenu>

#include <utility>

FilesController::FilesController(MotionDocument* document, MotionPlayer* player,
                                 const TimelineWidget* timeline, MotionLibraryWidget* libraryWidget,
                                 QWidget* window)
    : QObject(window), document(document), player(player), timeline(timeline),
      libraryWidget(libraryWidget), window(window),
      fileActions(new MotionFileActions(*document, window))
{
    // New from the menu and New from the library both end in onNewMotionRequested, so both ask
    // about unsaved work in the same way.
    connect(fileActions, &MotionFileActions::newRequested, this,
            &FilesController::onNewMotionRequested);
    // An open from the menu goes through openFile, so a show file chosen there reaches the show
    // opener just as a dropped one does.
    connect(fileActions, &MotionFileActions::openRequested, this, &FilesController::openFile);
    // Forwarded as it is; this class redraws nothing itself.
    connect(fileActions, &MotionFileActions::motionEdited, this, &FilesController::motionEdited);
    connect(fileActions, &MotionFileActions::saved, this, &FilesController::onMotionSaved);
    connect(libraryWidget, &MotionLibraryWidget::motionLoadRequested, this,
            &FilesController::onMotionLoadRequested);
    connect(libraryWidget, &MotionLibraryWidget::newMotionRequested, this,
            &FilesController::onNewMotionRequested);
    connect(libraryWidget, &MotionLibraryWidget::saveMotionRequested, this,
            &FilesController::onSaveMotionRequested);
}

// Quit closes the menu after a separator, and MusicController::addActionsTo relies on that last
// separator to insert its entries above it.
void FilesController::addFileActionsTo(QMenu* menu)
{
    fileActions->addFileActions(menu);
    menu->addAction(QStringLiteral("Export..."), this, &FilesController::onExportClicked);
    menu->addSeparator();
    fileActions->addQuitAction(menu);
}

// Must run before discardRecovery or offerRecovery, which use the autosave pointer without
// checking it for null.
void FilesController::startAutosave()
{
    autosave = new MotionAutosave(document, MotionAutosave::configuredIntervalMs(), window);
    // A failed write only reaches the status bar; editing goes on.
    connect(autosave, &MotionAutosave::writeFailed, this, [this](const QString& reason) {
        emit statusMessage(QStringLiteral("Autosave failed: %1").arg(reason));
    });
}

void FilesController::onMotionLoadRequested(QString filePath)
{
    loadMotionFile(std::move(filePath));
}

bool FilesController::openFile(const QString& filePath)
{
    // Without a show opener set, a show file falls through to the motion loader, and its reader
    // decides whether the file reads.
    if (ShowFile::isShowFile(filePath) && m_openShow)
        return m_openShow(filePath);
    return loadMotionFile(filePath);
}

bool FilesController::loadMotionFile(QString filePath)
{
    MotionSequence loaded;
    const MotionFileReader::Result read = MotionFileReader::read(filePath.toStdString(), loaded);
    if (!read.ok) {
        PlainMessageBox::warning(window, QStringLiteral("Load Error"),
                                 QStringLiteral("Failed to load motion file:\n%1\n\n%2")
                                     .arg(filePath, QString::fromStdString(read.error)));
        return false;
    }
    // The prompt comes only after a good read, so an unreadable file never asks about unsaved
    // work. A cancel here drops the read motion and returns false.
    if (!maySetMotionAside()) {
        return false;
    }
    // reset replaces both the motion and its path; listeners of motionReplaced then show it from
    // its start.
    document->reset(loaded, filePath);
    emit motionReplaced();
    fileActions->noteOpened(filePath);
    // Only a file the list does not show yet is worth rescanning the folders for.
    if (!libraryWidget->selectFile(filePath)) {
        libraryWidget->refresh();
        libraryWidget->selectFile(filePath);
    }
    // Stored in the shared library instance, apart from the recent-files entry that noteOpened
    // records.
    MotionLibrary::instance()->setLastLoadedFile(filePath);
    // The notes text is appended right after the closing quote, so whatever the reader reports
    // stays on the same status line.
    emit statusMessage(QStringLiteral("Loaded motion: '%1'%2")
                           .arg(QString::fromStdString(loaded.name),
                                QString::fromStdString(MotionFileReader::notes(read))));
    return true;
}

// The loop box is not touched: the new motion takes its state.
void FilesController::onNewMotionRequested()
{
    if (!maySetMotionAside()) {
        return;
    }
    // The new motion copies the loop state the timeline shows now, so the motion and the box agree
    // without the box being set.
    MotionSequence standby = MotionSequence::createDefaultStandby();
    standby.loop = timeline->isLoop();
    // An empty path is what the other methods treat as a motion with no file yet.
    document->reset(standby, QString());
    emit motionReplaced();
    emit statusMessage(QStringLiteral("Created new blank motion sequence."));
}

void FilesController::onSaveMotionRequested()
{
    fileActions->save();
}

void FilesController::onMotionSaved(const QString& path)
{
    libraryWidget->showLibrary(); // saving rescanned the folders
    libraryWidget->selectFile(path);
    emit statusMessage(QStringLiteral("Saved motion to '%1'").arg(path));
}

bool FilesController::maySetMotionAside()
{
    // An unmodified document is set aside without a prompt.
    if (!document->isModified()) {
        return true;
    }
    const QMessageBox::StandardButton answer = PlainMessageBox::saveDiscardCancel(
        window, QStringLiteral("Unsaved Changes"),
        QStringLiteral("The motion '%1' has unsaved changes.\nSave them first?")
            .arg(QString::fromStdString(document->motion().name)));
    // With Save, the result of fileActions->save() is the answer itself.
    if (answer == QMessageBox::Save) {
        return fileActions->save();
    }
    // Any answer other than Save or Discard gives false.
    return answer == QMessageBox::Discard;
}

bool FilesController::mayReplaceBySynthesis()
{
    // Short-circuits: an unedited synthesis returns true before any prompt, whatever the modified
    // state.
    return document->isUneditedSynthesis() || maySetMotionAside();
}

void FilesController::discardRecovery()
{
    // Dereferences autosave without a check, so startAutosave must have run.
    autosave->discard();
}

// Restored work is unsaved and keeps its file, so Save writes it back there.
void FilesController::offerRecovery()
{
    // The callback receives the recovered motion and path; restoreUnsaved is used instead of reset
    // so the motion comes back as unsaved work.
    autosave->offerRecovery(window, [this](const MotionAutosave::Recovered& recovered) {
        document->restoreUnsaved(recovered.motion, recovered.filePath);
        emit motionReplaced();
        emit statusMessage(
            QStringLiteral("Restored unsaved changes to '%1' from the last session.%2")
                .arg(QString::fromStdString(recovered.motion.name),
                     QString::fromStdString(MotionFileReader::notes(recovered.check))));
    });
}

// What the player plays (the loop box included), sampled for playback without the studio.
void FilesController::onExportClicked()
{
    MotionSequence played = document->motion();
    played.loop = player->loop();
    // The base name is the file name up to its first dot, so walk.v2.motion gives walk. A motion
    // with no file takes a symbol built from its name.
    const QString baseName = document->filePath().isEmpty()
                                 ? QString::fromStdString(MotionExporter::symbolFor(played.name))
                                 : QFileInfo(document->filePath()).fileName().section('.', 0, 0);
    // The dialog samples at the player's transmit rate; an empty returned path means nothing was
    // exported, and no status is sent.
    const QString path =
        MotionExportDialog::exportMotion(played, baseName, player->txRateHz(), window);
    if (!path.isEmpty())
        emit statusMessage(QStringLiteral("Exported motion to '%1'").arg(path));
}

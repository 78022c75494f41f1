#pragma once

#include <functional>
#include <utility>

#include <QObject>
#include <QString>

class MotionAutosave;
class MotionDocument;
class MotionFileActions;
class MotionLibraryWidget;
class MotionPlayer;
class QMenu;
class QWidget;
class TimelineWidget;

// The edited motion's files: New, Open, Save and the recent files, loading from the
// library, export, the prompt before unsaved work is set aside, and autosave with the
// recovery of work a crashed run left behind. Dialogs open over the window.
class FilesController : public QObject
{
    Q_OBJECT

public:
    FilesController(MotionDocument* document, MotionPlayer* player, const TimelineWidget* timeline,
                    MotionLibraryWidget* libraryWidget, QWidget* window);

    // New, Open..., Recent Files, Save, Save As..., Export..., Quit.
    void addFileActionsTo(QMenu* menu);
    // From now on unsaved work is written to a recovery file.
    void startAutosave();
    // Loads a motion file in place of the edited motion, asking first about unsaved work.
    // By value: the library passes its own selection, which saving in the prompt changes.
    bool loadMotionFile(QString filePath);
    // A file dropped on the window or named on the command line: a show goes to the show
    // editor, anything else is loaded as a motion. True when it opened.
    bool openFile(const QString& filePath);
    void setShowOpener(std::function<bool(const QString&)> openShow)
    {
        m_openShow = std::move(openShow);
    }
    // Asks before unsaved changes are dropped. False keeps the motion as it is: the user
    // cancelled, or the save they chose did not happen.
    bool maySetMotionAside();
    // As maySetMotionAside, but an unedited synthesis is no work to lose.
    bool mayReplaceBySynthesis();
    // The studio closes: there is nothing to recover any more.
    void discardRecovery();
    // At start: offers to restore the work a run that did not end cleanly left behind.
    void offerRecovery();

public slots:
    void onMotionLoadRequested(QString filePath);
    void onNewMotionRequested();
    void onSaveMotionRequested();
    void onExportClicked();

signals:
    // The document holds another motion; it is shown from its start.
    void motionReplaced();
    // The document changed outside its undo history; it is shown where the playhead stands.
    void motionEdited();
    void statusMessage(const QString& text);

private:
    void onMotionSaved(const QString& path);

    MotionDocument* document;
    MotionPlayer* player;
    const TimelineWidget* timeline;
    MotionLibraryWidget* libraryWidget;
    QWidget* window;
    MotionFileActions* fileActions;
    MotionAutosave* autosave = nullptr;
    std::function<bool(const QString&)> m_openShow;
};

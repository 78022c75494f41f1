#pragma once

#include <QObject>
#include <QString>

#include <string>

class MotionDocument;
class QMenu;
class QMimeData;
class QWidget;

// The File menu's work on the edited motion: New, Open, the recent files, Save and Save As,
// Quit, and motion files dropped onto the window. Opening and starting anew are asked of
// the owner (they go through its unsaved-changes prompt); saving happens here.
class MotionFileActions : public QObject
{
    Q_OBJECT

public:
    // Watches the window for dropped files.
    MotionFileActions(MotionDocument& document, QWidget* window);

    // New, Open..., Recent Files, Save and Save As..., in that order.
    void addFileActions(QMenu* menu);
    void addQuitAction(QMenu* menu);

    // The motion's own file; without one, a name and a file as on Save As. False when the
    // user cancelled or the file could not be written (that is reported here).
    bool save();
    // A motion without a file of its own is named first.
    bool saveAs();
    // A motion file was opened: it heads the recent files.
    void noteOpened(const QString& path);

    // The first local motion file (.json) among dropped data; empty when there is none.
    static QString droppedMotionFile(const QMimeData* data);

signals:
    void newRequested();
    void openRequested(const QString& path);
    // Naming a motion before its first save changed it without undo or redo.
    void motionEdited();
    void saved(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool hasOwnFile() const;
    QString folderToOpenFrom() const;
    bool askForName(std::string& name);
    bool writeTo(const QString& path);
    void openChosenFile();
    void showRecentFiles();

    MotionDocument& m_document;
    QWidget* m_window;
    QMenu* m_recentMenu = nullptr;
};

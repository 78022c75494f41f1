#pragma once

#include <QObject>
#include <QString>

#include "motion/MotionSequence.h"

#include <memory>
#include <optional>

class JointMirror;
class MotionPlayer;
class MotionDocument;
class MotionLibraryWidget;
class RobotModel;
class ShowDocument;
class ShowEditorWidget;
class ShowPreviewController;
class UrdfViewerWidget;
class QUndoGroup;
class QUndoStack;
class QWidget;

// The "Show" tab's work: the edited show and its file (New, Open, Save, Save As, the
// prompt before unsaved changes are dropped), clips added from the library selection and
// edited as undoable steps, shows opened from the library, the show played with its song
// in the 3D view, and Bake to Motion, which puts the baked show in the motion editor as an
// unsaved motion.
class ShowController : public QObject
{
    Q_OBJECT

public:
    // The show's preview plays in the viewer beside the editor's player.
    ShowController(MotionDocument* motionDocument, MotionLibraryWidget* library,
                   MotionPlayer* editorPlayer, UrdfViewerWidget* viewer, QWidget* window);
    ~ShowController() override;

    QWidget* panel() const;
    // Mirrored clips need the robot's left-right symmetry.
    void setRobotModel(const RobotModel& model);
    // False keeps the show: the user cancelled, or the save they chose did not happen.
    bool maySetShowAside();
    bool openShowFile(const QString& path);
    // The Edit menu's Undo and Redo work on the show while its tab is shown.
    void shareUndo(QUndoGroup* group);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void statusMessage(const QString& text);
    // The motion editor holds the baked show.
    void motionBaked();

private:
    void newShow();
    void openShow();
    bool save();
    bool saveAs();
    bool saveTo(const QString& path);
    void addClip();
    void chooseMusic();
    // The show baked, or nothing after saying why.
    std::optional<MotionSequence> bakedShow();
    void bake();
    void playOrStop();
    void showDocument(int selectedClip = -1);
    void bringForward();

    MotionDocument* m_motionDocument;
    MotionLibraryWidget* m_library;
    QWidget* m_window;
    ShowDocument* m_document;
    ShowEditorWidget* m_panel;
    ShowPreviewController* m_preview;
    std::unique_ptr<JointMirror> m_mirror;
    QUndoGroup* m_undoGroup = nullptr;
    // The history that was active before the tab was shown, active again when it hides.
    QUndoStack* m_otherHistory = nullptr;
};

#pragma once

#include <QObject>
#include <QString>

class MotionDocument;
class MotionPlayer;
class QMenu;
class QUndoGroup;
class TimelineWidget;

// Edits of the motion asked for on the timeline (keyframes, duration, easing, retiming),
// the undo history's menu entries, and showing the edited motion on the timeline and in
// the player after any change.
class EditingController : public QObject
{
    Q_OBJECT

public:
    EditingController(MotionDocument* document, MotionPlayer* player, TimelineWidget* timeline,
                      QObject* parent);

    // "Undo" and "Redo" with their shortcuts, for whichever history of the group is active:
    // the motion's unless another editor has made its own active.
    void addUndoActionsTo(QMenu* menu);
    QUndoGroup* undoGroup() const { return m_undoGroup; }
    // Shows the edited motion, from its start or where the playhead stands.
    void presentMotion(bool fromStart);
    // The sliders' pose goes into the selected keyframe under the playhead, as one step of
    // the slider gesture; true when it did.
    bool poseKeyframeAtPlayhead(int gesture);

public slots:
    void onAddKeyframeRequested(int timeMs);
    void onDeleteKeyframeRequested(int index);
    void onUpdateKeyframeRequested(int index);
    void onKeyframeSelected(int index);
    void onTimelineDurationChanged(int durationMs);
    void onKeyframeEasingRequested(int index, const QString& easing);
    void onKeyframeMoveRequested(int index, int timeMs);
    void onMotionRestored();

signals:
    void statusMessage(const QString& text);
    // The player's current pose went into a keyframe.
    void poseStored();

private:
    void presentKeyframeEdit(int index);

    MotionDocument* document;
    MotionPlayer* player;
    TimelineWidget* timeline;
    QUndoGroup* m_undoGroup;
};

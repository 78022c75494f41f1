#pragma once

#include "robot/RobotTypes.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class JointMirror;
class KeyframeSelectionEdits;
class MotionDocument;
class QAction;
class QMenu;
class RobotModel;
class TimelineWidget;

// Copy, paste and mirror of poses. Each works on the selected keyframe, as one undoable
// edit of the motion, or, with no keyframe selected, on the pose the sliders hold.
class PoseTools : public QObject
{
    Q_OBJECT

public:
    // How the window's sliders are read and posed.
    struct Sliders
    {
        std::function<JointAngleArray()> pose;
        std::function<void(const JointAngleArray&)> setPose;
    };

    PoseTools(MotionDocument* document, const TimelineWidget* timeline, Sliders sliders,
              QObject* parent);
    ~PoseTools() override;

    // Mirroring needs the robot's joints; without a model it stays unavailable.
    void setRobotModel(const RobotModel& model);
    // "Copy Pose" (Ctrl+C), "Paste Pose" (Ctrl+V), "Mirror Pose", "Mirror Motion".
    void addActionsTo(QMenu* menu);

    // With several keyframes selected, Copy takes them all; keyframes on the clipboard are
    // pasted as keyframes.
    void passSeveralKeyframesTo(KeyframeSelectionEdits* edits);

    void copyPose();
    void pastePose();
    void mirrorPose();
    void mirrorMotion();

    // " Held at the joint limits: ..." naming the channels, or nothing.
    static QString clampedNote(const std::vector<int>& channels);

signals:
    // The motion changed by a direct edit; the window shows it.
    void motionEdited();
    void statusMessage(const QString& text);

private:
    std::optional<int> selectedKeyframe() const;
    void applyPose(const JointAngleArray& angles, const QString& what, const QString& done,
                   const std::vector<int>& clamped);

    MotionDocument* m_document;
    const TimelineWidget* m_timeline;
    Sliders m_sliders;
    std::unique_ptr<JointMirror> m_mirror;
    QList<QAction*> m_mirrorActions;
    KeyframeSelectionEdits* m_keyframeEdits = nullptr;
};

#pragma once

#include "robot/RobotTypes.h"

#include <QObject>
#include <QString>

#include <optional>

class CapturedPoseBar;
class EditingController;
class MotionDocument;
class MotionPlayer;
class RobotLinkController;
class TimelineWidget;

// Teaching by hand: a captured pose stays the pose shown and edited, whatever the playhead
// or the selection does, until a keyframe stores it or the user discards it.
class TeachController : public QObject
{
    Q_OBJECT

public:
    struct Parts
    {
        MotionDocument* document;
        MotionPlayer* player;
        TimelineWidget* timeline;
        RobotLinkController* link;
        EditingController* editing;
    };

    TeachController(Parts parts, CapturedPoseBar* bar, QObject* parent);

    bool isPosePending() const { return pending.has_value(); }

public slots:
    // Captures the robot's pose into the keyframe at the playhead, or a new one there.
    void captureIntoKeyframeHere();
    void discard();

signals:
    void statusMessage(const QString& text);
    // The player's pose changed outside playback; the window shows it.
    void poseShown();

private:
    void hold();
    void release();
    void rememberPose();
    void restorePose();

    Parts parts;
    CapturedPoseBar* bar;
    std::optional<JointAngleArray> pending;
};

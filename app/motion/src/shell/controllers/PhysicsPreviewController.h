#pragma once

#include "physics/PhysicsReport.h"
#include "robot/RobotTypes.h"

#include <QObject>

#include <memory>

class MotionDocument;
class MotionPlayer;
class PhysicsController;
class PhysicsPanel;
class QLabel;
class QMenu;
class RobotModel;
class TimelineWidget;
class UrdfViewerWidget;

// The physics preview in the window: the "Physics" tab, "Simulate Physics" in the Motion
// menu (F5), the verdict in the status bar, a new run after edits when asked, and the
// simulated robot replayed in the 3D view in step with the playhead.
class PhysicsPreviewController : public QObject
{
    Q_OBJECT

public:
    PhysicsPreviewController(MotionDocument* document, MotionPlayer* player,
                             UrdfViewerWidget* viewer, TimelineWidget* timeline, QObject* parent);

    PhysicsPanel* panel() const { return m_panel; }
    PhysicsController* controller() const { return m_physics; }
    QLabel* statusLabel() const { return m_status; }
    void setRobotModel(std::shared_ptr<const RobotModel> model);
    void addActionsTo(QMenu* menu);

private:
    void onPoseShown(const JointAngleArray& angles);
    void showReplay(bool on);
    void showReport(const PhysicsReport& report);

    MotionDocument* m_document;
    MotionPlayer* m_player;
    UrdfViewerWidget* m_viewer;
    TimelineWidget* m_timeline;
    PhysicsController* m_physics;
    PhysicsPanel* m_panel;
    QLabel* m_status;
};

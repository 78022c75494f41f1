#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class MotionDocument;
class QMenu;
class QWidget;
class RobotModel;
class TimelineWidget;

// The Motion menu's ways out of a motion the robot cannot do: "Fit to Servo Speed..."
// retimes it, "Fix Balance" moves the legs of the selected keyframes (or of all) until the
// centre of mass stands inside the feet. Each change is one undo step, and the status bar
// says what changed or why nothing did.
class MotionFitController : public QObject
{
    Q_OBJECT

public:
    MotionFitController(MotionDocument* document, TimelineWidget* timeline, QWidget* window,
                        QObject* parent);

    void setRobotModel(std::shared_ptr<const RobotModel> model);
    void addActionsTo(QMenu* menu);

public slots:
    void fitToServoSpeed();
    void fixBalanceOfSelection();
    void fixBalanceOfAll();

signals:
    // The motion changed by a direct edit; the window shows it.
    void motionEdited();
    void statusMessage(const QString& text);

private:
    void fixBalance(const std::vector<int>& indices);

    MotionDocument* m_document;
    TimelineWidget* m_timeline;
    QWidget* m_window;
    std::shared_ptr<const RobotModel> m_model;
};

#pragma once

#include "physics/PhysicsReport.h"

#include <QWidget>

#include <functional>
#include <optional>

class MotionSequence;
class PhysicsController;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;

// The "Physics" tab: simulates the edited motion on the robot's rigid-body model and shows
// whether it stays up, what it achieves against its design and how hard the servos work.
class PhysicsPanel : public QWidget
{
    Q_OBJECT

public:
    using MotionSource = std::function<MotionSequence()>;

    PhysicsPanel(PhysicsController* controller, MotionSource motion, QWidget* parent = nullptr);

    // One line for the status bar: "🟢 Physics: stays up", "🔴 Physics: falls backward at 1.2
    // s".
    static QString verdictLine(const PhysicsReport& report);
    // Where the nominal run fell, in ms after play, if it did.
    static std::optional<int> fallTimeMs(const PhysicsReport& report);

    bool replayEnabled() const;

public slots:
    void simulate();

signals:
    void replayToggled(bool on);

private:
    void showStarted();
    void showProgress(double share);
    void showReport(const PhysicsReport& report);
    void applyServoClass();
    QString summaryText(const PhysicsReport& report) const;
    void fillJoints(const PhysicsReport::Run& run);

    PhysicsController* m_controller;
    MotionSource m_motion;
    QPushButton* m_simulate;
    QPushButton* m_cancel;
    QProgressBar* m_progress;
    QCheckBox* m_rerun;
    QCheckBox* m_replay;
    QSpinBox* m_cycles;
    QDoubleSpinBox* m_stallTorque;
    QDoubleSpinBox* m_secondsPer60;
    QLabel* m_verdict;
    QLabel* m_summary;
    QTableWidget* m_joints;
};

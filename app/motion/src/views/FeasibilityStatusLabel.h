#pragma once

#include "motion/MotionFeasibility.h"

#include <QLabel>

#include <vector>

// The status bar's verdict on the edited motion: "✔ Motion Feasible", or how many joint
// moves are too fast for the servos and how many keyframe angles lie past a limit.
class FeasibilityStatusLabel : public QLabel
{
    Q_OBJECT

public:
    explicit FeasibilityStatusLabel(QWidget* parent = nullptr);

public slots:
    void showIssues(const std::vector<FeasibilityIssue>& issues);
};

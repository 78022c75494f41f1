#pragma once

#include "motion/MotionFeasibility.h"

#include <QDialog>

#include <vector>

class QTableWidget;
class TimelineWidget;

// "Check Motion": one row per joint move the servos cannot do, with its time span and
// the speed (or angle) it needs against what the joint has. A double-click on a row asks
// to show where that move starts.
class FeasibilityReportDialog : public QDialog
{
    Q_OBJECT

public:
    explicit FeasibilityReportDialog(const std::vector<FeasibilityIssue>& issues,
                                     QWidget* parent = nullptr);
    // The timeline's findings, in a window of its own that shows a segment when asked.
    static void openFor(TimelineWidget* timeline, QWidget* parent);

    QTableWidget* table() const { return m_table; }

signals:
    void segmentActivated(int fromMs);

private:
    QTableWidget* m_table = nullptr;
};

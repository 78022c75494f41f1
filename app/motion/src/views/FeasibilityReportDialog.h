#pragma once

#include "motion/MotionFeasibility.h"

#include <QDialog>

#include <vector>

class QTableWidget;

// "Check Motion": one row per joint move the servos cannot do, with its time span and
// the speed (or angle) it needs against what the joint has. A double-click on a row asks
// to show where that move starts.
class FeasibilityReportDialog : public QDialog
{
    Q_OBJECT

public:
    explicit FeasibilityReportDialog(const std::vector<FeasibilityIssue>& issues,
                                     QWidget* parent = nullptr);

    QTableWidget* table() const { return m_table; }

signals:
    void segmentActivated(int fromMs);

private:
    QTableWidget* m_table = nullptr;
};

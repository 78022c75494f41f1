#pragma once

#include "motion/SpeedFit.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QDoubleSpinBox;

// Asks how to fit a motion to the servos' speed: the share of each joint's velocity limit
// it may use and whether dense runs of keyframes move at their average speed. Both answers
// are remembered for the next time.
class SpeedFitDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SpeedFitDialog(QWidget* parent = nullptr);

    SpeedFit::Options options() const;
    // The options, or nothing when the user cancels.
    static std::optional<SpeedFit::Options> ask(QWidget* parent);

private:
    void remember() const;

    QDoubleSpinBox* m_margin = nullptr;
    QCheckBox* m_linearRuns = nullptr;
};

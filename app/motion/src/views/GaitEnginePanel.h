#pragma once

#include "gait/ParametricGait.h"
#include "motion/MotionSequence.h"

#include <QWidget>

class QComboBox;
class QDoubleSpinBox;
class QPushButton;
class QSpinBox;

// The "Gait Engine" tab: the walk's settings, and the gait they make.
class GaitEnginePanel : public QWidget
{
    Q_OBJECT

public:
    explicit GaitEnginePanel(QWidget* parent = nullptr);

    ParametricGait::GaitParameters parameters() const;
    // The mode as the panel names it, e.g. "Forward Walk".
    QString modeTitle() const;
    // The looping gait the settings describe (Balanced modes plan over the URDF's model).
    MotionSequence synthesize() const;

    QComboBox* gaitModeCombo = nullptr;
    QDoubleSpinBox* strideLengthSpin = nullptr;
    QDoubleSpinBox* stepHeightSpin = nullptr;
    QDoubleSpinBox* pelvisSwaySpin = nullptr;
    QDoubleSpinBox* turnAngleSpin = nullptr;
    QSpinBox* stepCadenceSpin = nullptr;
    QDoubleSpinBox* torsoPitchSpin = nullptr;
    QDoubleSpinBox* armSwingSpin = nullptr;
    QComboBox* armStanceCombo = nullptr;
    QSpinBox* cycleCountSpin = nullptr;
    QPushButton* synthesizeGaitButton = nullptr;

signals:
    void synthesizeRequested();
};

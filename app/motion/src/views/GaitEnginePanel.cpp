/*
 * Builds the gait settings form and turns its current values into a motion. The mode list holds
 * six fixed walks followed by the modes from BalancedGait::modeTitles, and each item carries an id
 * as data. parameters() reads every control into GaitParameters, and synthesize() picks a
 * generator by that id. The Synthesize button only emits synthesizeRequested, so the owner decides
 * when synthesize() runs.
 */
#include "views/GaitEnginePanel.h"

#include "gait/BalancedGait.h"
#include "robot/JointCalibration.h"
#include "robot/RobotModel.h"
#include "views/StudioTheme.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Works for both QSpinBox and QDoubleSpinBox. The range is set before the value: setting 600 ms
// first would clamp it to QSpinBox's default maximum of 99.
template <typename Spin> Spin* spinBox(int min, int max, int value, const QString& suffix)
{
    auto* spin = new Spin;
    spin->setRange(min, max);
    spin->setValue(value);
    spin->setSuffix(suffix);
    return spin;
}

} // namespace

GaitEnginePanel::GaitEnginePanel(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    auto* form = new QFormLayout;
    form->setSpacing(6);

    gaitModeCombo = new QComboBox;
    // The first string is the visible title and the second is stored as item data. parameters()
    // passes the data, not the title, so these ids are what the generators receive.
    const std::pair<const char*, const char*> modes[] = {
        {"Forward Walk", "forward"},        {"Backward Walk", "backward"},
        {"Turn Left", "turn_left"},         {"Turn Right", "turn_right"},
        {"Sidestep Left", "sidestep_left"}, {"Sidestep Right", "sidestep_right"}};
    for (const auto& [text, id] : modes) {
        gaitModeCombo->addItem(QString::fromUtf8(text), QString::fromUtf8(id));
    }
    // The balanced modes come after the fixed ones. Their ids arrive as std::string, hence
    // fromStdString.
    for (const auto& [text, id] : BalancedGait::modeTitles())
        gaitModeCombo->addItem(QString::fromUtf8(text), QString::fromStdString(id));
    strideLengthSpin = spinBox<QDoubleSpinBox>(10, 70, 40, QStringLiteral(" mm"));
    stepHeightSpin = spinBox<QDoubleSpinBox>(5, 45, 25, QStringLiteral(" mm"));
    pelvisSwaySpin = spinBox<QDoubleSpinBox>(5, 35, 18, QStringLiteral(" mm"));
    turnAngleSpin = spinBox<QDoubleSpinBox>(2, 30, 10, QStringLiteral(" °"));
    stepCadenceSpin = spinBox<QSpinBox>(300, 1500, 600, QStringLiteral(" ms"));
    torsoPitchSpin = spinBox<QDoubleSpinBox>(0, 15, 3, QStringLiteral(" °"));
    armSwingSpin = spinBox<QDoubleSpinBox>(0, 45, 20, QStringLiteral(" °"));
    armStanceCombo = new QComboBox;
    armStanceCombo->addItem(QStringLiteral("Natural Swing"), QStringLiteral("natural_swing"));
    armStanceCombo->addItem(QStringLiteral("Martial Arts Guard"), QStringLiteral("guard"));
    armStanceCombo->addItem(QStringLiteral("Held at Sides"), QStringLiteral("held"));
    cycleCountSpin = spinBox<QSpinBox>(1, 10, 2, QStringLiteral(" cycles"));

    gaitModeCombo->setObjectName(QStringLiteral("gaitModeCombo"));
    armStanceCombo->setObjectName(QStringLiteral("armStanceCombo"));
    form->addRow(QStringLiteral("Gait Mode:"), gaitModeCombo);
    form->addRow(QStringLiteral("Stride Length:"), strideLengthSpin);
    form->addRow(QStringLiteral("Step Height:"), stepHeightSpin);
    form->addRow(QStringLiteral("Pelvis Sway:"), pelvisSwaySpin);
    form->addRow(QStringLiteral("Turn Angle:"), turnAngleSpin);
    form->addRow(QStringLiteral("Step Cadence:"), stepCadenceSpin);
    form->addRow(QStringLiteral("Torso Pitch:"), torsoPitchSpin);
    form->addRow(QStringLiteral("Arm Swing:"), armSwingSpin);
    form->addRow(QStringLiteral("Arm Stance:"), armStanceCombo);
    form->addRow(QStringLiteral("Cycle Count:"), cycleCountSpin);
    layout->addLayout(form);

    synthesizeGaitButton = new QPushButton(QStringLiteral("🚀 Synthesize Gait"));
    synthesizeGaitButton->setObjectName(QStringLiteral("synthesizeGaitButton"));
    synthesizeGaitButton->setStyleSheet(StudioTheme::style(StudioTheme::WidgetStyle::AccentButton));
    connect(synthesizeGaitButton, &QPushButton::clicked, this,
            &GaitEnginePanel::synthesizeRequested);
    layout->addWidget(synthesizeGaitButton);
    layout->addStretch();
}

ParametricGait::GaitParameters GaitEnginePanel::parameters() const
{
    ParametricGait::GaitParameters params;
    // Mode and arm stance are the item-data ids, such as "turn_left" or "guard", not the visible
    // titles.
    params.mode = gaitModeCombo->currentData().toString().toStdString();
    params.strideLengthMm = strideLengthSpin->value();
    params.stepHeightMm = stepHeightSpin->value();
    params.swayAmplitudeMm = pelvisSwaySpin->value();
    params.turnAngleDeg = turnAngleSpin->value();
    params.stepDurationMs = stepCadenceSpin->value();
    params.torsoPitchDeg = torsoPitchSpin->value();
    params.armSwingDeg = armSwingSpin->value();
    params.armStance = armStanceCombo->currentData().toString().toStdString();
    params.cycleCount = cycleCountSpin->value();
    return params;
}

QString GaitEnginePanel::modeTitle() const
{
    return gaitModeCombo->currentText();
}

MotionSequence GaitEnginePanel::synthesize() const
{
    const ParametricGait::GaitParameters params = parameters();
    // The robot model is loaded from the URDF resource, with the shared calibration, only for a
    // balanced mode. Generation then branches on whether a model exists, not on the mode itself,
    // so a null model also falls back to ParametricGait.
    const auto model =
        BalancedGait::isBalancedMode(params.mode)
            ? RobotModel::loadShared(":/model/kolvanto.urdf", *JointCalibration::instance())
            : nullptr;
    MotionSequence gait =
        model ? BalancedGait(model).generate(params) : ParametricGait::generateGait(params);
    // The result is marked looping whichever generator produced it.
    gait.loop = true;
    return gait;
}

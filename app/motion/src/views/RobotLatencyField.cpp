/*
 * Holds two latency values, one measured while streaming and one the user chose, and a checkbox
 * that picks which one latencyMs reports. Both are clamped to 0..kMaxMs. The spin box always shows
 * the active value but can only be edited when the user's value is active. showValue refreshes the
 * spin box, its enabled state and the hint after every change. It blocks the spin box's signals
 * while doing so, so showing a value is never taken for a user edit.
 */
#include "views/RobotLatencyField.h"

#include "views/StudioTheme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

RobotLatencyField::RobotLatencyField(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    m_spin = new QSpinBox(this);
    m_spin->setRange(0, kMaxMs);
    m_spin->setSuffix(QStringLiteral(" ms"));
    m_spin->setToolTip(QStringLiteral("The stream runs this far ahead of the playhead, so that "
                                      "the robot moves in step with the window and the music"));
    row->addWidget(m_spin);
    m_measuredCheck = new QCheckBox(QStringLiteral("Measured"), this);
    m_measuredCheck->setToolTip(
        QStringLiteral("Use the delay measured while the robot last followed a stream"));
    m_measuredCheck->setChecked(true);
    row->addWidget(m_measuredCheck);
    row->addStretch();
    column->addLayout(row);
    m_hint = new QLabel(this);
    m_hint->setStyleSheet(StudioTheme::style(StudioTheme::WidgetStyle::FieldNotice));
    m_hint->setWordWrap(true);
    column->addWidget(m_hint);

    // Typing in the spin box changes only the user's value; the measured one changes only through
    // setMeasuredMs.
    connect(m_spin, &QSpinBox::valueChanged, this, &RobotLatencyField::onSpinChanged);
    // toggled fires for changes made in code as well as for clicks, so the display follows
    // setUsesMeasured too.
    connect(m_measuredCheck, &QCheckBox::toggled, this, &RobotLatencyField::showValue);
    // clicked fires only for user clicks, so setUsesMeasured never copies the measurement into the
    // user's value. It is connected after toggled, so showValue runs first and setChosenMs then
    // shows the copied value.
    connect(m_measuredCheck, &QCheckBox::clicked, this, &RobotLatencyField::onMeasuredClicked);
    showValue();
}

void RobotLatencyField::setMeasuredMs(std::optional<int> ms)
{
    // Out-of-range measurements are clamped, not rejected: 750 becomes 500 and -3 becomes 0.
    m_measuredMs = ms ? std::optional<int>(std::clamp(*ms, 0, kMaxMs)) : std::nullopt;
    showValue();
}

void RobotLatencyField::setUsesMeasured(bool measured)
{
    m_measuredCheck->setChecked(measured);
    showValue();
}

bool RobotLatencyField::usesMeasured() const
{
    return m_measuredCheck->isChecked();
}

void RobotLatencyField::setChosenMs(int ms)
{
    m_chosenMs = std::clamp(ms, 0, kMaxMs);
    showValue();
}

int RobotLatencyField::latencyMs() const
{
    // Before any measurement, choosing the measured value gives a latency of 0.
    return usesMeasured() ? m_measuredMs.value_or(0) : m_chosenMs;
}

void RobotLatencyField::onSpinChanged(int ms)
{
    if (!usesMeasured())
        m_chosenMs = ms;
}

// A user who stops using the measurement adjusts it rather than starting from nothing.
void RobotLatencyField::onMeasuredClicked(bool measured)
{
    // Say the measurement is 120 ms: unchecking the box sets the user's value to 120, and whatever
    // the user had chosen before is replaced.
    if (!measured && m_measuredMs)
        setChosenMs(*m_measuredMs);
}

void RobotLatencyField::showValue()
{
    const bool measured = usesMeasured();
    {
        // The blocker is released at the end of this scope, before the enabled state and the hint
        // change.
        const QSignalBlocker quiet(m_spin);
        m_spin->setValue(latencyMs());
    }
    m_spin->setEnabled(!measured);
    // The hint always describes the measurement, whether or not the checkbox is on.
    if (!m_measuredMs) {
        m_hint->setText(
            QStringLiteral("Not measured yet: play a motion with \"Sync to Robot\" to measure."));
    } else {
        m_hint->setText(QStringLiteral("Measured while streaming: %1 ms.").arg(*m_measuredMs));
    }
}

/*
 * Asks for the speed fit's servo margin and its linear-runs choice. ask runs the dialog modally;
 * only when it is accepted does it store both choices, so the next dialog opens with them, and
 * return them as options.
 */
#include "views/SpeedFitDialog.h"

#include "KolvantoVersion.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace {

const char* const kMarginKey = "speedFit/marginPercent";
const char* const kLinearRunsKey = "speedFit/linearRuns";

// Each call opens the same store, named by the organisation and application names.
QSettings studioSettings()
{
    return QSettings(QString::fromLatin1(kolvanto::version::kOrganizationName),
                     QString::fromLatin1(kolvanto::version::kApplicationName));
}

// Stored as text in the C locale, so a studio under another locale reads the same number.
double storedMargin()
{
    bool ok = false;
    const double margin =
        studioSettings().value(QLatin1String(kMarginKey)).toString().toDouble(&ok);
    return ok && margin > 0.0 && margin <= 100.0 ? margin : SpeedFit::kDefaultMarginPercent;
}

} // namespace

SpeedFitDialog::SpeedFitDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Fit to Servo Speed"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral(
        "Stretches only the segments whose joints would move faster than the servos allow; "
        "the rest of the motion keeps its timing."));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* form = new QFormLayout;
    m_margin = new QDoubleSpinBox(this);
    m_margin->setObjectName(QStringLiteral("speedFitMargin"));
    m_margin->setRange(10.0, 100.0);
    // No decimals, so a stored 12.5 is shown and later stored as a whole percent.
    m_margin->setDecimals(0);
    m_margin->setSuffix(QStringLiteral(" %"));
    // setValue clamps to the range, so a stored 5, which storedMargin accepts, shows as 10.
    m_margin->setValue(storedMargin());
    m_margin->setToolTip(QStringLiteral("Share of each joint's velocity limit the motion may use"));
    form->addRow(QStringLiteral("Servo speed margin:"), m_margin);
    layout->addLayout(form);

    m_linearRuns = new QCheckBox(
        QStringLiteral("Move dense runs of short segments at their average speed (linear)"), this);
    m_linearRuns->setObjectName(QStringLiteral("speedFitLinearRuns"));
    m_linearRuns->setToolTip(
        QStringLiteral("Eased keyframes 40 ms apart peak at three times their average speed; "
                       "a linear curve through them needs far less stretching"));
    // Off when nothing is stored yet.
    m_linearRuns->setChecked(studioSettings().value(QLatin1String(kLinearRunsKey), false).toBool());
    layout->addWidget(m_linearRuns);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Fit"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

SpeedFit::Options SpeedFitDialog::options() const
{
    SpeedFit::Options options;
    options.marginPercent = m_margin->value();
    options.linearRuns = m_linearRuns->isChecked();
    return options;
}

void SpeedFitDialog::remember() const
{
    QSettings settings = studioSettings();
    // QString::number writes the C locale, which matches how storedMargin reads it.
    settings.setValue(QLatin1String(kMarginKey), QString::number(m_margin->value()));
    settings.setValue(QLatin1String(kLinearRunsKey), m_linearRuns->isChecked());
}

std::optional<SpeedFit::Options> SpeedFitDialog::ask(QWidget* parent)
{
    SpeedFitDialog dialog(parent);
    // Cancel returns nothing and leaves the stored choices as they were.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The choices are stored only after Fit and are read out before the dialog is destroyed on
    // return.
    dialog.remember();
    return dialog.options();
}

/*
 * Shows the centre-of-mass balance as a styled label. An invalid report shows an unknown state.
 * Otherwise the text and style follow the stability, and the tooltip gives the margin in
 * millimetres in the user's locale.
 */
#include "views/BalanceStatusLabel.h"

#include "views/StudioTheme.h"

#include <QLocale>

namespace {

QString balanceText(BalanceStability stability)
{
    switch (stability) {
    case BalanceStability::Stable:
        return QStringLiteral("🟢 CoM Stable");
    case BalanceStability::NearEdge:
        return QStringLiteral("🟡 CoM Near Edge");
    case BalanceStability::Outside:
        return QStringLiteral("🔴 CoM Outside Support");
    }
    // Reached only for a value outside the three named cases, which gives an empty text.
    return QString();
}

} // namespace

BalanceStatusLabel::BalanceStatusLabel(QWidget* parent)
    : QLabel(balanceText(BalanceStability::Stable), parent)
{
    setObjectName(QStringLiteral("balanceStatus"));
    // The style starts as Stable, matching the initial text.
    setStyleSheet(StudioTheme::style(StudioTheme::WidgetStyle::BalanceStable));
}

void BalanceStatusLabel::showBalance(const BalanceReport& report)
{
    if (!report.valid) {
        // The unknown text differs from every stability text, so the next valid report always
        // restyles the label.
        setText(QStringLiteral("⚪ CoM Unknown"));
        setStyleSheet(StudioTheme::style(StudioTheme::WidgetStyle::BalanceUnknown));
        setToolTip(QStringLiteral("The robot description has no masses or feet to judge by"));
        return;
    }
    // Poses arrive at up to 50 Hz while playing; restyling only on a change keeps that cheap.
    if (text() != balanceText(report.stability)) {
        setText(balanceText(report.stability));
        setStyleSheet(StudioTheme::style(StudioTheme::balanceStyle(report.stability)));
    }
    // The sign picks the wording and the magnitude is shown: -0.0032 m reads "3.2 mm outside".
    const double marginMm = report.marginM * 1000.0;
    setToolTip(marginMm >= 0.0 ? tr("Centre of mass %1 mm inside the support polygon")
                                     .arg(QLocale().toString(marginMm, 'f', 1))
                               : tr("Centre of mass %1 mm outside the support polygon")
                                     .arg(QLocale().toString(-marginMm, 'f', 1)));
}

/*
 * Sums up the feasibility issues in one status label, reusing the theme's balance styles for the
 * feasible and failing looks.
 */
#include "views/FeasibilityStatusLabel.h"

#include "views/StudioTheme.h"

#include <algorithm>

FeasibilityStatusLabel::FeasibilityStatusLabel(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("feasibilityStatus"));
    setToolTip(QStringLiteral("Motion ▸ Check Motion lists the segments"));
}

void FeasibilityStatusLabel::showIssues(const std::vector<FeasibilityIssue>& issues)
{
    if (issues.empty()) {
        setText(QStringLiteral("✔ Motion Feasible"));
        setStyleSheet(StudioTheme::style(StudioTheme::WidgetStyle::BalanceStable));
        return;
    }
    // Any issue that is not TooFast counts as out of range. For example, 5 issues with 3 TooFast
    // give "⚠ Motion: 3 too fast, 2 out of range", while 2 issues that are both TooFast leave out
    // the second part.
    const auto tooFast = std::count_if(issues.begin(), issues.end(), [](const auto& issue) {
        return issue.kind == FeasibilityIssue::Kind::TooFast;
    });
    const auto outOfRange = qsizetype(issues.size()) - tooFast;
    QString text = QStringLiteral("⚠ Motion: %1 too fast").arg(tooFast);
    if (outOfRange > 0)
        text += QStringLiteral(", %1 out of range").arg(outOfRange);
    setText(text);
    setStyleSheet(StudioTheme::style(StudioTheme::WidgetStyle::BalanceOutside));
}

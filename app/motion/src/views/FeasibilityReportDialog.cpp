/*
 * Shows feasibility issues in a read-only table, one row per issue, with the joint, time span,
 * kind and the needed and available figures. A double-click on a row emits segmentActivated with
 * that issue's start time. openFor builds the dialog from a timeline's current issues, connects
 * that signal to the timeline's showSegment and opens the dialog window-modally. The dialog
 * deletes itself when closed.
 */
#include "views/FeasibilityReportDialog.h"

#include "robot/Angles.h"
#include "views/TimelineWidget.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

QString seconds(int ms)
{
    return QLocale().toString(ms / 1000.0, 'f', 3) + QStringLiteral(" s");
}

// Speeds in degrees per second and angles in degrees, as the sliders show them.
QString degrees(double radians, const char* unit)
{
    // Infinity cannot be printed as degrees, so it gets its own text instead of a number.
    if (std::isinf(radians))
        return QStringLiteral("instant jump");
    return QLocale().toString(radToDeg(radians), 'f', 1) + QString::fromUtf8(unit);
}

QStringList rowTexts(const FeasibilityIssue& issue)
{
    const bool fast = issue.kind == FeasibilityIssue::Kind::TooFast;
    // TooFast rows compare speeds and take a per-second unit. Every other kind compares angles and
    // is labelled as past the limit.
    const char* unit = fast ? "°/s" : "°";
    return {QString::fromStdString(issue.jointName),
            seconds(issue.fromMs),
            seconds(issue.toMs),
            fast ? QStringLiteral("too fast") : QStringLiteral("past limit"),
            degrees(issue.needed, unit),
            degrees(issue.available, unit)};
}

} // namespace

FeasibilityReportDialog::FeasibilityReportDialog(const std::vector<FeasibilityIssue>& issues,
                                                 QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("feasibilityReport"));
    setWindowTitle(QStringLiteral("Check Motion"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        issues.empty() ? QStringLiteral("Every joint move is within the servos' speed and range.")
                       : QStringLiteral("%1 joint moves the servos cannot follow:")
                             .arg(qsizetype(issues.size()))));

    const QStringList headers{QStringLiteral("Joint"),  QStringLiteral("From"),
                              QStringLiteral("To"),     QStringLiteral("Problem"),
                              QStringLiteral("Needed"), QStringLiteral("Available")};
    // The table is sized up front, one row per issue and one column per header. The six texts from
    // rowTexts fill each row exactly.
    m_table = new QTableWidget(int(issues.size()), int(headers.size()), this);
    m_table->setHorizontalHeaderLabels(headers);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    for (int row = 0; row < int(issues.size()); ++row) {
        const QStringList texts = rowTexts(issues[std::size_t(row)]);
        for (int col = 0; col < texts.size(); ++col)
            m_table->setItem(row, col, new QTableWidgetItem(texts[col]));
    }
    m_table->resizeColumnsToContents();
    // The start times are captured by value, so the handler does not depend on the issues vector
    // after the constructor returns. Row n maps to starts[n] because both are filled in the same
    // order.
    std::vector<int> starts;
    for (const FeasibilityIssue& issue : issues)
        starts.push_back(issue.fromMs);
    connect(m_table, &QTableWidget::cellDoubleClicked, this,
            [this, starts](int row, int) { emit segmentActivated(starts[std::size_t(row)]); });
    layout->addWidget(m_table, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(640, 400);
}

void FeasibilityReportDialog::openFor(TimelineWidget* timeline, QWidget* parent)
{
    auto* report = new FeasibilityReportDialog(timeline->feasibilityIssues(), parent);
    report->setAttribute(Qt::WA_DeleteOnClose);
    connect(report, &FeasibilityReportDialog::segmentActivated, timeline,
            &TimelineWidget::showSegment);
    report->open();
}

#include "views/TrackingPanel.h"

#include "motion/CheckedFileWrite.h"
#include "motion/MotionLibrary.h"
#include "robot/JointCalibration.h"
#include "views/PlainMessageBox.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace {

enum Column
{
    JointColumn,
    LagColumn,
    RmsColumn,
    PeakColumn,
    ColumnCount,
};

// Rows are reused; a cell is touched only when its text changes, so the table relays out
// only for real news.
void showInCell(QTableWidget* table, int row, int column, const QString& text)
{
    QTableWidgetItem* item = table->item(row, column);
    if (item->text() != text)
        item->setText(text);
}

QString missing()
{
    return QStringLiteral("—");
}

} // namespace

TrackingPanel::TrackingPanel(TrackingRecorder* recorder, QWidget* parent)
    : QWidget(parent), m_recorder(recorder)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    auto* jointRow = new QHBoxLayout;
    jointRow->addWidget(new QLabel(QStringLiteral("Joint:")));
    m_jointCombo = new QComboBox;
    m_jointCombo->setObjectName(QStringLiteral("trackingJointCombo"));
    for (int channel = 0; channel < kServoCount; ++channel)
        m_jointCombo->addItem(jointLabel(channel), channel);
    jointRow->addWidget(m_jointCombo, 1);
    layout->addLayout(jointRow);

    m_commandedSeries = new QLineSeries;
    m_commandedSeries->setName(QStringLiteral("Commanded"));
    m_reportedSeries = new QLineSeries;
    m_reportedSeries->setName(QStringLiteral("Reported"));
    m_chart = new QChart;
    m_chart->setTheme(QChart::ChartThemeDark);
    m_chart->addSeries(m_commandedSeries);
    m_chart->addSeries(m_reportedSeries);
    m_timeAxis = new QValueAxis;
    m_timeAxis->setTitleText(QStringLiteral("Time (s)"));
    m_pwmAxis = new QValueAxis;
    m_pwmAxis->setTitleText(QStringLiteral("PWM"));
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
    m_chart->addAxis(m_pwmAxis, Qt::AlignLeft);
    for (QLineSeries* series : {m_commandedSeries, m_reportedSeries}) {
        series->attachAxis(m_timeAxis);
        series->attachAxis(m_pwmAxis);
    }
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    auto* chartView = new QChartView(m_chart);
    chartView->setObjectName(QStringLiteral("trackingChart"));
    chartView->setMinimumHeight(200);
    layout->addWidget(chartView, 1);

    m_table = new QTableWidget(0, ColumnCount);
    m_table->setObjectName(QStringLiteral("trackingTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Joint"), QStringLiteral("Lag\n(ms)"),
                                        QStringLiteral("RMS error\n(PWM)"),
                                        QStringLiteral("Peak error\n(PWM)")});
    m_table->verticalHeader()->hide();
    m_table->setRowCount(kServoCount);
    for (int row = 0; row < kServoCount; ++row) {
        for (int column = 0; column < ColumnCount; ++column) {
            auto* item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            m_table->setItem(row, column, item);
        }
    }
    // The figures always show; in a narrow tab the joint's name wraps onto a second line
    // rather than losing its end.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(JointColumn, QHeaderView::Stretch);
    m_table->setWordWrap(true);
    m_table->setTextElideMode(Qt::ElideNone);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(m_table, 1);

    auto* exportRow = new QHBoxLayout;
    m_exportButton = new QPushButton(QStringLiteral("Export CSV..."));
    m_exportButton->setObjectName(QStringLiteral("trackingExportButton"));
    m_exportLabel = new QLabel;
    m_exportLabel->setObjectName(QStringLiteral("trackingExportLabel"));
    m_exportLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    exportRow->addWidget(m_exportButton);
    exportRow->addWidget(m_exportLabel, 1);
    layout->addLayout(exportRow);

    m_refreshTimer.setInterval(kPlotRefreshMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &TrackingPanel::onRefreshTimeout);
    connect(m_exportButton, &QPushButton::clicked, this, &TrackingPanel::onExportClicked);
    connect(m_jointCombo, &QComboBox::currentIndexChanged, this, [this] {
        m_plotStale = true;
        refreshPlot();
    });
    connect(m_table, &QTableWidget::cellClicked, this, [this](int row) {
        selectChannel(m_table->item(row, JointColumn)->data(Qt::UserRole).toInt());
    });
    connect(m_recorder, &TrackingRecorder::runStarted, this, [this] { m_ticksSinceTable = 0; });
}

QString TrackingPanel::jointLabel(int channel)
{
    QString name = QString::fromStdString(JointCalibration::instance()->getCalibration(channel).name);
    name.remove(QStringLiteral("_joint"));
    name.replace(QLatin1Char('_'), QLatin1Char(' '));
    return QStringLiteral("%1 %2").arg(channel).arg(name);
}

int TrackingPanel::selectedChannel() const
{
    return m_jointCombo->currentData().toInt();
}

void TrackingPanel::selectChannel(int channel)
{
    m_jointCombo->setCurrentIndex(m_jointCombo->findData(channel));
}

void TrackingPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshNow();
    m_refreshTimer.start();
}

void TrackingPanel::hideEvent(QHideEvent* event)
{
    m_refreshTimer.stop();
    QWidget::hideEvent(event);
}

void TrackingPanel::refreshNow()
{
    m_plotStale = true;
    refreshPlot();
    refreshTable();
}

void TrackingPanel::onRefreshTimeout()
{
    refreshPlot();
    if (++m_ticksSinceTable * kPlotRefreshMs >= kTableRefreshMs)
        refreshTable();
}

void TrackingPanel::refreshPlot()
{
    if (!m_plotStale && m_recorder->revision() == m_plottedRevision)
        return;
    m_plotStale = false;
    m_plottedRevision = m_recorder->revision();
    const std::int32_t latest = m_recorder->latestMs();
    const std::int32_t from = std::max(0, latest - kPlotWindowMs);
    PwmRange range;
    fillSeries(m_commandedSeries, TrackingRecorder::Trace::Commanded, from, range);
    fillSeries(m_reportedSeries, TrackingRecorder::Trace::Reported, from, range);
    m_timeAxis->setRange(from / 1000.0, std::max(from + kPlotWindowMs, latest) / 1000.0);
    if (range.low <= range.high)
        m_pwmAxis->setRange(range.low - kPwmMargin, range.high + kPwmMargin);
}

void TrackingPanel::fillSeries(QLineSeries* series, TrackingRecorder::Trace trace,
                               std::int32_t fromMs, PwmRange& range)
{
    m_recorder->samplesSince(selectedChannel(), trace, fromMs, m_samples);
    m_points.clear();
    for (const TrackingRecorder::Sample& sample : m_samples) {
        m_points.append(QPointF(sample.timeMs / 1000.0, sample.pwm));
        range.low = std::min(range.low, sample.pwm);
        range.high = std::max(range.high, sample.pwm);
    }
    series->replace(m_points);
}

void TrackingPanel::refreshTable()
{
    m_ticksSinceTable = 0;
    if (m_recorder->revision() == m_tabledRevision && !m_shown.empty())
        return;
    m_tabledRevision = m_recorder->revision();
    m_shown = m_recorder->analyse();
    for (int row = 0; row < static_cast<int>(m_shown.size()); ++row) {
        const TrackingRecorder::JointTracking& joint = m_shown[row];
        const bool measured = joint.samples > 0;
        m_table->item(row, JointColumn)->setData(Qt::UserRole, joint.channel);
        showInCell(m_table, row, JointColumn, jointLabel(joint.channel));
        showInCell(m_table, row, LagColumn,
                   joint.lagKnown ? QString::number(joint.lagMs) : missing());
        showInCell(m_table, row, RmsColumn,
                   measured ? QLocale().toString(joint.rmsError, 'f', 1) : missing());
        showInCell(m_table, row, PeakColumn,
                   measured ? QString::number(joint.peakError) : missing());
    }
    emit trackingShown();
}

void TrackingPanel::onExportClicked()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export Tracking"),
                                                      MotionLibrary::instance()->defaultUserDir() +
                                                          QStringLiteral("/tracking.csv"),
                                                      QStringLiteral("CSV files (*.csv)"));
    if (path.isEmpty())
        return;
    QString why;
    if (!CheckedFileWrite::write(path, QByteArray::fromStdString(m_recorder->csv()), &why)) {
        PlainMessageBox::warning(this, QStringLiteral("Export Error"),
                                 QStringLiteral("Failed to export tracking:\n%1").arg(why));
        return;
    }
    m_exportLabel->setText(QStringLiteral("Exported to %1").arg(path));
}

#pragma once

#include "motion/TrackingRecorder.h"

#include <QList>
#include <QPointF>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <limits>
#include <vector>

class QChart;
class QComboBox;
class QLabel;
class QLineSeries;
class QPushButton;
class QTableWidget;
class QValueAxis;

// The "Tracking" tab: commanded against reported PWM of one joint over the last seconds,
// each joint's lag and errors over the run (worst first), and a CSV export. It redraws
// only while visible, at most kPlotRefreshMs apart, and recomputes the table at most every
// kTableRefreshMs; the recorder is borrowed.
class TrackingPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kPlotRefreshMs = 100;
    static constexpr int kTableRefreshMs = 1000;
    static constexpr int kPlotWindowMs = 10000;

    explicit TrackingPanel(TrackingRecorder* recorder, QWidget* parent = nullptr);

    int selectedChannel() const;
    void selectChannel(int channel);
    // The analysis the table shows, worst first.
    const std::vector<TrackingRecorder::JointTracking>& shownTracking() const { return m_shown; }
    // Brings plot and table up to date with the recorder now.
    void refreshNow();

    static QString jointLabel(int channel);

signals:
    // After each table refresh.
    void trackingShown();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private slots:
    void onRefreshTimeout();
    void onExportClicked();

private:
    struct PwmRange
    {
        int low = std::numeric_limits<int>::max();
        int high = std::numeric_limits<int>::min();
    };
    static constexpr double kPwmMargin = 5.0;

    void refreshPlot();
    void refreshTable();
    void fillSeries(QLineSeries* series, TrackingRecorder::Trace trace, std::int32_t fromMs,
                    PwmRange& range);

    TrackingRecorder* m_recorder;
    QComboBox* m_jointCombo = nullptr;
    QChart* m_chart = nullptr;
    QLineSeries* m_commandedSeries = nullptr;
    QLineSeries* m_reportedSeries = nullptr;
    QValueAxis* m_timeAxis = nullptr;
    QValueAxis* m_pwmAxis = nullptr;
    QTableWidget* m_table = nullptr;
    QPushButton* m_exportButton = nullptr;
    QLabel* m_exportLabel = nullptr;
    QTimer m_refreshTimer;
    std::uint64_t m_plottedRevision = 0;
    std::uint64_t m_tabledRevision = 0;
    int m_ticksSinceTable = 0;
    bool m_plotStale = true;
    std::vector<TrackingRecorder::JointTracking> m_shown;
    // Reused between refreshes so that redrawing allocates nothing once warmed up.
    std::vector<TrackingRecorder::Sample> m_samples;
    QList<QPointF> m_points;
};

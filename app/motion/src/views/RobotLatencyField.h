#pragma once

#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QSpinBox;

// The robot's latency as the settings offer it: by default what streaming last measured,
// or a value the user sets. The measured value is kept apart from the user's, so going
// back to it needs no new measurement.
class RobotLatencyField : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxMs = 500;

    explicit RobotLatencyField(QWidget* parent = nullptr);

    void setMeasuredMs(std::optional<int> ms);
    std::optional<int> measuredMs() const { return m_measuredMs; }
    void setUsesMeasured(bool measured);
    bool usesMeasured() const;
    void setChosenMs(int ms);
    int chosenMs() const { return m_chosenMs; }
    // What the stream is shifted by: the measured value (0 before any) or the user's.
    int latencyMs() const;

private:
    void showValue();
    void onSpinChanged(int ms);
    void onMeasuredClicked(bool measured);

    QSpinBox* m_spin = nullptr;
    QCheckBox* m_measuredCheck = nullptr;
    QLabel* m_hint = nullptr;
    std::optional<int> m_measuredMs;
    int m_chosenMs = 0;
};

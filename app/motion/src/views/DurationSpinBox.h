#pragma once

#include <QDoubleSpinBox>

// The timeline's duration box, in seconds to the millisecond. It shows every duration a
// motion can hold and takes only whole numbers it can honour: anything else is rejected
// on Enter or focus loss with a reason, and the box keeps its previous value.
class DurationSpinBox : public QDoubleSpinBox
{
    Q_OBJECT

public:
    static constexpr double kMinTypedSeconds = 0.1;

    explicit DurationSpinBox(QWidget* parent = nullptr);

    // Why the text cannot be taken, or empty when it can.
    QString rejectionOf(const QString& text) const;

    QValidator::State validate(QString& text, int& pos) const override;
    double valueFromText(const QString& text) const override;
    QString textFromValue(double value) const override;

signals:
    void inputRejected(const QString& reason);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Seconds in the display locale or with a decimal point; false for anything else.
    bool parseSeconds(const QString& text, double& seconds) const;
    void reportRejection();
};

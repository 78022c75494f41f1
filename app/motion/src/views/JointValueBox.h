#pragma once

#include <QLineEdit>

// A joint's angle beside its slider, in degrees with one decimal. The user may type an
// angle: it is read in the display locale or with a decimal point, and taken on Enter or
// when the box loses focus if it lies within the slider's range; anything else is refused
// with the reason, and the box shows the joint's angle again. Escape drops the typing.
class JointValueBox : public QLineEdit
{
    Q_OBJECT

public:
    // The range in tenths of a degree, as the joint's slider has it.
    JointValueBox(int minimumTenths, int maximumTenths, QWidget* parent = nullptr);

    // What the box shows, unless the user is typing in it.
    void showAngle(double degrees);
    QString textOf(double degrees) const;
    // Why the text cannot be taken, or empty when it can (then tenths holds the angle).
    QString rejectionOf(const QString& text, int& tenths) const;

signals:
    // A typed angle, in tenths of a degree, within the range.
    void valueEdited(int tenths);
    void inputRejected(const QString& reason);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Wide enough for the longest angle any joint can show, so no sign or digit is cut off.
    int fittingWidth();
    void commit();
    void showCurrentAngle();

    int m_minimumTenths;
    int m_maximumTenths;
    double m_degrees = 0.0;
};

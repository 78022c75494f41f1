#include "views/DurationSpinBox.h"

#include <QKeyEvent>
#include <QToolTip>

#include <climits>
#include <cmath>

namespace {

constexpr int kDecimals = 3;
// 10 ms is the shortest duration the timeline keeps; INT_MAX ms the longest a file holds.
constexpr double kMinSeconds = 0.01;
constexpr double kMaxSeconds = INT_MAX / 1000.0;

} // namespace

DurationSpinBox::DurationSpinBox(QWidget* parent) : QDoubleSpinBox(parent)
{
    QLocale display = locale();
    display.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    setLocale(display);
    setDecimals(kDecimals);
    setRange(kMinSeconds, kMaxSeconds);
    setSingleStep(0.1);
    setSuffix(QStringLiteral(" s"));
    // Only committed input changes the motion, not every keystroke on the way.
    setKeyboardTracking(false);
}

bool DurationSpinBox::parseSeconds(const QString& text, double& seconds) const
{
    QString number = text;
    if (number.endsWith(suffix()))
        number.chop(suffix().size());
    number = number.trimmed();
    bool ok = false;
    seconds = locale().toDouble(number, &ok);
    if (!ok)
        seconds = QLocale::c().toDouble(number, &ok);
    return ok && std::isfinite(seconds);
}

QString DurationSpinBox::rejectionOf(const QString& text) const
{
    double seconds = 0;
    if (!parseSeconds(text, seconds))
        return QStringLiteral("\"%1\" is not a duration in seconds.").arg(text);
    if (seconds < kMinTypedSeconds)
        return QStringLiteral("A motion lasts at least %1 s.").arg(textFromValue(kMinTypedSeconds));
    if (std::round(seconds * 1000) > INT_MAX)
        return QStringLiteral("A motion lasts at most %1 s.").arg(textFromValue(kMaxSeconds));
    return {};
}

// Never Invalid: a refused keystroke would go unexplained. Text that cannot be taken stays
// Intermediate until it is committed, and is then rejected with a reason.
QValidator::State DurationSpinBox::validate(QString& text, int&) const
{
    return rejectionOf(text).isEmpty() ? QValidator::Acceptable : QValidator::Intermediate;
}

double DurationSpinBox::valueFromText(const QString& text) const
{
    double seconds = 0;
    return parseSeconds(text, seconds) ? seconds : value();
}

// Whole milliseconds with at least one decimal: "1.6", "0.25", "2000000.0".
QString DurationSpinBox::textFromValue(double value) const
{
    QString text = locale().toString(value, 'f', kDecimals);
    const QString point = locale().decimalPoint();
    while (text.endsWith(QLatin1Char('0')) && !text.endsWith(point + QLatin1Char('0')))
        text.chop(1);
    return text;
}

void DurationSpinBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        reportRejection();
    QDoubleSpinBox::keyPressEvent(event);
}

void DurationSpinBox::focusOutEvent(QFocusEvent* event)
{
    reportRejection();
    QDoubleSpinBox::focusOutEvent(event);
}

void DurationSpinBox::reportRejection()
{
    const QString reason = rejectionOf(text());
    if (reason.isEmpty())
        return;
    QToolTip::showText(mapToGlobal(rect().bottomLeft()), reason, this);
    emit inputRejected(reason);
}

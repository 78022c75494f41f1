/*
 * An edit box for one joint's angle. It shows m_degrees with one decimal and a degree sign, and
 * turns typed text into whole tenths within the slider's range. editingFinished drives commit,
 * which checks the text through rejectionOf and then either emits valueEdited or shows the reason
 * in a tool tip and emits inputRejected. Both paths end by displaying m_degrees again.
 */
#include "views/JointValueBox.h"

#include "robot/Angles.h"
#include "robot/JointCalibration.h"
#include "views/StudioTheme.h"

#include <QKeyEvent>
#include <QLocale>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

const QString kDegreeSign = QStringLiteral("°");

} // namespace

JointValueBox::JointValueBox(int minimumTenths, int maximumTenths, QWidget* parent)
    : QLineEdit(parent), m_minimumTenths(minimumTenths), m_maximumTenths(maximumTenths)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setStyleSheet(StudioTheme::style(StudioTheme::WidgetStyle::JointValue));
    setToolTip(QStringLiteral("Type an angle between %1 and %2")
                   .arg(textOf(m_minimumTenths / 10.0), textOf(m_maximumTenths / 10.0)));
    setFixedWidth(fittingWidth());
    showCurrentAngle();
    connect(this, &QLineEdit::editingFinished, this, &JointValueBox::commit);
}

QString JointValueBox::textOf(double degrees) const
{
    return locale().toString(degrees, 'f', 1) + kDegreeSign;
}

int JointValueBox::fittingWidth()
{
    // Border, padding, the line edit's own margins and the cursor.
    constexpr int kChromePx = 18;
    // The box is polished first so the style sheet's font is in effect before measuring.
    ensurePolished();
    const QFontMetrics metrics(font());
    int widest = 0;
    // Joint limits are in radians and are converted before measuring. The widest text across all
    // joints sizes every box, with a floor of 52 px.
    for (const auto& [channel, limit] : JointCalibration::instance()->getAllLimits()) {
        for (const double angle : {limit.lower, limit.upper})
            widest = std::max(widest, metrics.horizontalAdvance(textOf(angle * kRadToDeg)));
    }
    return std::max(52, widest + kChromePx);
}

void JointValueBox::showAngle(double degrees)
{
    m_degrees = degrees;
    // While the user has unsaved typing in a focused box, a new angle is only stored. It shows
    // once the edit is committed or dropped.
    if (hasFocus() && isModified())
        return;
    showCurrentAngle();
}

void JointValueBox::showCurrentAngle()
{
    setText(textOf(m_degrees));
}

QString JointValueBox::rejectionOf(const QString& text, int& tenths) const
{
    QString number = text.trimmed();
    if (number.endsWith(kDegreeSign))
        number.chop(kDegreeSign.size());
    number = number.trimmed();
    bool ok = false;
    double degrees = locale().toDouble(number, &ok);
    if (!ok)
        degrees = QLocale::c().toDouble(number, &ok);
    if (!ok || !std::isfinite(degrees))
        return QStringLiteral("\"%1\" is not an angle in degrees.").arg(text);
    // The check is done in rounded tenths. With a range of -900..900, "12.34" becomes 123 and is
    // taken, while "90.06" rounds to 901 and is refused.
    const double rounded = std::round(degrees * 10.0);
    if (rounded < m_minimumTenths || rounded > m_maximumTenths) {
        return QStringLiteral("This joint turns from %1 to %2.")
            .arg(textOf(m_minimumTenths / 10.0), textOf(m_maximumTenths / 10.0));
    }
    tenths = int(rounded);
    return {};
}

void JointValueBox::commit()
{
    if (!isModified())
        return;
    // The modified flag is cleared first, so a second editingFinished for the same text, such as
    // Enter followed by focus loss, does nothing.
    setModified(false);
    int tenths = 0;
    const QString reason = rejectionOf(text(), tenths);
    if (!reason.isEmpty()) {
        QToolTip::showText(mapToGlobal(rect().bottomLeft()), reason, this);
        showCurrentAngle();
        emit inputRejected(reason);
        return;
    }
    emit valueEdited(tenths);
    showCurrentAngle();
}

void JointValueBox::keyPressEvent(QKeyEvent* event)
{
    // Escape without pending typing, and every other key, go to QLineEdit unchanged.
    if (event->key() != Qt::Key_Escape || !isModified()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    setModified(false);
    showCurrentAngle();
}

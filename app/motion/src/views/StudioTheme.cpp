#include "views/StudioTheme.h"

#include <QColor>
#include <QFile>

#include <utility>

namespace StudioTheme {

namespace {

const char* const kAccent = "#00ADB5";
const char* const kText = "#f0f0f5";
const char* const kBalanceStable = "#00ff88";
const char* const kBalanceNearEdge = "#ffaa00";
const char* const kBalanceOutside = "#ff5555";

const char* balanceColourName(BalanceStability stability)
{
    switch (stability) {
    case BalanceStability::Stable:
        return kBalanceStable;
    case BalanceStability::NearEdge:
        return kBalanceNearEdge;
    case BalanceStability::Outside:
        return kBalanceOutside;
    }
    return kBalanceStable;
}

const char* styleText(WidgetStyle which)
{
    switch (which) {
    case WidgetStyle::LinkDisconnected:
        return "color: #ff5555; padding-right: 15px; font-weight: bold;";
    case WidgetStyle::LinkConnecting:
        return "color: #ffaa00; padding-right: 15px; font-weight: bold;";
    case WidgetStyle::LinkConnected:
        return "color: #00ff88; padding-right: 15px; font-weight: bold;";
    case WidgetStyle::PlannedViewHeading:
        return "color: #00ADB5; padding: 2px 6px;";
    case WidgetStyle::TelemetryViewHeading:
        return "color: #00ff88; padding: 2px 6px;";
    case WidgetStyle::TransparentScrollArea:
        return "QScrollArea { border: none; background: transparent; }";
    case WidgetStyle::TransparentBackground:
        return "background: transparent;";
    case WidgetStyle::JointValue:
        return "font-size: 11px; font-weight: bold; color: #00e5ff; background-color: #16161e; "
               "border: 1px solid #363648; border-radius: 3px; padding: 1px 4px;";
    case WidgetStyle::JointSlider:
        return "QSlider::groove:horizontal { height: 4px; background: #32323e; border-radius: 2px; "
               "}"
               "QSlider::sub-page:horizontal { background: #00ADB5; border-radius: 2px; }"
               "QSlider::handle:horizontal { background: #ffffff; border: 2px solid #00ADB5;"
               " width: 14px; height: 14px; margin: -6px 0; border-radius: 8px; }"
               "QSlider::handle:horizontal:hover { background: #00e5ff; border: 2px solid #ffffff; "
               "}";
    case WidgetStyle::AccentButton:
        return "background-color: #00ADB5; color: #ffffff; font-weight: bold; "
               "padding: 8px; border-radius: 4px;";
    case WidgetStyle::UpdateBadge:
        return "background-color: #00ADB5; color: #ffffff; font-weight: bold; "
               "padding: 2px 10px; border-radius: 3px;";
    case WidgetStyle::EmergencyStop:
        return "background-color: #882222; color: #ffffff; font-weight: bold;";
    case WidgetStyle::BalanceStable:
        return "color: #00ff88; font-weight: bold; padding: 0 10px;";
    case WidgetStyle::BalanceNearEdge:
        return "color: #ffaa00; font-weight: bold; padding: 0 10px;";
    case WidgetStyle::BalanceOutside:
        return "color: #ff5555; font-weight: bold; padding: 0 10px;";
    case WidgetStyle::BalanceUnknown:
        return "color: #aaaaaa; font-weight: bold; padding: 0 10px;";
    }
    return "";
}

} // namespace

QPalette palette()
{
    QPalette result;
    const std::pair<QPalette::ColorRole, const char*> roles[] = {
        {QPalette::Window, "#1e1e24"},
        {QPalette::WindowText, kText},
        {QPalette::Base, "#16161a"},
        {QPalette::AlternateBase, "#22222a"},
        {QPalette::ToolTipBase, "#26262e"},
        {QPalette::ToolTipText, "#ffffff"},
        {QPalette::Text, kText},
        {QPalette::Button, "#2a2a34"},
        {QPalette::ButtonText, "#ffffff"}};
    for (const auto& [role, colour] : roles)
        result.setColor(role, QColor(QString::fromLatin1(colour)));
    return result;
}

QString windowStyleSheet()
{
    QFile file(QStringLiteral(":/theme/studio.qss"));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("the studio theme :/theme/studio.qss is missing");
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

QString style(WidgetStyle which)
{
    return QString::fromLatin1(styleText(which));
}

WidgetStyle balanceStyle(BalanceStability stability)
{
    switch (stability) {
    case BalanceStability::Stable:
        return WidgetStyle::BalanceStable;
    case BalanceStability::NearEdge:
        return WidgetStyle::BalanceNearEdge;
    case BalanceStability::Outside:
        return WidgetStyle::BalanceOutside;
    }
    return WidgetStyle::BalanceUnknown;
}

QColor balanceColour(BalanceStability stability)
{
    return QColor(QString::fromLatin1(balanceColourName(stability)));
}

QString jointTitleHtml(int channel, const QString& displayName)
{
    return QStringLiteral("<span style='color: %1; font-size: 10px; font-weight: bold;'>CH%2</span>"
                          " <span style='color: %3; font-size: 11px; font-weight: bold;'>%4</span>")
        .arg(QString::fromLatin1(kAccent), QString::number(channel), QString::fromLatin1(kText),
             displayName.toHtmlEscaped());
}

} // namespace StudioTheme

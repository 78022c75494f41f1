#pragma once

#include <QPalette>
#include <QString>

// The studio's dark theme in one place: the window's palette and style sheet (the resource
// ":/theme/studio.qss") and the styles of the few widgets that carry one of their own.
namespace StudioTheme {

enum class WidgetStyle
{
    LinkDisconnected,
    LinkConnecting,
    LinkConnected,
    PlannedViewHeading,
    TelemetryViewHeading,
    TransparentScrollArea,
    TransparentBackground,
    JointValue,
    JointSlider,
    AccentButton,
    UpdateBadge,
    EmergencyStop,
    BalanceStable,
};

QPalette palette();
// Empty, with a warning, when the resource bundle is not registered.
QString windowStyleSheet();
QString style(WidgetStyle which);
// A joint slider's title: the channel number and the joint's display name.
QString jointTitleHtml(int channel, const QString& displayName);

} // namespace StudioTheme

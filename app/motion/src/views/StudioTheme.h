#pragma once

#include "robot/StaticBalance.h"

#include <QColor>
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
    BalanceNearEdge,
    BalanceOutside,
    BalanceUnknown,
    RobotAnswering,
    RobotSilent,
    RobotUnknown,
    FieldError,
    FieldNotice,
    RateValue,
    TimelinePlay,
    TimelinePause,
    TimelineStop,
    TimelineCaption,
    TimelineTimeField,
    TimelineTime,
    TimelineScrubber,
    LibraryList,
    LibraryPlay,
    LibraryDetail,
    LibraryDuration,
    UpdateDialog,
    UpdateTitle,
    UpdatePhaseBadge,
    UpdateMetadata,
};

// Colours the studio paints with itself rather than through a style.
enum class Colour
{
    TrackGround,
    TrackTick,
    Keyframe,
    KeyframeOutline,
    SelectedKeyframe,
    SelectedKeyframeOutline,
    Playhead,
    UnloadableEntry,
    SelectionBand,
    RulerText,
    RulerTick,
    BeatLine,
    BarLine,
    WaveformGround,
    Waveform,
};

QPalette palette();
// Empty, with a warning, when the resource bundle is not registered.
QString windowStyleSheet();
QString style(WidgetStyle which);
QColor colour(Colour which);
// The balance label's style, and the colour the viewer and the timeline mark a pose with.
WidgetStyle balanceStyle(BalanceStability stability);
QColor balanceColour(BalanceStability stability);
// A joint slider's title: the channel number and the joint's display name.
QString jointTitleHtml(int channel, const QString& displayName);

} // namespace StudioTheme

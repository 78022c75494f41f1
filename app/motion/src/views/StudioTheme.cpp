/*
 * Holds the studio's colours and style sheets as literals and hands them out by enum. palette sets
 * nine roles from a table, and windowStyleSheet reads the theme from the resource bundle. style
 * looks up a widget's own sheet through three chained switches: styleText handles general controls
 * and passes everything else to timelineAndLibraryStyleText, which in turn passes the rest to
 * updateStyleText, whose default is an empty sheet. colour returns the painted colours as QColor
 * values, and the balance helpers turn a BalanceStability into either a label style or a colour.
 * Nothing is cached; every call builds its value anew.
 */
#include "views/StudioTheme.h"

#include <QColor>
#include <QFile>

#include <utility>

namespace StudioTheme {

namespace {

// kText feeds both the palette's text roles and jointTitleHtml, so the rich-text joint titles
// match the palette. kAccent is used only by jointTitleHtml.
const char* const kAccent = "#00ADB5";
const char* const kText = "#f0f0f5";
// These three names repeat the colours spelled out in the BalanceStable, BalanceNearEdge and
// BalanceOutside label styles below, so the markers and the label agree. Changing one means
// changing the matching style text too.
const char* const kBalanceStable = "#00ff88";
const char* const kBalanceNearEdge = "#ffaa00";
const char* const kBalanceOutside = "#ff5555";

// The switch names every enumerator. The trailing return is reached only for a value outside them,
// such as one produced by a cast, and it falls back to the stable colour.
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

// Last link of the style chain. Any WidgetStyle that none of the three functions handles ends here
// and gets an empty sheet.
const char* updateStyleText(WidgetStyle which)
{
    switch (which) {
    case WidgetStyle::UpdateDialog:
        // UpdateDialog is a full sheet with selectors because it styles the dialog's child
        // widgets. The other update entries are bare declaration lists meant for a single widget.
        return "QDialog { background-color: #1e1e24; color: #e0e0e0; }"
               "QLabel { color: #e0e0e0; }"
               "QGroupBox { color: #e0e0e0; border: 1px solid #444; margin-top: 8px; "
               "font-weight: bold; }"
               "QGroupBox::title { color: #00ADB5; }"
               "QTextEdit { background-color: #16161a; color: #e0e0e0; border: 1px solid #444; }"
               "QProgressBar { border: 1px solid #444; border-radius: 4px; text-align: center; "
               "background-color: #16161a; color: #ffffff; }"
               "QProgressBar::chunk { background-color: #00ADB5; }"
               "QPushButton { background-color: #33333d; color: #fff; border: 1px solid #4a4a55; "
               "border-radius: 4px; padding: 6px 12px; }"
               "QPushButton:hover { background-color: #3d3d4a; border-color: #00ADB5; }"
               "QPushButton:disabled { background-color: #25252c; color: #9a9aa8; "
               "border-color: #333; }";
    case WidgetStyle::UpdateTitle:
        return "font-size: 16px; font-weight: bold; color: #00ADB5;";
    case WidgetStyle::UpdatePhaseBadge:
        return "font-size: 11px; font-weight: bold; padding: 4px 8px; border-radius: 4px; "
               "border: 1px solid #00ADB5; color: #00ADB5;";
    case WidgetStyle::UpdateMetadata:
        return "font-size: 11px; color: #aaaaaa;";
    default:
        return "";
    }
}

// Middle link of the chain: it handles timeline and library styles and passes anything else on to
// updateStyleText.
const char* timelineAndLibraryStyleText(WidgetStyle which)
{
    switch (which) {
    case WidgetStyle::TimelinePlay:
        return "background-color: #007a80; color: #ffffff; font-weight: bold; "
               "padding: 4px 8px; border-radius: 4px;";
    case WidgetStyle::TimelinePause:
        return "background-color: #ffaa00; color: #111; font-weight: bold; "
               "padding: 4px 8px; border-radius: 4px;";
    case WidgetStyle::TimelineStop:
        return "background-color: #444450; color: #ffffff; padding: 4px 8px; border-radius: 4px;";
    case WidgetStyle::TimelineCaption:
        return "color: #aaaaaa; font-weight: bold; font-size: 11px;";
    case WidgetStyle::TimelineTimeField:
        // The time field and the scrubber need selectors because they style sub-controls (spin
        // buttons, groove, handle) that a bare declaration list cannot reach.
        return "QDoubleSpinBox { background: #1e1e24; color: #00ADB5; border: 1px solid #33333d; "
               "border-radius: 4px; padding: 2px 4px; font-weight: bold; }"
               "QDoubleSpinBox::up-button, QDoubleSpinBox::down-button { width: 14px; }";
    case WidgetStyle::TimelineTime:
        return "font-family: monospace; font-size: 13px; font-weight: bold; "
               "color: #00ADB5; padding: 2px 8px;";
    case WidgetStyle::TimelineScrubber:
        // The handle's margins of -4 px above and below let it overhang the 6 px groove, making it
        // 14 px tall, the same as its width. A radius of 7 then makes it round.
        return "QSlider::groove:horizontal { height: 6px; background: #26262e; border-radius: 3px; "
               "}"
               "QSlider::sub-page:horizontal { background: #00ADB5; border-radius: 3px; }"
               "QSlider::handle:horizontal { background: #ffffff; border: 1px solid #00ADB5; "
               "width: 14px; margin-top: -4px; margin-bottom: -4px; border-radius: 7px; }"
               "QSlider::handle:horizontal:hover { background: #00ADB5; border-color: #ffffff; }";
    case WidgetStyle::LibraryList:
        return "QListWidget { background-color: #16161a; border: 1px solid #333; "
               "border-radius: 4px; padding: 4px; }"
               "QListWidget::item { padding: 6px 8px; border-bottom: 1px solid #222; "
               "border-radius: 3px; }"
               "QListWidget::item:hover { background-color: #24242e; }"
               "QListWidget::item:selected { background-color: #007a80; color: #ffffff; }";
    case WidgetStyle::LibraryPlay:
        return "background-color: #008855; color: #fff; font-weight: bold; "
               "border-radius: 4px; padding: 5px;";
    case WidgetStyle::LibraryDetail:
        return "color: #aaa; font-size: 11px;";
    case WidgetStyle::LibraryDuration:
        return "color: #00ADB5; font-size: 11px; font-weight: bold;";
    default:
        return updateStyleText(which);
    }
}

// Entry point of the chain. An enumerator handled here is never seen by the later functions, so
// each style should have exactly one case across the three.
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
        return "background-color: #007a80; color: #ffffff; font-weight: bold; "
               "padding: 8px; border-radius: 4px;";
    case WidgetStyle::UpdateBadge:
        return "background-color: #007a80; color: #ffffff; font-weight: bold; "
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
    case WidgetStyle::RobotAnswering:
        return "color: #00ff88; padding-right: 15px;";
    case WidgetStyle::RobotSilent:
        return "color: #ffaa00; padding-right: 15px; font-weight: bold;";
    case WidgetStyle::RobotUnknown:
        return "color: #9a9aa8; padding-right: 15px;";
    case WidgetStyle::FieldError:
        return "color: #ff5555; font-size: 11px;";
    case WidgetStyle::FieldNotice:
        return "color: #ffaa00; font-size: 11px;";
    case WidgetStyle::RateValue:
        return "color: #00ADB5; font-weight: bold;";
    default:
        return timelineAndLibraryStyleText(which);
    }
}

} // namespace

// Roles not in the table keep whatever a default-constructed QPalette holds.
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
    // The sheet is read from the resource on every call.
    return QString::fromUtf8(file.readAll());
}

QString style(WidgetStyle which)
{
    // Latin-1 conversion is enough because every style literal is plain ASCII.
    return QString::fromLatin1(styleText(which));
}

QColor colour(Colour which)
{
    // The values are RGB triples with an optional fourth alpha component. The selection band and
    // the beat and bar lines are translucent so the track shows through them, and bar lines (alpha
    // 150) are more opaque than beat lines (alpha 70) so that bar starts stand out.
    switch (which) {
    case Colour::TrackGround:
        return QColor(22, 22, 26);
    case Colour::TrackTick:
        return QColor(50, 50, 60);
    case Colour::Keyframe:
        return QColor(0, 173, 181);
    case Colour::KeyframeOutline:
        return QColor(10, 10, 15);
    case Colour::SelectedKeyframe:
        return QColor(0, 255, 136);
    case Colour::SelectedKeyframeOutline:
        return QColor(Qt::white);
    case Colour::Playhead:
        return QColor(255, 80, 80);
    case Colour::UnloadableEntry:
        return QColor(0x77, 0x77, 0x7f);
    case Colour::SelectionBand:
        return QColor(0, 173, 181, 60);
    case Colour::RulerText:
        return QColor(170, 170, 180);
    case Colour::RulerTick:
        return QColor(90, 90, 100);
    case Colour::BeatLine:
        return QColor(230, 180, 60, 70);
    case Colour::BarLine:
        return QColor(230, 180, 60, 150);
    case Colour::WaveformGround:
        return QColor(18, 18, 22);
    case Colour::Waveform:
        return QColor(90, 150, 220);
    }
    // Reached only for a value outside the enumerators; it returns an invalid QColor.
    return QColor();
}

WidgetStyle balanceStyle(BalanceStability stability)
{
    // Unlike balanceColourName, a value outside the enumerators maps to the dedicated
    // BalanceUnknown style here.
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
    // The colour is parsed from its name on every call.
    return QColor(QString::fromLatin1(balanceColourName(stability)));
}

QString jointTitleHtml(int channel, const QString& displayName)
{
    // The display name is HTML-escaped so that characters such as < or & appear literally rather
    // than breaking the markup. Example: channel 3 with the name "Hip <L>" shows "CH3" followed by
    // "Hip &lt;L&gt;" in the source.
    return QStringLiteral("<span style='color: %1; font-size: 10px; font-weight: bold;'>CH%2</span>"
                          " <span style='color: %3; font-size: 11px; font-weight: bold;'>%4</span>")
        .arg(QString::fromLatin1(kAccent), QString::number(channel), QString::fromLatin1(kText),
             displayName.toHtmlEscaped());
}

} // namespace StudioTheme

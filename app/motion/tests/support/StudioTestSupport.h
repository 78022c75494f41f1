#pragma once

// The studio window as a user meets it: shown on the (virtual) screen, its controls found
// by their names and texts, its settings in the test's own store.

#include "PollUntil.h"
#include "QtPrinters.h"
#include "RobotFrames.h"
#include "gait/ParametricGait.h"
#include "robot/RobotTypes.h"
#include "shell/MainWindow.h"

#include <QImage>
#include <QString>

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

class JointValueBox;
class MotionPlayer;
class MqttClient;
class QAbstractButton;
class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QSlider;
class TimelineWidget;
class UrdfViewerWidget;

namespace studio_test {

struct LinkSettings
{
    int port = 0;
    QString robotId = QStringLiteral("kolvanto");
    bool autoConnect = true;
    int txRateHz = 20;
};

// Writes the keys the settings dialog reads, in the sandboxed "Kolvanto" store.
void writeLinkSettings(const LinkSettings& settings);
// Leaves the store as a first start finds it.
void clearSettings();
// Settings of a studio that never reaches a broker: nothing listens on the port it is given.
void writeOfflineSettings(int txRateHz = 20);
// Writes them on construction, for fixtures that build their studio afterwards.
struct OfflineSettings
{
    OfflineSettings() { writeOfflineSettings(); }
};

using kolvanto::test::decodeRobotMessage;
using kolvanto::test::pollUntil;
using kolvanto::test::RobotMessage;

// Gait settings unlike the panel's defaults, each within its field's range.
ParametricGait::GaitParameters handChosenGait(const std::string& armStance = "natural_swing");

// Pixels that differ by more than a small tolerance between two grabs of equal size.
int differingPixels(const QImage& a, const QImage& b);
// The grab of a viewer after the pending paint has happened.
QImage renderedFrame(UrdfViewerWidget* viewer);
// The signal colour a status label's text is drawn in, told apart by hue in the rendered
// label, so any style that shows the same colour passes.
enum class SignalColour
{
    None,
    Red,
    Amber,
    Green
};
SignalColour shownSignal(QWidget* label);
void PrintTo(SignalColour colour, std::ostream* out);

class Studio
{
public:
    Studio();
    ~Studio();

    MainWindow& window() { return *m_window; }
    MotionPlayer* player() const;
    MqttClient* client() const;
    TimelineWidget* timeline() const;
    UrdfViewerWidget* viewer() const;
    UrdfViewerWidget* telemetryViewer() const;
    QSlider* jointSlider(int channel) const;
    JointValueBox* jointValue(int channel) const;
    QLabel* jointName(int channel) const;
    QWidget* widget(const char* objectName) const;
    // The first button (push button or check box) showing exactly this text.
    QAbstractButton* button(const QString& text) const;
    QCheckBox* timelineCheck(const QString& text) const;
    // The menu bar's menu titled menuTitle ("&Edit") and its first entry whose text starts
    // with textStart, as a user reads it ("&Undo" finds "&Undo Add Keyframe").
    QMenu* menu(const QString& menuTitle) const;
    QAction* menuAction(const QString& menuTitle, const QString& textStart) const;
    QString status() const;
    QString mqttLabel() const;
    SignalColour mqttLabelSignal() const;
    // Types the settings into the "Gait Engine" tab's fields, found by their labels.
    void enterGaitParameters(const ParametricGait::GaitParameters& parameters);
    void click(const QString& buttonText);

    bool waitConnected(std::chrono::milliseconds timeout = std::chrono::seconds(15));

private:
    std::unique_ptr<MainWindow> m_window;
};

} // namespace studio_test

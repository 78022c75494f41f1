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
#include <map>
#include <memory>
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

using kolvanto::test::decodeRobotMessage;
using kolvanto::test::pollUntil;
using kolvanto::test::RobotMessage;

// What the "Gait Engine" tab synthesises when nothing on it was changed.
ParametricGait::GaitParameters generatorPanelDefaults();

// Pixels that differ by more than a small tolerance between two grabs of equal size.
int differingPixels(const QImage& a, const QImage& b);
// The grab of a viewer after the pending paint has happened.
QImage renderedFrame(UrdfViewerWidget* viewer);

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
    QString mqttLabelStyle() const;
    void click(const QString& buttonText);

    bool waitConnected(std::chrono::milliseconds timeout = std::chrono::seconds(15));

private:
    std::unique_ptr<MainWindow> m_window;
};

} // namespace studio_test

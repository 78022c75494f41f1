/*
 * Drives the studio's main window in GUI tests. Settings writers fill the store and sync it, so a
 * window built afterwards can read them. Studio shows a MainWindow and looks its widgets up on
 * every call by object name, text or label, returning null when nothing matches. click and
 * enterGaitParameters report missing controls as non-fatal test failures. differingPixels and
 * shownSignal judge grabbed images instead of widget properties.
 */
#include "StudioTestSupport.h"

#include "MosquittoBroker.h"
#include "link/MqttClient.h"
#include "motion/MotionPlayer.h"
#include "views/JointValueBox.h"
#include "views/TimelineWidget.h"
#include "views/UrdfViewerWidget.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

namespace studio_test {

namespace {

// The same names as the dialog's store in SettingsTestSupport.h, so both helpers see the same
// keys.
QSettings studioStore()
{
    return QSettings(QStringLiteral("Kolvanto"), QStringLiteral("KolvantoMotion"));
}

} // namespace

void writeLinkSettings(const LinkSettings& settings)
{
    QSettings store = studioStore();
    // Host and keepalive are fixed here; only the port, robot id, auto-connect flag and rate come
    // from the caller.
    store.setValue(QStringLiteral("mqtt/host"), QStringLiteral("127.0.0.1"));
    store.setValue(QStringLiteral("mqtt/port"), settings.port);
    store.setValue(QStringLiteral("mqtt/robot_id"), settings.robotId);
    store.setValue(QStringLiteral("mqtt/keepalive"), 60);
    store.setValue(QStringLiteral("mqtt/autoconnect"), settings.autoConnect);
    store.setValue(QStringLiteral("tx/rate_hz"), settings.txRateHz);
    // What an earlier window remembered does not carry into the next test.
    store.remove(QStringLiteral("window"));
    store.remove(QStringLiteral("export"));
    // Writes to disk now, so a window or a raw file read sees the keys straight away.
    store.sync();
}

void writeOfflineSettings(int txRateHz)
{
    // Auto-connect is off and the robot id is "offline"; the port comes from freeLoopbackPort.
    writeLinkSettings(
        {kolvanto::test::freeLoopbackPort(), QStringLiteral("offline"), false, txRateHz});
}

void clearSettings()
{
    QSettings store = studioStore();
    // Removes every key, including the window and export groups.
    store.clear();
    store.sync();
}

ParametricGait::GaitParameters handChosenGait(const std::string& armStance)
{
    ParametricGait::GaitParameters p; // doubleSupportRatio and elbowBendDeg: not on the panel
    p.mode = "forward";
    p.strideLengthMm = 32;
    p.stepHeightMm = 21;
    p.swayAmplitudeMm = 14;
    p.turnAngleDeg = 7;
    p.stepDurationMs = 720;
    p.torsoPitchDeg = 2;
    p.armSwingDeg = 12;
    p.armStance = armStance;
    p.cycleCount = 3;
    return p;
}

void Studio::enterGaitParameters(const ParametricGait::GaitParameters& p)
{
    // Returns the buddy of the first label whose text matches exactly; a label with no buddy
    // yields null, which number and choice then report as a failure.
    const auto field = [this](const char* labelText) -> QWidget* {
        for (QLabel* label : m_window->findChildren<QLabel*>()) {
            if (label->text() == QString::fromUtf8(labelText))
                return label->buddy();
        }
        ADD_FAILURE() << "no field labelled " << labelText;
        return nullptr;
    };
    const auto number = [&field](const char* labelText, double value) {
        QWidget* w = field(labelText);
        // The double spin box is tried first; an integer box gets the value truncated, so 720.0
        // becomes 720 but 2.7 would become 2.
        if (auto* spin = qobject_cast<QDoubleSpinBox*>(w))
            spin->setValue(value);
        else if (auto* whole = qobject_cast<QSpinBox*>(w))
            whole->setValue(static_cast<int>(value));
        else
            ADD_FAILURE() << labelText << " is not a number box";
    };
    const auto choice = [&field](const char* labelText, const std::string& id) {
        auto* combo = qobject_cast<QComboBox*>(field(labelText));
        // Items are matched by their data, the id, not by their shown text; a missing combo or id
        // gives -1, which is reported and leaves the index unchanged.
        const int index = combo ? combo->findData(QString::fromStdString(id)) : -1;
        if (index < 0)
            ADD_FAILURE() << labelText << " offers no " << id;
        else
            combo->setCurrentIndex(index);
    };
    choice("Gait Mode:", p.mode);
    number("Stride Length:", p.strideLengthMm);
    number("Step Height:", p.stepHeightMm);
    number("Pelvis Sway:", p.swayAmplitudeMm);
    number("Turn Angle:", p.turnAngleDeg);
    number("Step Cadence:", p.stepDurationMs);
    number("Torso Pitch:", p.torsoPitchDeg);
    number("Arm Swing:", p.armSwingDeg);
    choice("Arm Stance:", p.armStance);
    number("Cycle Count:", p.cycleCount);
}

int differingPixels(const QImage& a, const QImage& b)
{
    // Boxes of different sizes count as entirely different: a 100 by 50 image against any other
    // size gives 5000.
    if (a.size() != b.size())
        return a.width() * a.height();
    // Converting to RGB32 lets each row be read as an array of QRgb whatever the source format;
    // alpha plays no part.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            // d ranges from 0 to 765 and a pixel counts when it exceeds 24: (10,10,10) against
            // (20,20,20) gives 30 and counts, while a difference of 5 per channel gives 15 and
            // does not.
            const int d = std::abs(qRed(p[col]) - qRed(q[col])) +
                          std::abs(qGreen(p[col]) - qGreen(q[col])) +
                          std::abs(qBlue(p[col]) - qBlue(q[col]));
            count += d > 24 ? 1 : 0;
        }
    }
    return count;
}

QImage renderedFrame(UrdfViewerWidget* viewer)
{
    QTest::qWait(50); // lets a scheduled repaint run before the grab renders anew
    return viewer->grabFramebuffer();
}

SignalColour shownSignal(QWidget* label)
{
    if (!label)
        return SignalColour::None;
    const QImage image = label->grab().toImage();
    std::map<SignalColour, int> votes;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y).toHsv();
            // Strongly coloured pixels only: the text's core, not its grey edges or background.
            if (c.saturation() < 150 || c.value() < 150)
                continue;
            const int hue = c.hue();
            // Red wraps around hue 0; hues from 15 to 24, 56 to 89 and 171 to 345 vote for no
            // colour.
            if (hue < 15 || hue > 345)
                ++votes[SignalColour::Red];
            else if (hue >= 25 && hue <= 55)
                ++votes[SignalColour::Amber];
            else if (hue >= 90 && hue <= 170)
                ++votes[SignalColour::Green];
        }
    }
    SignalColour shown = SignalColour::None;
    int most = 0;
    // std::map visits keys in enum order and only a strictly larger count replaces the choice, so
    // a tie goes to the earlier of Red, Amber and Green; with no votes the result stays None.
    for (const auto& [colour, count] : votes) {
        if (count > most) {
            most = count;
            shown = colour;
        }
    }
    return shown;
}

void PrintTo(SignalColour colour, std::ostream* out)
{
    // Indexed by the enum's value, so the order must follow the declaration None, Red, Amber,
    // Green.
    static const char* const names[] = {"none", "red", "amber", "green"};
    *out << names[static_cast<int>(colour)];
}

Studio::Studio() : m_window(std::make_unique<MainWindow>(nullptr))
{
    m_window->show();
    // A window that is not exposed only draws a warning; the test goes on.
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        qWarning("studio window was not exposed");
}

Studio::~Studio() = default;

MotionPlayer* Studio::player() const
{
    return m_window->findChild<MotionPlayer*>();
}

MqttClient* Studio::client() const
{
    return m_window->findChild<MqttClient*>();
}

TimelineWidget* Studio::timeline() const
{
    return m_window->findChild<TimelineWidget*>(QStringLiteral("timeline"));
}

UrdfViewerWidget* Studio::viewer() const
{
    return m_window->findChild<UrdfViewerWidget*>(QStringLiteral("viewer"));
}

UrdfViewerWidget* Studio::telemetryViewer() const
{
    return m_window->findChild<UrdfViewerWidget*>(QStringLiteral("telemetryViewer"));
}

QSlider* Studio::jointSlider(int channel) const
{
    // The name is built from the channel: channel 3 looks for "jointSlider3".
    return m_window->findChild<QSlider*>(QStringLiteral("jointSlider%1").arg(channel));
}

JointValueBox* Studio::jointValue(int channel) const
{
    return m_window->findChild<JointValueBox*>(QStringLiteral("jointValue%1").arg(channel));
}

QLabel* Studio::jointName(int channel) const
{
    return m_window->findChild<QLabel*>(QStringLiteral("jointName%1").arg(channel));
}

QWidget* Studio::widget(const char* objectName) const
{
    return m_window->findChild<QWidget*>(QString::fromLatin1(objectName));
}

QAbstractButton* Studio::button(const QString& text) const
{
    // The text must match exactly, including any '&' mnemonic, and the first match in findChildren
    // order is returned.
    for (QAbstractButton* b : m_window->findChildren<QAbstractButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

QCheckBox* Studio::timelineCheck(const QString& text) const
{
    // Searches only inside the timeline, so an equally named check box elsewhere in the window is
    // never returned.
    for (QCheckBox* c : timeline()->findChildren<QCheckBox*>()) {
        if (c->text() == text)
            return c;
    }
    return nullptr;
}

QMenu* Studio::menu(const QString& menuTitle) const
{
    // A matching entry that has no menu returns null, just as no match does.
    for (QAction* entry : m_window->menuBar()->actions()) {
        if (entry->text() == menuTitle)
            return entry->menu();
    }
    return nullptr;
}

QAction* Studio::menuAction(const QString& menuTitle, const QString& textStart) const
{
    QMenu* found = menu(menuTitle);
    if (!found)
        return nullptr;
    for (QAction* action : found->actions()) {
        // Prefix match in the menu's own order, so the first entry starting with textStart wins.
        if (action->text().startsWith(textStart))
            return action;
    }
    return nullptr;
}

QString Studio::status() const
{
    auto* label = m_window->findChild<QLabel*>(QStringLiteral("statusMessage"));
    // An empty string when the label is missing, which no expected status text equals.
    return label ? label->text() : QString();
}

QString Studio::mqttLabel() const
{
    auto* label = m_window->findChild<QLabel*>(QStringLiteral("mqttStatusLabel"));
    return label ? label->text() : QString();
}

SignalColour Studio::mqttLabelSignal() const
{
    return shownSignal(m_window->findChild<QLabel*>(QStringLiteral("mqttStatusLabel")));
}

void Studio::click(const QString& buttonText)
{
    QAbstractButton* b = button(buttonText);
    if (!b) {
        // The failure is non-fatal and the click is skipped, so the test goes on and shows its
        // further failures.
        ADD_FAILURE_AT(__FILE__, __LINE__) << "no button " << buttonText.toStdString();
        return;
    }
    // A real mouse event goes through the event system, so the button's clicked signal fires as it
    // would for a user.
    QTest::mouseClick(b, Qt::LeftButton);
}

bool Studio::waitConnected(std::chrono::milliseconds timeout)
{
    // Both the client state and the label text must agree, so the wait ends only once the window
    // has caught up with the connection.
    return pollUntil(
        [this] {
            return client()->isConnected() &&
                   mqttLabel().startsWith(QStringLiteral("MQTT: Connected"));
        },
        timeout);
}

} // namespace studio_test

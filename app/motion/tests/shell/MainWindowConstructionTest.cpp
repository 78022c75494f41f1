// What a user sees right after the studio opens, and the view controls that need no robot.

#include "MosquittoBroker.h"
#include "StudioTestSupport.h"
#include "motion/MotionPlayer.h"
#include "views/JointValueBox.h"
#include "views/TimelineWidget.h"
#include "views/UrdfViewerWidget.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace studio_test;

namespace {

// One channel as the compiled-in calibration describes it.
struct CalibratedChannel
{
    // Channel index from 0 to 16. It is also the key, as a decimal string, under which the
    // calibration's "channels" object holds this entry.
    int channel = 0;
    QString jointName;
    QString label; // the calibration's own human name, e.g. "Shoulder Pitch"
    // Joint limits in radians, as the file stores them. The tests convert them to degrees before
    // comparing them with slider positions. A missing key reads as 0.0.
    double lower = 0.0;
    double upper = 0.0;
};

// Returns an empty vector when the resource cannot be opened, and the caller's size check catches
// that. Otherwise it always returns 17 entries. A channel missing from the file still gets an
// entry, with an empty name and label and 0.0 limits.
std::vector<CalibratedChannel> calibratedChannels()
{
    QFile file(QStringLiteral(":/model/calibration.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Unparsable JSON gives a null document whose object is empty. Every lookup then falls back to
    // its default rather than failing here.
    const QJsonObject channels = QJsonDocument::fromJson(file.readAll())
                                     .object()
                                     .value(QStringLiteral("channels"))
                                     .toObject();
    std::vector<CalibratedChannel> out;
    // Looks up the keys "0" to "16". The count of 17 matches the slider loops in the tests below.
    for (int ch = 0; ch < 17; ++ch) {
        const QJsonObject c = channels.value(QString::number(ch)).toObject();
        const QJsonObject limits = c.value(QStringLiteral("joint_calibration")).toObject();
        out.push_back({ch, c.value(QStringLiteral("name")).toString(),
                       c.value(QStringLiteral("label")).toString(),
                       limits.value(QStringLiteral("lower")).toDouble(),
                       limits.value(QStringLiteral("upper")).toDouble()});
    }
    return out;
}

class MainWindowConstructionTest : public ::testing::Test
{
protected:
    // No robot here: nothing to connect to at start.
    void SetUp() override { writeOfflineSettings(); }
};

TEST_F(MainWindowConstructionTest, OpensInSingleViewWithEveryJointAtZero)
{
    Studio studio;
    EXPECT_EQ(studio.window().windowTitle(),
              QStringLiteral("Kolvanto Motion & Gait Studio v2.2.2"));
    // Asserted first because the lines below dereference the pane.
    ASSERT_NE(studio.widget("telemetryPane"), nullptr);
    // A hidden telemetry pane is what single view means here; split view shows it.
    EXPECT_FALSE(studio.widget("telemetryPane")->isVisible());
    EXPECT_TRUE(studio.viewer()->isVisible());
    auto* ghost = qobject_cast<QCheckBox*>(studio.widget("ghostViewCheckBox"));
    ASSERT_NE(ghost, nullptr);
    EXPECT_TRUE(ghost->isChecked());
    EXPECT_TRUE(studio.viewer()->showGhost());
    EXPECT_NE(studio.button(QStringLiteral("◫ Split View")), nullptr);
    for (int ch = 0; ch < 17; ++ch) {
        SCOPED_TRACE(ch);
        ASSERT_NE(studio.jointSlider(ch), nullptr);
        EXPECT_EQ(studio.jointSlider(ch)->value(), 0);
        // Slider value 0 tenths is shown with one decimal, hence "0.0°" rather than "0°".
        EXPECT_EQ(studio.jointValue(ch)->text(), QStringLiteral("0.0°"));
    }
    EXPECT_EQ(studio.mqttLabel(), QStringLiteral("MQTT: Disconnected"));
    EXPECT_EQ(studio.status(), QStringLiteral("Kolvanto Motion & Gait Studio ready."));
}

TEST_F(MainWindowConstructionTest, TimelineKeepsItsOwnDurationWhileThePlayerHoldsStandby)
{
    Studio studio;
    QStringList labels;
    for (QLabel* l : studio.timeline()->findChildren<QLabel*>())
        labels << l->text();
    // On failure, the message lists every label the timeline holds, separated by '|'.
    EXPECT_TRUE(labels.contains(QStringLiteral("00:00.000 / 00:01.600")))
        << labels.join('|').toStdString();
    // The timeline starts at 1600 ms, while the player's standby sequence below lasts 1000 ms. The
    // two durations are independent at start.
    EXPECT_EQ(studio.timeline()->duration(), 1600);
    // Nothing to select: the timeline has no keyframes, so its delete button stays off.
    EXPECT_FALSE(studio.button(QStringLiteral("- Delete Keyframe"))->isEnabled());
    // The player holds a standby sequence with keyframes even though the timeline shows none.
    EXPECT_EQ(studio.player()->sequence().durationMs, 1000);
    EXPECT_FALSE(studio.player()->sequence().keyframes.empty());
}

// A slider offers every angle within the joint's limits to a tenth of a degree and none
// beyond them; its tooltip states the limits to a tenth.
TEST_F(MainWindowConstructionTest, SliderRangesNamesAndToolTipsComeFromTheCalibration)
{
    const std::vector<CalibratedChannel> channels = calibratedChannels();
    // Guards the loop: an unreadable resource yields 0 entries and stops the test here rather than
    // passing vacuously.
    ASSERT_EQ(channels.size(), 17u);
    Studio studio;
    // Anchored at both ends. Group 1 is the channel number, group 2 the joint name without spaces,
    // and groups 3 and 4 the signed limits in degrees.
    const QRegularExpression range(
        QStringLiteral("^Channel (\\d+): (\\S+)\nRange: (-?[0-9.]+)° to (-?[0-9.]+)°$"));
    for (const CalibratedChannel& c : channels) {
        SCOPED_TRACE(c.channel);
        const double lowerDeg = c.lower * 180.0 / M_PI;
        const double upperDeg = c.upper * 180.0 / M_PI;
        QSlider* slider = studio.jointSlider(c.channel);
        // Slider units are tenths of a degree, so dividing by 10 gives degrees.
        const double lowestOffered = slider->minimum() / 10.0;
        const double highestOffered = slider->maximum() / 10.0;
        // The lowest position must lie in [lower, lower + 0.1): the limit rounded inward to a
        // tenth. For example, -142.701° allows -142.7 but not -142.8.
        EXPECT_GE(lowestOffered, lowerDeg);
        EXPECT_LT(lowestOffered, lowerDeg + 0.1);
        // The mirror rule for the top: within (upper - 0.1, upper]. For example, 114.900° allows
        // 114.9.
        EXPECT_LE(highestOffered, upperDeg);
        EXPECT_GT(highestOffered, upperDeg - 0.1);
        QLabel* name = studio.jointName(c.channel);
        EXPECT_TRUE(name->text().contains(QStringLiteral(">CH%1</span>").arg(c.channel)));
        EXPECT_TRUE(name->text().contains(QStringLiteral(">%1</span>").arg(c.label)))
            << name->text().toStdString();
        const QRegularExpressionMatch tip = range.match(name->toolTip());
        ASSERT_TRUE(tip.hasMatch()) << name->toolTip().toStdString();
        EXPECT_EQ(tip.captured(1).toInt(), c.channel);
        EXPECT_EQ(tip.captured(2), c.jointName);
        // The tooltip prints one decimal, so it may differ from the exact limit by up to half a
        // tenth.
        EXPECT_NEAR(tip.captured(3).toDouble(), lowerDeg, 0.05);
        EXPECT_NEAR(tip.captured(4).toDouble(), upperDeg, 0.05);
    }
}

// The worked example of a channel limited to -2.4906 ... 2.0054 rad.
TEST_F(MainWindowConstructionTest, ShoulderPitchExampleMatchesTheWorkedFigures)
{
    // A value of -1 means not found. Exact comparison works because the same JSON literals parse
    // to the same doubles. If several channels match, the last one wins.
    int channel = -1;
    for (const CalibratedChannel& c : calibratedChannels()) {
        if (c.lower == -2.4906 && c.upper == 2.0054)
            channel = c.channel;
    }
    ASSERT_GE(channel, 0) << "no channel with the example limits";
    Studio studio;
    // -2.4906 rad is -142.701°, whose inward tenth is -142.7, giving -1427. 2.0054 rad is
    // 114.900°, giving 1149.
    EXPECT_EQ(studio.jointSlider(channel)->minimum(), -1427);
    EXPECT_EQ(studio.jointSlider(channel)->maximum(), 1149);
    EXPECT_TRUE(
        studio.jointName(channel)->toolTip().endsWith(QStringLiteral("Range: -142.7° to 114.9°")));
}

TEST_F(MainWindowConstructionTest, SplitViewAndGhostBoxSwitchTheViewers)
{
    Studio studio;
    auto* ghost = qobject_cast<QCheckBox*>(studio.widget("ghostViewCheckBox"));
    auto* split = qobject_cast<QAbstractButton*>(studio.widget("splitViewButton"));

    // The box starts checked, so this click clears it.
    QTest::mouseClick(ghost, Qt::LeftButton);
    EXPECT_FALSE(studio.viewer()->showGhost());
    EXPECT_EQ(studio.status(), QStringLiteral("Ghost View disabled."));

    QTest::mouseClick(split, Qt::LeftButton);
    EXPECT_TRUE(studio.widget("telemetryPane")->isVisible());
    EXPECT_EQ(split->text(), QStringLiteral("▣ Single View"));
    // Split view disables the ghost box and turns the ghost off while the pane is shown.
    EXPECT_FALSE(ghost->isEnabled());
    EXPECT_FALSE(studio.viewer()->showGhost());
    EXPECT_EQ(
        studio.status(),
        QStringLiteral("Split View active: Planned Trajectory (Left) | Robot Telemetry (Right)"));

    QTest::mouseClick(split, Qt::LeftButton);
    EXPECT_FALSE(studio.widget("telemetryPane")->isVisible());
    EXPECT_EQ(split->text(), QStringLiteral("◫ Split View"));
    EXPECT_TRUE(ghost->isEnabled());
    // Leaving split view re-enables the box but keeps it cleared, so the ghost stays off until the
    // box is clicked again.
    EXPECT_FALSE(studio.viewer()->showGhost()) << "the box is still cleared";
    EXPECT_EQ(studio.status(),
              QStringLiteral("Single View active: Solid (Planned) with Ghost Overlay"));

    QTest::mouseClick(ghost, Qt::LeftButton);
    EXPECT_TRUE(studio.viewer()->showGhost());
    EXPECT_EQ(studio.status(), QStringLiteral("Ghost View enabled."));
}

// Compares all five camera parameters with gtest's float tolerance, so that any one of them
// drifting apart between the panes fails.
void expectSameCamera(const UrdfViewerWidget* a, const UrdfViewerWidget* b)
{
    EXPECT_FLOAT_EQ(a->cameraYaw(), b->cameraYaw());
    EXPECT_FLOAT_EQ(a->cameraPitch(), b->cameraPitch());
    EXPECT_FLOAT_EQ(a->cameraDistance(), b->cameraDistance());
    EXPECT_FLOAT_EQ(a->cameraPanX(), b->cameraPanX());
    EXPECT_FLOAT_EQ(a->cameraPanY(), b->cameraPanY());
}

// Orbit with the left button, pan with the right, zoom with the wheel, in either pane.
TEST_F(MainWindowConstructionTest, MovingEitherCameraMovesTheOther)
{
    Studio studio;
    // Split view shows the telemetry viewer. The drags below need it on screen, hence the wait for
    // exposure.
    QTest::mouseClick(qobject_cast<QAbstractButton*>(studio.widget("splitViewButton")),
                      Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(studio.telemetryViewer()));

    const struct
    {
        const char* name;
        bool fromTelemetryPane;
        Qt::MouseButton button;
    } cases[] = {{"orbit in the planned view", false, Qt::LeftButton},
                 {"pan in the planned view", false, Qt::RightButton},
                 {"orbit in the telemetry view", true, Qt::LeftButton},
                 {"pan in the telemetry view", true, Qt::RightButton}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UrdfViewerWidget* source = c.fromTelemetryPane ? studio.telemetryViewer() : studio.viewer();
        UrdfViewerWidget* other = c.fromTelemetryPane ? studio.viewer() : studio.telemetryViewer();
        const float yaw = source->cameraYaw();
        const float panX = source->cameraPanX();
        const QPoint start = source->rect().center();
        QTest::mousePress(source, c.button, Qt::NoModifier, start);
        // Built by hand so that the move reports c.button in its buttons. A handler that tells
        // orbit from pan by the held button can then see which drag this is.
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(40, 25)),
                         source->mapToGlobal(QPointF(start + QPoint(40, 25))), Qt::NoButton,
                         c.button, Qt::NoModifier);
        QApplication::sendEvent(source, &move);
        QTest::mouseRelease(source, c.button, Qt::NoModifier, start + QPoint(40, 25));
        // A left drag is expected to change yaw and a right drag to change panX. If neither moved,
        // the camera comparison below would pass without proving anything.
        EXPECT_TRUE(source->cameraYaw() != yaw || source->cameraPanX() != panX)
            << "the drag did not move the camera";
        expectSameCamera(source, other);
    }

    const float distance = studio.viewer()->cameraDistance();
    // An angle delta of (0, 120) is one wheel notch away from the user.
    QWheelEvent wheel(QPointF(studio.viewer()->rect().center()),
                      studio.viewer()->mapToGlobal(QPointF(studio.viewer()->rect().center())),
                      QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(studio.viewer(), &wheel);
    EXPECT_NE(studio.viewer()->cameraDistance(), distance);
    expectSameCamera(studio.viewer(), studio.telemetryViewer());
}

TEST_F(MainWindowConstructionTest, ViewPresetButtonsTurnBothViewers)
{
    Studio studio;
    const char* presets[] = {"Front", "Side", "Back", "Top", "3D"};
    for (const char* preset : presets) {
        SCOPED_TRACE(preset);
        // The same preset on a lone viewer is what both panes must show.
        UrdfViewerWidget reference;
        // Maps each button label to the viewer's preset name: "3D" becomes "persp", and the rest
        // are lower-cased, e.g. "Front" becomes "front".
        reference.setViewPreset(QString::fromLatin1(preset) == QStringLiteral("3D")
                                    ? QStringLiteral("persp")
                                    : QString::fromLatin1(preset).toLower());
        studio.click(QString::fromLatin1(preset));
        expectSameCamera(studio.viewer(), &reference);
        expectSameCamera(studio.telemetryViewer(), &reference);
    }
}

// Desktops match the window to the menu entry the package installs by this name.
TEST_F(MainWindowConstructionTest, NamesTheDesktopEntryThePackageInstalls)
{
    const QString entry = QGuiApplication::desktopFileName();
    EXPECT_EQ(entry, QStringLiteral("com.orvane.kolvanto.motion"));
    // The desktop file is looked up under the directory in KOLVANTO_SOURCE_DIR. If that variable
    // is unset, the path starts at "/packaging/" and the check fails.
    EXPECT_TRUE(QFile::exists(qEnvironmentVariable("KOLVANTO_SOURCE_DIR") + "/packaging/" + entry +
                              ".desktop"));
}

} // namespace

// The size and the Grounded view as left at the last close come back at the next start.
TEST_F(MainWindowConstructionTest, WindowSizeAndGroundedViewAreRememberedAcrossRestarts)
{
    const QSize chosen(1366, 768);
    {
        Studio first;
        // With the offline settings freshly written, no size is stored yet, so the window opens at
        // its default.
        EXPECT_EQ(first.window().size(), QSize(1400, 900)) << "the first start";
        first.window().resize(chosen);
        // A resize may take effect only after the window system answers, so this polls instead of
        // checking at once.
        ASSERT_TRUE(pollUntil([&] { return first.window().size() == chosen; }));
        QTest::mouseClick(qobject_cast<QAbstractButton*>(first.widget("groundedViewCheckBox")),
                          Qt::LeftButton);
        // The close must be accepted so that the state seen by the next start is what the window
        // had when it closed.
        ASSERT_TRUE(first.window().close());
    }
    // Built only after the first Studio is destroyed at the end of the block, from the same
    // settings storage.
    Studio second;
    EXPECT_EQ(second.window().size(), chosen);
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(second.widget("groundedViewCheckBox"))->isChecked());
    EXPECT_TRUE(second.viewer()->grounded());
}

// The telemetry pane shows the robot alone: switching its ghost off changes no pixel, so no
// standby figure is drawn over the reported pose.
TEST_F(MainWindowConstructionTest, SplitViewTelemetryPaneDrawsNoStandbyFigure)
{
    Studio studio;
    QTest::mouseClick(qobject_cast<QAbstractButton*>(studio.widget("splitViewButton")),
                      Qt::LeftButton);
    UrdfViewerWidget* pane = studio.telemetryViewer();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane));
    const QImage shown = renderedFrame(pane);
    pane->setShowGhost(false);
    // Zero differing pixels after switching the ghost off shows the ghost layer drew nothing in
    // this pane.
    EXPECT_EQ(differingPixels(shown, renderedFrame(pane)), 0);
}

// Help → Keyboard Shortcuts lists the keys as the window has them when it is shown, read
// from its own menus and keys (a key given to an entry just now shows up); Help → User
// Guide shows the guide, which speaks of every menu the window has.
TEST_F(MainWindowConstructionTest, HelpListsTheWindowsKeysAndShowsTheGuide)
{
    Studio studio;
    // Changed after the window is built. The listing can show Ctrl+Shift+Y only if it is read from
    // the actions when the dialog opens.
    studio.menuAction(QStringLiteral("&Edit"), QStringLiteral("&Copy Pose"))
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Y")));
    QAction* shortcuts =
        studio.menuAction(QStringLiteral("&Help"), QStringLiteral("Keyboard Shortcuts"));
    QAction* guideEntry = studio.menuAction(QStringLiteral("&Help"), QStringLiteral("User Guide"));
    ASSERT_NE(shortcuts, nullptr);
    ASSERT_NE(guideEntry, nullptr);
    shortcuts->trigger();
    auto* table = studio.window().findChild<QTableWidget*>(QStringLiteral("shortcutTable"));
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->isVisible());
    // A description missing from the table is default-inserted as an empty string by operator[],
    // so that expectation fails instead of crashing.
    std::map<QString, QString> shown;
    for (int row = 0; row < table->rowCount(); ++row)
        shown[table->item(row, 0)->text()] = table->item(row, 1)->text();
    const std::pair<const char*, const char*> expected[] = {
        {"File → New", "Ctrl+N"},
        {"File → Save As...", "Ctrl+Shift+S"},
        {"Edit → Copy Pose", "Ctrl+Shift+Y"},
        {"Edit → Paste Pose", "Ctrl+V"},
        {"Motion → Simulate Physics", "F5"},
        {"Play or pause", "Space"},
        {"Add a keyframe at the playhead", "K"},
        {"Zoom the timeline in", "Ctrl++, Ctrl+="},
    };
    for (const auto& [what, keys] : expected) {
        SCOPED_TRACE(what);
        EXPECT_EQ(shown[QString::fromUtf8(what)], QString::fromUtf8(keys));
    }
    // Closes the shortcut dialog before opening the guide, so the two findChild lookups cannot be
    // confused.
    table->window()->close();

    guideEntry->trigger();
    auto* guide = studio.window().findChild<QTextBrowser*>(QStringLiteral("userGuide"));
    ASSERT_NE(guide, nullptr);
    EXPECT_TRUE(guide->isVisible());
    const QString text = guide->toPlainText();
    for (QAction* menu : studio.window().menuBar()->actions()) {
        // Strips the mnemonic marker, e.g. "&Edit" becomes "Edit". The guide must then contain
        // "Edit →" for every top-level menu.
        const QString title = menu->text().remove(QLatin1Char('&'));
        EXPECT_TRUE(text.contains(title + QStringLiteral(" →"))) << title.toStdString();
    }
}

// A window of 1366×768 shows every joint slider without scrolling, each slider wide enough
// to drag, and the Tracking table shows each joint's whole name (wrapped if need be).
TEST_F(MainWindowConstructionTest, At1366By768TheJointsAndTrackingNamesShowWhole)
{
    Studio studio;
    const QSize small(1366, 768);
    studio.window().resize(small);
    ASSERT_TRUE(pollUntil([&] { return studio.window().size() == small; }));
    // Lets the layouts react to the new size before widths are measured.
    QApplication::processEvents();

    auto* joints = studio.widget("jointSliderPanel")->findChild<QScrollArea*>();
    ASSERT_NE(joints, nullptr);
    EXPECT_FALSE(joints->verticalScrollBar()->isVisible());
    EXPECT_FALSE(joints->horizontalScrollBar()->isVisible());
    for (int ch = 0; ch < 17; ++ch) {
        SCOPED_TRACE(ch);
        // 80 px is the least width taken as draggable.
        EXPECT_GE(studio.jointSlider(ch)->width(), 80);
    }

    // A tab page sits inside the tab widget's internal stacked widget, so the grandparent of the
    // library page is the QTabWidget itself.
    auto* tabs = studio.widget("libraryWidget")->parentWidget()->parentWidget();
    auto* tabWidget = qobject_cast<QTabWidget*>(tabs);
    ASSERT_NE(tabWidget, nullptr);
    for (int i = 0; i < tabWidget->count(); ++i) {
        if (tabWidget->tabText(i) == QStringLiteral("Tracking"))
            tabWidget->setCurrentIndex(i);
    }
    auto* table = studio.window().findChild<QTableWidget*>(QStringLiteral("trackingTable"));
    // The tracking rows fill in after the tab is shown, so this waits until the first name is
    // present.
    ASSERT_TRUE(pollUntil([&] { return !table->item(0, 0)->text().isEmpty(); }));
    QApplication::processEvents();
    const QFontMetrics metrics(table->font());
    // A cell's text keeps the style's margin from each side of the cell.
    const int margin =
        table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    const int textWidth = table->columnWidth(0) - 2 * margin;
    // The whole first column must lie inside the viewport, without horizontal scrolling.
    EXPECT_LE(table->columnViewportPosition(0) + table->columnWidth(0), table->viewport()->width());
    for (int row = 0; row < table->rowCount(); ++row) {
        const QString name = table->item(row, 0)->text();
        SCOPED_TRACE(name.toStdString());
        ASSERT_FALSE(name.isEmpty());
        // Wrapping breaks only at spaces, so each word must fit on one line by itself.
        for (const QString& word : name.split(QLatin1Char(' ')))
            EXPECT_LE(metrics.horizontalAdvance(word), textWidth);
        const QRect wrapped =
            metrics.boundingRect(QRect(0, 0, textWidth, 1000), Qt::TextWordWrap, name);
        EXPECT_LE(wrapped.height(), table->rowHeight(row));
    }
}

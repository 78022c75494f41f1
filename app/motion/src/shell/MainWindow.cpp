/*
 * Builds the main window and wires its parts together. The document, MQTT client, player and two
 * 3D viewers come first. Then come the views, controllers, menus, toolbar and status bar, and last
 * the robot model and the standby motion. The controllers do the editing, file, playback,
 * robot-link and update work. The window forwards their status messages and keeps the viewer and
 * joint sliders showing the player's current pose. The player holds the pose that sliders, pose
 * tools and telemetry read and write, and updatingSliders stops slider redraws from feeding back
 * into it. Later steps use objects made by earlier ones, so the order matters.
 */
#include "shell/MainWindow.h"

#include "KolvantoVersion.h"
#include "gait/ParametricGait.h"
#include "link/EmergencyStopText.h"
#include "link/MqttClient.h"
#include "motion/MotionFeasibility.h"
#include "motion/MotionPlayer.h"
#include "motion/MotionSequence.h"
#include "motion/TrackingRecorder.h"
#include "robot/Angles.h"
#include "robot/JointCalibration.h"
#include "robot/RobotChannels.h"
#include "robot/RobotModel.h"
#include "robot/StaticBalance.h"
#include "selfupdate/SelfUpdateController.h"
#include "selfupdate/UpdateInstaller.h"
#include "shell/controllers/EditingController.h"
#include "shell/controllers/FilesController.h"
#include "shell/controllers/LibraryBadgesController.h"
#include "shell/controllers/MotionFitController.h"
#include "shell/controllers/MusicController.h"
#include "shell/controllers/PhysicsPreviewController.h"
#include "shell/controllers/PlaybackController.h"
#include "shell/controllers/RobotLatencyController.h"
#include "shell/controllers/RobotLinkController.h"
#include "shell/controllers/ShowController.h"
#include "shell/controllers/TeachController.h"
#include "shell/controllers/UpdatesController.h"
#include "views/BalanceStatusLabel.h"
#include "views/CapturedPoseBar.h"
#include "views/FeasibilityReportDialog.h"
#include "views/FeasibilityStatusLabel.h"
#include "views/GaitEnginePanel.h"
#include "views/JointValueBox.h"
#include "views/KeyframeSelectionEdits.h"
#include "views/MotionDocument.h"
#include "views/MotionLibraryWidget.h"
#include "views/MotionPropertiesDialog.h"
#include "views/PhysicsPanel.h"
#include "views/PoseTools.h"
#include "views/SettingsDialog.h"
#include "views/SliderGestures.h"
#include "views/StudioHelp.h"
#include "views/StudioTheme.h"
#include "views/TimelineShortcuts.h"
#include "views/TimelineWidget.h"
#include "views/TrackingPanel.h"
#include "views/UrdfViewerWidget.h"
#include "views/WindowMemory.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>

namespace {

using kolvanto::version::kName;
using StudioTheme::WidgetStyle;

// "right_shoulder_pitch_joint" -> "Shoulder Pitch"
QString jointDisplayName(const QString& jointName)
{
    // remove takes out every occurrence, not only a prefix or suffix. Each underscore-separated
    // word is then title-cased, and skipping empty parts keeps part[0] from indexing an empty
    // string.
    QString stripped = jointName;
    stripped.remove(QStringLiteral("left_"));
    stripped.remove(QStringLiteral("right_"));
    stripped.remove(QStringLiteral("_joint"));
    QStringList parts = stripped.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    for (QString& part : parts) {
        part[0] = part[0].toUpper();
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

// Delegates with a null controller. That counts as owning the controller for the MQTT auto-connect
// check below.
MainWindow::MainWindow(QWidget* parent) : MainWindow(nullptr, parent) {}

MainWindow::MainWindow(std::shared_ptr<selfupdate::SelfUpdateController> controller,
                       QWidget* parent)
    : QMainWindow(parent)
{
    // Read before the controller is moved into setupControllers. Only a window built without a
    // controller may auto-connect to MQTT.
    const bool ownController = !controller;
    selfupdate::UpdateInstaller::cleanupStaleBackup(std::string());

    // The document exists before anything that listens to it. The title is shown once now and
    // again on every change of the modified flag.
    document = new MotionDocument(this);
    connect(document, &MotionDocument::modifiedChanged, this, &MainWindow::showWindowTitle);
    showWindowTitle();
    setWindowIcon(QIcon(QStringLiteral(":/icons/kolvanto_icon.png")));
    resize(1400, 900);

    mqttClient = new MqttClient(this);
    player = new MotionPlayer(this);
    // The player is linked to the MQTT client, and every pose it reports goes to onPoseUpdated.
    player->setRobotLink(mqttClient);
    connect(player, &MotionPlayer::poseUpdated, this, &MainWindow::onPoseUpdated);
    settingsDialog = new SettingsDialog(this);

    sliderGestures = new SliderGestures(this);
    trackingRecorder = new TrackingRecorder(this);
    // The recorder listens to the client and begins a run whenever playback starts.
    trackingRecorder->listenTo(mqttClient);
    connect(player, &MotionPlayer::playbackStarted, trackingRecorder, &TrackingRecorder::startRun);

    // setupUi creates the timeline, library, viewers and sliders, together with capturedPoseBar
    // and the physics and show controllers. setupControllers then uses all of them.
    setupUi();
    setupControllers(std::move(controller));
    // PoseTools reads the pose from the player and writes it back through setSliderPose, so its
    // edits reach the viewer, sliders and robot like a slider move. It has to follow
    // setupControllers because it connects to editing.
    poseTools = new PoseTools(document, timeline,
                              {[this] { return player->currentAngles(); },
                               [this](const JointAngleArray& angles) { setSliderPose(angles); }},
                              this);
    connect(poseTools, &PoseTools::motionEdited, editing, &EditingController::onMotionRestored);
    connect(poseTools, &PoseTools::statusMessage, this, &MainWindow::setStatus);
    new TimelineShortcuts(this, timeline);
    // Edits to several selected keyframes go through editing like any restored motion, and their
    // messages go to the status bar.
    auto* selectionEdits = new KeyframeSelectionEdits(document, timeline, this);
    connect(selectionEdits, &KeyframeSelectionEdits::motionEdited, editing,
            &EditingController::onMotionRestored);
    connect(selectionEdits, &KeyframeSelectionEdits::statusMessage, this, &MainWindow::setStatus);
    poseTools->passSeveralKeyframesTo(selectionEdits);
    // Menus, toolbar and status bar come after the controllers whose actions and labels they hold.
    setupMenus();
    setupToolbar();
    setupStatusBar();
    applyTheme();
    // Uses the status-bar labels and the controllers made above, so it runs after them.
    connectRobotModel();
    // Must follow setupToolbar, because the grounded check box is found by its object name.
    new WindowMemory(this, findChild<QAbstractButton*>(QStringLiteral("groundedViewCheckBox")));

    // The window opens on the default standby motion as an unnamed document. Its loop flag comes
    // from the timeline's current setting.
    MotionSequence standby = MotionSequence::createDefaultStandby();
    standby.loop = timeline->isLoop();
    document->reset(standby, QString());
    files->startAutosave();
    player->setMotion(standby, true);
    viewer->setStandbyAngles(player->blendTo());
    telemetryViewer->setShowGhost(false); // the pane shows the robot alone
    // Applies the link's transmit rate once at start-up, before any connection.
    link->applyTxRate();

    // Auto-connects only when the window owns its controller, the disabling environment variable
    // is unset and the settings ask for it.
    if (ownController && !qEnvironmentVariableIsSet("KOLVANTO_DISABLE_AUTO_MQTT") &&
        settingsDialog->mqttAutoConnect()) {
        link->connectMqtt();
    }
    // Update checks start last, once every other part is in place.
    updates->start();
}

MainWindow::~MainWindow()
{
    // Runs before Qt deletes the window's child objects, so the self-update controller is detached
    // while updates still exists.
    updates->detachSelfUpdateController();
}

// ---------------------------------------------------------------------------------------------
// Construction

QWidget* MainWindow::createViewPane(const QString& heading, const QString& style,
                                    UrdfViewerWidget* view)
{
    // A fixed-height heading sits above the view, and the view takes all the remaining space.
    auto* pane = new QWidget;
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* label = new QLabel(heading);
    label->setStyleSheet(style);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(label);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(view, 1);
    return pane;
}

void MainWindow::setupUi()
{
    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(4, 4, 4, 4);
    centralLayout->setSpacing(4);
    auto* verticalSplitter = new QSplitter(Qt::Vertical);
    centralLayout->addWidget(verticalSplitter);
    setCentralWidget(central);

    auto* horizontalSplitter = new QSplitter(Qt::Horizontal);
    timeline = new TimelineWidget;
    timeline->setObjectName(QStringLiteral("timeline"));
    verticalSplitter->addWidget(horizontalSplitter);
    verticalSplitter->addWidget(timeline);
    // Extra height goes to the views above, while the timeline keeps its size.
    verticalSplitter->setStretchFactor(0, 1);
    verticalSplitter->setStretchFactor(1, 0);

    auto* tabs = new QTabWidget;
    tabs->setMinimumWidth(280);
    tabs->setMaximumWidth(400);
    libraryWidget = new MotionLibraryWidget;
    libraryWidget->setObjectName(QStringLiteral("libraryWidget"));
    tabs->addTab(libraryWidget, QStringLiteral("Motion Library"));
    auto* generatorTab = new QWidget;
    setupGeneratorTab(generatorTab);
    tabs->addTab(generatorTab, QStringLiteral("Gait Engine"));
    // The tracking panel works on the recorder made in the constructor, so the recorder must exist
    // before setupUi.
    tabs->addTab(new TrackingPanel(trackingRecorder), QStringLiteral("Tracking"));

    auto* viewArea = new QWidget;
    auto* viewLayout = new QHBoxLayout(viewArea);
    viewLayout->setContentsMargins(0, 0, 0, 0);
    viewLayout->setSpacing(4);
    viewer = new UrdfViewerWidget;
    telemetryViewer = new UrdfViewerWidget;
    viewer->setObjectName(QStringLiteral("viewer"));
    telemetryViewer->setObjectName(QStringLiteral("telemetryViewer"));
    viewLayout->addWidget(createViewPane(QStringLiteral("<b>Planned Trajectory (Virtual Twin)</b>"),
                                         StudioTheme::style(WidgetStyle::PlannedViewHeading),
                                         viewer),
                          1);
    telemetryPane =
        createViewPane(QStringLiteral("<b>Physical Robot Telemetry</b>"),
                       StudioTheme::style(WidgetStyle::TelemetryViewHeading), telemetryViewer);
    telemetryPane->setObjectName(QStringLiteral("telemetryPane"));
    viewLayout->addWidget(telemetryPane, 1);
    // The telemetry pane shows only in split view; onSplitViewToggled shows and hides it.
    telemetryPane->hide();

    auto* sliderPanel = new QWidget;
    sliderPanel->setObjectName(QStringLiteral("jointSliderPanel"));
    sliderPanel->setMinimumWidth(380);
    sliderPanel->setMaximumWidth(560);
    setupJointSliders(sliderPanel);

    // These controllers are built here because their panels become tabs. They need the player and
    // viewer, which already exist at this point.
    physics = new PhysicsPreviewController(document, player, viewer, timeline, this);
    tabs->addTab(physics->panel(), QStringLiteral("Physics"));
    shows = new ShowController(document, libraryWidget, player, viewer, this);
    tabs->addTab(shows->panel(), QStringLiteral("Show"));
    horizontalSplitter->addWidget(tabs);
    horizontalSplitter->addWidget(viewArea);
    horizontalSplitter->addWidget(sliderPanel);
    horizontalSplitter->setStretchFactor(0, 0);
    horizontalSplitter->setStretchFactor(1, 1);
    horizontalSplitter->setStretchFactor(2, 0);
    // Starting widths for tabs, views and sliders. Only the views stretch with the window.
    horizontalSplitter->setSizes({330, 610, 460});

    // Each viewer follows the other's camera, so both panes show the robot from the same angle.
    connect(viewer, &UrdfViewerWidget::cameraChanged, telemetryViewer,
            &UrdfViewerWidget::syncCamera);
    connect(telemetryViewer, &UrdfViewerWidget::cameraChanged, viewer,
            &UrdfViewerWidget::syncCamera);
}

// The controllers carry out what the views ask for; the window shows what they report.
void MainWindow::setupControllers(std::shared_ptr<selfupdate::SelfUpdateController> controller)
{
    // Editing comes first because the other controllers send their edited motions to it.
    editing = new EditingController(document, player, timeline, this);
    fitting = new MotionFitController(document, timeline, this, this);
    connect(fitting, &MotionFitController::motionEdited, editing,
            &EditingController::onMotionRestored);
    connect(fitting, &MotionFitController::statusMessage, this, &MainWindow::setStatus);
    // The link controller is shared with playback and teach, so it is built before them.
    link = new RobotLinkController(mqttClient, player, timeline, settingsDialog, this);
    playback = new PlaybackController(player, timeline, document, link, this);
    new RobotLatencyController(trackingRecorder, player, settingsDialog, this);
    files = new FilesController(document, player, timeline, libraryWidget, this);
    // Uses capturedPoseBar, which setupJointSliders created during setupUi.
    teach = new TeachController({document, player, timeline, link, editing}, capturedPoseBar, this);
    music = new MusicController(document, player, timeline, this);
    connect(music, &MusicController::statusMessage, this, &MainWindow::setStatus);
    connect(files, &FilesController::motionReplaced, music, &MusicController::showMotionMusic);
    // UpdatesController receives the window, a check that the unsaved motion may be set aside, and
    // the action that closes the app for an install.
    updates = new UpdatesController(std::move(controller),
                                    {this, [this] { return files->maySetMotionAside(); },
                                     [this] {
                                         // The user answered for the unsaved work before
                                         // the install began.
                                         closingForInstall = true;
                                         // closingForInstall makes closeEvent accept at once
                                         // instead of asking the file and show controllers again.
                                         close();
                                         // quit is called only when an application object exists.
                                         if (QCoreApplication::instance()) {
                                             QCoreApplication::quit();
                                         }
                                     }});
    connect(editing, &EditingController::statusMessage, this, &MainWindow::setStatus);
    connect(link, &RobotLinkController::statusMessage, this, &MainWindow::setStatus);
    connect(playback, &PlaybackController::statusMessage, this, &MainWindow::setStatus);
    connect(files, &FilesController::statusMessage, this, &MainWindow::setStatus);
    connect(teach, &TeachController::statusMessage, this, &MainWindow::setStatus);
    connect(shows, &ShowController::statusMessage, this, &MainWindow::setStatus);
    // A baked show replaces the motion and is presented with presentMotion(true), as after a file
    // replaces it.
    connect(shows, &ShowController::motionBaked, editing, [this] { editing->presentMotion(true); });
    // Show edits join the same undo group as motion edits.
    shows->shareUndo(editing->undoGroup());
    // The files controller hands show files to the show controller and uses what it returns.
    files->setShowOpener([this](const QString& path) { return shows->openShowFile(path); });

    connect(files, &FilesController::motionReplaced, editing,
            [this] { editing->presentMotion(true); });
    connect(files, &FilesController::motionEdited, editing, &EditingController::onMotionRestored);
    connect(libraryWidget, &MotionLibraryWidget::motionPlayOnRobotRequested, this,
            [this](const QString& filePath) {
                // A file that failed to load must not start the previous motion on the robot.
                if (files->loadMotionFile(filePath)) {
                    playback->playOnRobot();
                }
            });
    connect(timeline, &TimelineWidget::syncToRobotToggled, trackingRecorder,
            &TrackingRecorder::onStreamingToggled);
    // Connection problems appear as a temporary status-bar message for 5000 ms.
    connect(link, &RobotLinkController::connectionProblem, this,
            [this](const QString& text) { statusBar()->showMessage(text, 5000); });
    connect(link, &RobotLinkController::telemetryShown, this, &MainWindow::showTelemetry);
    // After teach shows a pose, the viewer and sliders are redrawn from the player's current pose.
    connect(teach, &TeachController::poseShown, this,
            [this] { onPoseUpdated(player->currentAngles(), player->currentPwm()); });
    connect(link, &RobotLinkController::workspaceChanged, libraryWidget,
            &MotionLibraryWidget::refresh);
}

void MainWindow::setupJointSliders(QWidget* panel)
{
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(4, 4, 4, 4);
    panelLayout->setSpacing(4);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(StudioTheme::style(WidgetStyle::TransparentScrollArea));
    scroll->viewport()->setStyleSheet(StudioTheme::style(WidgetStyle::TransparentBackground));
    auto* content = new QWidget;
    content->setStyleSheet(StudioTheme::style(WidgetStyle::TransparentBackground));
    scroll->setWidget(content);
    capturedPoseBar = new CapturedPoseBar;
    panelLayout->addWidget(capturedPoseBar);
    panelLayout->addWidget(scroll);

    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(8);
    // Legs are listed hip first, as they hang on screen.
    const auto hipFirst = [](const channel::LegChannels& leg) {
        // Reverses the stored order of the leg's channels.
        return QList<int>(leg.rbegin(), leg.rend());
    };
    const auto bodyOut = [](const channel::ArmChannels& arm) {
        // Arms keep their stored channel order.
        return QList<int>(arm.begin(), arm.end());
    };
    // The head spans both columns of row 0. Right limbs take column 0 and left limbs column 1.
    // Every channel must appear in one of these groups, because updateJointSliders reads
    // jointWidgets for all kServoCount channels.
    grid->addWidget(createJointGroup(QStringLiteral("Head"), {channel::kHeadYaw}), 0, 0, 1, 2);
    grid->addWidget(createJointGroup(QStringLiteral("Right Arm"), bodyOut(channel::kRightArm)), 1,
                    0);
    grid->addWidget(createJointGroup(QStringLiteral("Left Arm"), bodyOut(channel::kLeftArm)), 1, 1);
    grid->addWidget(createJointGroup(QStringLiteral("Right Leg"), hipFirst(channel::kRightLeg)), 2,
                    0);
    grid->addWidget(createJointGroup(QStringLiteral("Left Leg"), hipFirst(channel::kLeftLeg)), 2,
                    1);
    // The empty row 3 takes the spare height, so the groups stay at the top.
    grid->setRowStretch(3, 1);
}

QWidget* MainWindow::createJointGroup(const QString& title, const QList<int>& channels)
{
    auto* group = new QGroupBox(title);
    // The angle box beside both the name and the slider keeps every joint in sight at
    // 1366×768 and the sliders long enough to drag.
    auto* layout = new QGridLayout(group);
    layout->setContentsMargins(6, 12, 6, 6);
    layout->setHorizontalSpacing(4);
    layout->setVerticalSpacing(2);
    // Limits and joint names come from the global calibration, so the slider ranges match the
    // calibration at the time the window is built.
    JointCalibration* limits = JointCalibration::instance();
    for (int channel : channels) {
        const auto limit = limits->getLimit(channel);
        const QString jointName = QString::fromStdString(limits->getCalibration(channel).name);
        const double lowerDeg = radToDeg(limit.lower);
        const double upperDeg = radToDeg(limit.upper);

        auto* nameLabel =
            new QLabel(StudioTheme::jointTitleHtml(channel, jointDisplayName(jointName)));
        nameLabel->setToolTip(QStringLiteral("Channel %1: %2\nRange: %3° to %4°")
                                  .arg(channel)
                                  .arg(jointName)
                                  .arg(lowerDeg, 0, 'f', 1)
                                  .arg(upperDeg, 0, 'f', 1));
        auto* slider = new QSlider(Qt::Horizontal);
        // Slider units are tenths of a degree, truncated toward zero. Limits of -0.5 and 1.5708
        // rad give -286 and 900.
        slider->setRange(static_cast<int>(lowerDeg * 10.0), static_cast<int>(upperDeg * 10.0));
        // The slider starts at 0 (0 rad) until the first pose arrives through updateJointSliders.
        slider->setValue(0);
        slider->setStyleSheet(StudioTheme::style(WidgetStyle::JointSlider));
        connect(slider, &QSlider::valueChanged, this,
                [this, channel](int value) { onSliderValueChanged(channel, value); });
        // sliderGestures follows drags on this slider. onSliderValueChanged asks it for the
        // gesture when posing a keyframe.
        sliderGestures->watch(slider);
        // The value box shares the slider's tenth-degree range. Its edits go through setValue, so
        // they take the same path as a drag.
        auto* valueBox = new JointValueBox(slider->minimum(), slider->maximum());
        connect(valueBox, &JointValueBox::valueEdited, slider, &QSlider::setValue);
        connect(valueBox, &JointValueBox::inputRejected, this, &MainWindow::setStatus);
        // Each joint adds three widgets and uses two rows, so count / 3 is the number of joints
        // placed so far. Example: the third joint finds count 6 and starts at row 4.
        const int row = 2 * (layout->count() / 3);
        layout->addWidget(nameLabel, row, 0);
        layout->addWidget(slider, row + 1, 0);
        // The value box spans both rows, beside the name and the slider.
        layout->addWidget(valueBox, row, 1, 2, 1, Qt::AlignVCenter);

        // The object names carry the channel, so findChild can reach each joint's widgets.
        nameLabel->setObjectName(QStringLiteral("jointName%1").arg(channel));
        valueBox->setObjectName(QStringLiteral("jointValue%1").arg(channel));
        slider->setObjectName(QStringLiteral("jointSlider%1").arg(channel));
        // Kept per channel for onSliderValueChanged and updateJointSliders.
        jointWidgets[channel] = {nameLabel, valueBox, slider};
    }
    return group;
}

void MainWindow::setupGeneratorTab(QWidget* tab)
{
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    gaitPanel = new GaitEnginePanel;
    layout->addWidget(gaitPanel);
    // These members point at the panel's own widgets, so the rest of the window can read gait
    // settings without going through the panel.
    gaitModeCombo = gaitPanel->gaitModeCombo;
    strideLengthSpin = gaitPanel->strideLengthSpin;
    stepHeightSpin = gaitPanel->stepHeightSpin;
    pelvisSwaySpin = gaitPanel->pelvisSwaySpin;
    turnAngleSpin = gaitPanel->turnAngleSpin;
    stepCadenceSpin = gaitPanel->stepCadenceSpin;
    torsoPitchSpin = gaitPanel->torsoPitchSpin;
    armSwingSpin = gaitPanel->armSwingSpin;
    armStanceCombo = gaitPanel->armStanceCombo;
    cycleCountSpin = gaitPanel->cycleCountSpin;
    synthesizeGaitButton = gaitPanel->synthesizeGaitButton;
    connect(gaitPanel, &GaitEnginePanel::synthesizeRequested, this,
            &MainWindow::onGenerateGaitClicked);
}

void MainWindow::setupMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    // The File menu holds the file controller's actions, followed by the music ones.
    files->addFileActionsTo(file);
    music->addActionsTo(file);
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    editing->addUndoActionsTo(edit);
    edit->addSeparator();
    poseTools->addActionsTo(edit);
    QMenu* motionMenu = menuBar()->addMenu(QStringLiteral("&Motion"));
    motionMenu->addAction(QStringLiteral("Check Motion"), this, &MainWindow::onCheckMotionClicked);
    // The motion is presented again only when the dialog's edit returns true.
    motionMenu->addAction(QStringLiteral("Motion Properties..."), this, [this] {
        if (MotionPropertiesDialog::edit(*document, this))
            editing->presentMotion(false);
    });
    motionMenu->addAction(QStringLiteral("Capture Pose"), link,
                          &RobotLinkController::onCapturePoseClicked);
    motionMenu->addAction(QStringLiteral("Capture into Keyframe Here"), teach,
                          &TeachController::captureIntoKeyframeHere);
    // The fitting and physics controllers add their own entries to the Motion menu.
    fitting->addActionsTo(motionMenu);
    physics->addActionsTo(motionMenu);
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    StudioHelp::addActionsTo(help, this);
    // Update checks and the About box are both handled by the updates controller.
    help->addAction(QStringLiteral("Check for Updates..."), updates,
                    &UpdatesController::onCheckForUpdatesClicked);
    help->addSeparator();
    help->addAction(QStringLiteral("About Kolvanto Motion"), updates,
                    &UpdatesController::onAboutClicked);
}

void MainWindow::setupToolbar()
{
    QToolBar* toolbar = addToolBar(QStringLiteral("Main Controls"));
    toolbar->setMovable(false);
    // A slightly smaller face keeps more commands out of the overflow arrow on small screens.
    QFont toolbarFont = toolbar->font();
    toolbarFont.setPointSizeF(toolbarFont.pointSizeF() * 0.9);
    toolbar->setFont(toolbarFont);

    // Each pair is the button text, then the preset name that both viewers receive.
    const std::pair<const char*, const char*> presets[] = {
        {"Front", "front"}, {"Side", "side"}, {"Back", "back"}, {"Top", "top"}, {"3D", "persp"}};
    for (const auto& [text, preset] : presets) {
        auto* button = new QPushButton(QString::fromUtf8(text));
        const QString name = QString::fromUtf8(preset);
        connect(button, &QPushButton::clicked, this, [this, name] { onViewPresetClicked(name); });
        toolbar->addWidget(button);
    }

    toolbar->addSeparator();
    splitViewButton = new QPushButton(QStringLiteral("◫ Split View"));
    splitViewButton->setObjectName(QStringLiteral("splitViewButton"));
    splitViewButton->setCheckable(true);
    splitViewButton->setToolTip(QStringLiteral(
        "Toggle between Single Viewport (with Ghost Overlay) and Side-by-Side Split View"));
    connect(splitViewButton, &QPushButton::clicked, this, &MainWindow::onSplitViewToggled);
    toolbar->addWidget(splitViewButton);

    ghostViewCheckBox = new QCheckBox(QStringLiteral("👻 Ghost View"));
    ghostViewCheckBox->setObjectName(QStringLiteral("ghostViewCheckBox"));
    ghostViewCheckBox->setChecked(true);
    ghostViewCheckBox->setToolTip(
        QStringLiteral("Toggle semi-transparent ghost overlay (neutral standby stance when "
                       "offline, live telemetry when online)"));
    // In split view the ghost stays off and the box only records the choice. onSplitViewToggled
    // applies it when single view returns.
    connect(ghostViewCheckBox, &QCheckBox::toggled, this, [this](bool on) {
        if (!splitViewActive) {
            viewer->setShowGhost(on);
        }
        setStatus(on ? QStringLiteral("Ghost View enabled.")
                     : QStringLiteral("Ghost View disabled."));
    });
    toolbar->addWidget(ghostViewCheckBox);

    auto* groundedCheckBox = new QCheckBox(QStringLiteral("🦶 Grounded"));
    groundedCheckBox->setObjectName(QStringLiteral("groundedViewCheckBox"));
    groundedCheckBox->setToolTip(QStringLiteral(
        "Stand the robot on its support foot on the grid instead of hanging it from its torso"));
    // Both viewers change together, so the two split panes stay alike.
    connect(groundedCheckBox, &QCheckBox::toggled, this, [this](bool on) {
        viewer->setGrounded(on);
        telemetryViewer->setGrounded(on);
        setStatus(on ? QStringLiteral("Grounded view enabled.")
                     : QStringLiteral("Grounded view disabled."));
    });
    toolbar->addWidget(groundedCheckBox);

    toolbar->addSeparator();
    auto* gestureButton = new QPushButton(QStringLiteral("✨ Gestures ▼"));
    auto* gestureMenu = new QMenu(gestureButton);
    // Each pair is the menu text, then the id passed to ParametricGait::generateGesture. The text
    // also names the new motion and its status message.
    const std::pair<const char*, const char*> gestures[] = {{"Friendly Wave", "wave"},
                                                            {"Respectful Bow", "bow"},
                                                            {"Applause Clap", "clap"},
                                                            {"Martial Arts Guard", "guard"},
                                                            {"Athletic Squat", "squat"}};
    for (const auto& [text, id] : gestures) {
        const QString gesture = QString::fromUtf8(id);
        const QString shown = QString::fromUtf8(text);
        gestureMenu->addAction(
            shown, this, [this, gesture, shown] { onGenerateGestureClicked(gesture, shown); });
    }
    gestureButton->setMenu(gestureMenu);
    toolbar->addWidget(gestureButton);

    toolbar->addSeparator();
    // Generic, so one helper connects buttons to slots of different controllers. It returns the
    // button for any extra styling.
    auto addCommand = [toolbar](const QString& text, const QString& tip, auto* receiver,
                                auto slot) {
        auto* button = new QPushButton(text);
        button->setToolTip(tip);
        connect(button, &QPushButton::clicked, receiver, slot);
        toolbar->addWidget(button);
        return button;
    };
    addCommand(QStringLiteral("🎯 Center"),
               QStringLiteral("Send Center PWM (0 rad) command to all joints"), link,
               &RobotLinkController::onCenterClicked);
    addCommand(QStringLiteral("⏸ Relax"),
               QStringLiteral("Send Relax (torque off) command to robot"), link,
               &RobotLinkController::onRelaxClicked);
    addCommand(QStringLiteral("📥 Capture Pose"),
               QStringLiteral("Take the robot's reported pose into the sliders (sends nothing "
                              "to the robot)"),
               link, &RobotLinkController::onCapturePoseClicked);
    // This button gets no tooltip; its own style sets it apart.
    QPushButton* stopButton = addCommand(QStringLiteral("🛑 Emergency Stop"), QString(), playback,
                                         &PlaybackController::onStopHardwareClicked);
    stopButton->setStyleSheet(StudioTheme::style(WidgetStyle::EmergencyStop));

    toolbar->addSeparator();
    addCommand(QStringLiteral("⚙ Settings"), QString(), link,
               &RobotLinkController::onSettingsClicked);
}

void MainWindow::setupStatusBar()
{
    statusMessageLabel = new QLabel(QStringLiteral("Kolvanto Motion & Gait Studio ready."));
    statusMessageLabel->setObjectName(QStringLiteral("statusMessage"));
    // Status texts quote names from files: never markup.
    statusMessageLabel->setTextFormat(Qt::PlainText);
    // A long message is cut short rather than pushing the permanent labels out of the window.
    statusMessageLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Stretch 1 gives the message all the space left of the permanent widgets.
    statusBar()->addWidget(statusMessageLabel, 1);

    updateStatusBadge = new QPushButton;
    updateStatusBadge->setObjectName(QStringLiteral("updateStatusBadge"));
    updateStatusBadge->hide();
    updateStatusBadge->setStyleSheet(StudioTheme::style(WidgetStyle::UpdateBadge));
    // The updates controller shows, hides and labels the badge itself.
    updates->showOn(updateStatusBadge);
    statusBar()->addPermanentWidget(updateStatusBadge);

    // Permanent widgets run left to right: update badge, feasibility, balance, physics status,
    // then the link's labels.
    feasibilityLabel = new FeasibilityStatusLabel;
    statusBar()->addPermanentWidget(feasibilityLabel);
    comStatusLabel = new BalanceStatusLabel;
    statusBar()->addPermanentWidget(comStatusLabel);
    statusBar()->addPermanentWidget(physics->statusLabel());
    link->addLabelsTo(statusBar(), statusMessageLabel);
    // One height with or without a passing message: a change would resize the 3D view.
    statusBar()->setMinimumHeight(statusBar()->sizeHint().height());
}

void MainWindow::connectRobotModel()
{
    // The model is read from the Qt resource, with channels named by the global calibration.
    const auto model = RobotModel::loadShared(QStringLiteral(":/model/kolvanto.urdf"),
                                              *JointCalibration::instance());
    // Without a model, the balance label shows an invalid report. No balance, feasibility or
    // model-dependent tool is set up.
    if (!model) {
        comStatusLabel->showBalance(BalanceReport{});
        return;
    }
    poseTools->setRobotModel(*model);
    physics->setRobotModel(model);
    fitting->setRobotModel(model);
    (new LibraryBadgesController(libraryWidget, document, physics->controller(), this))
        ->setRobotModel(model);
    shows->setRobotModel(*model);
    // One balance analyser is shared by both viewers and the timeline.
    const auto balance = std::make_shared<const StaticBalance>(model);
    // Balance reaches the label only through the planned viewer's balanceChanged.
    connect(viewer, &UrdfViewerWidget::balanceChanged, comStatusLabel,
            &BalanceStatusLabel::showBalance);
    connect(timeline, &TimelineWidget::feasibilityChecked, feasibilityLabel,
            &FeasibilityStatusLabel::showIssues);
    viewer->setBalanceModel(balance);
    telemetryViewer->setBalanceModel(balance);
    timeline->setBalanceModel(balance);
    // The timeline checks feasibility against the same model, and the feasibility label shows what
    // it finds.
    timeline->setFeasibilityCheck(std::make_shared<const MotionFeasibility>(model));
}

void MainWindow::onCheckMotionClicked()
{
    FeasibilityReportDialog::openFor(timeline, this);
}

void MainWindow::applyTheme()
{
    setPalette(StudioTheme::palette());
    setStyleSheet(StudioTheme::windowStyleSheet());
}

void MainWindow::setStatus(const QString& text)
{
    statusMessageLabel->setText(text);
}

void MainWindow::showWindowTitle()
{
    const QString title = QStringLiteral("Kolvanto Motion & Gait Studio v%1").arg(kName);
    // A trailing " *" marks unsaved changes.
    setWindowTitle(document->isModified() ? title + QStringLiteral(" *") : title);
}

// ---------------------------------------------------------------------------------------------
// Sliders and poses

void MainWindow::onSliderValueChanged(int channel, int value)
{
    // Ignores changes caused by updateJointSliders, so a pose being drawn is not sent back to the
    // player.
    if (updatingSliders) {
        return;
    }
    jointWidgets[channel].valueBox->showAngle(value / 10.0);
    // value is in tenths of a degree: 453 gives 45.3°, about 0.7906 rad. The calibration then
    // gives the PWM for that angle.
    const double angle = kDegToRad * (value / 10.0);
    const int pwm = JointCalibration::instance()->angleToPwm(channel, angle, 0);
    player->setCurrentJointAngle(channel, angle, pwm);
    // The selected keyframe under the playhead takes the pose, or the next scrub loses it.
    if (editing->poseKeyframeAtPlayhead(sliderGestures->gestureOf(jointWidgets[channel].slider))) {
        // Posing the keyframe can change the player's pose, so the sliders are redrawn from it.
        updateJointSliders(player->currentAngles(), player->currentPwm());
    }
    // The viewer follows every slider move, and the link controller is then asked to stream the
    // pose.
    viewer->setJointAngles(player->currentAngles());
    viewer->setJointPwm(player->currentPwm());
    link->streamPose();
}

void MainWindow::setSliderPose(const JointAngleArray& angles)
{
    // PWM is derived from the angles here, so PoseTools only has to supply angles.
    player->setCurrentPose(angles, JointCalibration::instance()->anglesToPwm(angles));
    onPoseUpdated(player->currentAngles(), player->currentPwm());
    link->streamPose();
}

void MainWindow::onPoseUpdated(const JointAngleArray& angles, const ServoPwmArray& pwm)
{
    viewer->setJointAngles(angles);
    viewer->setJointPwm(pwm);
    updateJointSliders(angles, pwm);
}

void MainWindow::updateJointSliders(const JointAngleArray& angles, const ServoPwmArray& /*pwm*/)
{
    // Set around the loop so onSliderValueChanged ignores anything that still reaches it. The
    // blocker already silences each slider's own signal.
    updatingSliders = true;
    for (int channel = 0; channel < kServoCount; ++channel) {
        const double degrees = angles[channel] * kRadToDeg;
        const JointWidgets& widgets = jointWidgets[channel];
        const QSignalBlocker blocker(widgets.slider);
        // The value is rounded, not truncated: 0.5 rad is 28.648° and shows as 286. QSlider clamps
        // values outside its range.
        widgets.slider->setValue(static_cast<int>(std::round(degrees * 10.0)));
        widgets.valueBox->showAngle(degrees);
    }
    updatingSliders = false;
}

// ---------------------------------------------------------------------------------------------
// Motion files

bool MainWindow::loadMotionFile(const QString& filePath)
{
    return files->openFile(filePath);
}

void MainWindow::offerRecovery()
{
    files->offerRecovery();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Closing for an install skips the questions. Otherwise the motion is asked about first, and
    // the show only if the motion may be set aside. Accepting discards the recovery data.
    if (closingForInstall || (files->maySetMotionAside() && shows->maySetShowAside())) {
        files->discardRecovery();
        event->accept();
        return;
    }
    // Ignoring the event keeps the window open with its work.
    event->ignore();
}

// ---------------------------------------------------------------------------------------------
// Generators

void MainWindow::onGenerateGaitClicked()
{
    // Nothing happens when the files controller refuses to let a synthesised motion replace the
    // current one.
    if (!files->mayReplaceBySynthesis())
        return;
    const MotionSequence gait = gaitPanel->synthesize();
    const QString mode = gaitPanel->modeTitle();
    // The gait is named after its mode plus " Gait" and is presented as after a file replaces the
    // motion.
    document->replaceBySynthesised(gait, QStringLiteral("%1 Gait").arg(mode));
    editing->presentMotion(true);
    setStatus(QStringLiteral("Synthesized %1 gait (%2 ms, %3 keyframes)")
                  .arg(mode)
                  .arg(gait.durationMs)
                  .arg(gait.keyframes.size()));
}

void MainWindow::onGenerateGestureClicked(const QString& gestureType, const QString& name)
{
    if (!files->mayReplaceBySynthesis())
        return;
    MotionSequence gesture = ParametricGait::generateGesture(gestureType.toStdString());
    // Gestures never loop, whatever the generator returns.
    gesture.loop = false;
    document->replaceBySynthesised(gesture, QStringLiteral("'%1' Gesture").arg(name));
    editing->presentMotion(true);
    setStatus(QStringLiteral("Synthesized '%1' gesture (%2 ms)").arg(name).arg(gesture.durationMs));
}

// ---------------------------------------------------------------------------------------------
// Views

void MainWindow::onSplitViewToggled()
{
    // The button's checked state alone decides split mode.
    splitViewActive = splitViewButton->isChecked();
    telemetryPane->setVisible(splitViewActive);
    if (splitViewActive) {
        splitViewButton->setText(QStringLiteral("▣ Single View"));
        // Split view draws the planned robot without the ghost and locks the ghost box.
        viewer->setShowGhost(false);
        ghostViewCheckBox->setEnabled(false);
        setStatus(QStringLiteral(
            "Split View active: Planned Trajectory (Left) | Robot Telemetry (Right)"));
        return;
    }
    splitViewButton->setText(QStringLiteral("◫ Split View"));
    ghostViewCheckBox->setEnabled(true);
    // Back in single view, the ghost follows the box's current state again.
    viewer->setShowGhost(ghostViewCheckBox->isChecked());
    setStatus(QStringLiteral("Single View active: Solid (Planned) with Ghost Overlay"));
}

void MainWindow::onViewPresetClicked(const QString& preset)
{
    // Both viewers take the preset, so the split panes match.
    viewer->setViewPreset(preset);
    telemetryViewer->setViewPreset(preset);
}

// ---------------------------------------------------------------------------------------------
// Robot telemetry and updates

// Single view shows the robot as the ghost over the plan; split view shows it solid on the
// right, every channel at its last known value.
void MainWindow::showTelemetry(const JointAngleArray& angles, const ServoPwmArray& pwm,
                               const ServoValidArray& fresh)
{
    // Only the ghost receives the fresh flags; the telemetry viewer draws every value as given.
    viewer->setTelemetryJointAngles(angles, fresh);
    viewer->setTelemetryJointPwm(pwm, fresh);
    telemetryViewer->setJointAngles(angles);
    telemetryViewer->setJointPwm(pwm);
}

selfupdate::AppConfig MainWindow::defaultSelfUpdateConfig()
{
    return UpdatesController::defaultSelfUpdateConfig();
}

void MainWindow::setSelfUpdateController(
    std::shared_ptr<selfupdate::SelfUpdateController> controller)
{
    updates->setSelfUpdateController(std::move(controller));
}

void MainWindow::checkForAppUpdates(bool userInitiated)
{
    updates->checkForAppUpdates(userInitiated);
}

selfupdate::SelfUpdateController* MainWindow::selfUpdateController() const
{
    // A raw pointer; the shared ownership stays with the updates controller.
    return updates->controller().get();
}

std::shared_ptr<selfupdate::SelfUpdateController> MainWindow::selfUpdateControllerShared() const
{
    return updates->controller();
}

const selfupdate::UpdateState& MainWindow::currentSelfUpdateState() const
{
    return updates->state();
}

QString MainWindow::updateStatusBadgeText() const
{
    // Null-checked, since the badge exists only after setupStatusBar has run.
    return updateStatusBadge ? updateStatusBadge->text() : QString();
}

bool MainWindow::isUpdateStatusBadgeVisible() const
{
    // Uses isHidden rather than isVisible, so the badge counts as shown even while the window
    // itself is not visible.
    return updateStatusBadge && !updateStatusBadge->isHidden();
}

#include "shell/MainWindow.h"

#include "KolvantoVersion.h"
#include "gait/ParametricGait.h"
#include "link/MqttClient.h"
#include "link/RobotProtocol.h"
#include "motion/MotionExporter.h"
#include "motion/MotionFeasibility.h"
#include "motion/MotionFileReader.h"
#include "motion/MotionLibrary.h"
#include "motion/MotionPlayer.h"
#include "motion/MotionSequence.h"
#include "robot/Angles.h"
#include "robot/RobotChannels.h"
#include "robot/RobotModel.h"
#include "robot/StaticBalance.h"
#include "robot/UrdfLimits.h"
#include "selfupdate/QtBinding.h"
#include "selfupdate/ReleaseSignature.h"
#include "selfupdate/SelfUpdateController.h"
#include "selfupdate/UpdateInstaller.h"
#include "shell/SelfUpdateDialog.h"
#include "views/BalanceStatusLabel.h"
#include "views/FeasibilityReportDialog.h"
#include "views/FeasibilityStatusLabel.h"
#include "views/JointValueBox.h"
#include "views/KeyframeSelectionEdits.h"
#include "views/MotionAutosave.h"
#include "views/MotionDocument.h"
#include "views/MotionExportDialog.h"
#include "views/MotionFileActions.h"
#include "views/MotionLibraryWidget.h"
#include "views/MotionPropertiesDialog.h"
#include "views/PlainMessageBox.h"
#include "views/PoseTools.h"
#include "views/RobotStatusLabel.h"
#include "views/SettingsDialog.h"
#include "views/SliderGestures.h"
#include "views/StudioTheme.h"
#include "views/TimelineShortcuts.h"
#include "views/TimelineWidget.h"
#include "views/TrackingPanel.h"
#include "views/UrdfViewerWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

using kolvanto::version::kCode;
using kolvanto::version::kName;
using StudioTheme::WidgetStyle;
constexpr int kTelemetryRefreshMs = 33;
const char* const kUpdateAppId = kolvanto::version::kApplicationId;
const char* const kUpdateDisplayName = "Kolvanto Motion";

std::int64_t monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// "right_shoulder_pitch_joint" -> "Shoulder Pitch"
QString jointDisplayName(const QString& jointName)
{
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

int clampTxRate(int rateHz)
{
    return std::clamp(rateHz, 5, 50);
}

} // namespace

MainWindow::MainWindow(QWidget* parent) : MainWindow(nullptr, parent) {}

MainWindow::MainWindow(std::shared_ptr<selfupdate::SelfUpdateController> controller,
                       QWidget* parent)
    : QMainWindow(parent), updateController(std::move(controller))
{
    const bool ownController = !updateController;
    UrdfLimits* limits = UrdfLimits::instance();
    for (int channel = 0; channel < kServoCount; ++channel) {
        const int center = limits->getCalibration(channel).center;
        telemetryPwm[channel] = center;
        telemetryAngles[channel] = limits->pwmToAngle(channel, center);
    }
    selfupdate::UpdateInstaller::cleanupStaleBackup(std::string());

    document = new MotionDocument(this);
    connect(document, &MotionDocument::restored, this, &MainWindow::onMotionRestored);
    connect(document, &MotionDocument::modifiedChanged, this, &MainWindow::showWindowTitle);
    fileActions = new MotionFileActions(*document, this);
    connect(fileActions, &MotionFileActions::newRequested, this, &MainWindow::onNewMotionRequested);
    connect(fileActions, &MotionFileActions::openRequested, this,
            &MainWindow::onMotionLoadRequested);
    connect(fileActions, &MotionFileActions::motionEdited, this, &MainWindow::onMotionRestored);
    connect(fileActions, &MotionFileActions::saved, this, &MainWindow::onMotionSaved);
    showWindowTitle();
    setWindowIcon(QIcon(QStringLiteral(":/icons/kolvanto_icon.png")));
    resize(1400, 900);

    mqttClient = new MqttClient(this);
    connect(mqttClient, &MqttClient::connected, this, &MainWindow::onMqttConnected);
    connect(mqttClient, &MqttClient::disconnected, this, &MainWindow::onMqttDisconnected);
    connect(mqttClient, &MqttClient::connectionError, this, &MainWindow::onMqttError);
    connect(mqttClient, &MqttClient::telemetryReceived, this, &MainWindow::onTelemetryReceived,
            Qt::QueuedConnection);

    player = new MotionPlayer(this);
    player->setMqttClient(mqttClient);
    connect(player, &MotionPlayer::playheadChanged, this, &MainWindow::onPlayheadChanged);
    connect(player, &MotionPlayer::poseUpdated, this, &MainWindow::onPoseUpdated);
    // A motion that ends by itself must not leave the play button reading "Pause".
    connect(player, &MotionPlayer::playbackStopped, this, [this] { timeline->setPlaying(false); });

    sliderGestures = new SliderGestures(this);
    trackingRecorder = new TrackingRecorder(this);
    trackingRecorder->listenTo(mqttClient);
    connect(player, &MotionPlayer::playbackStarted, trackingRecorder, &TrackingRecorder::startRun);

    setupUi();
    poseTools = new PoseTools(document, timeline,
                              {[this] { return player->currentAngles(); },
                               [this](const JointAngleArray& angles) { setSliderPose(angles); }},
                              this);
    connect(poseTools, &PoseTools::motionEdited, this, &MainWindow::onMotionRestored);
    connect(poseTools, &PoseTools::statusMessage, this, &MainWindow::setStatus);
    new TimelineShortcuts(this, timeline);
    auto* selectionEdits = new KeyframeSelectionEdits(document, timeline, this);
    connect(selectionEdits, &KeyframeSelectionEdits::motionEdited, this,
            &MainWindow::onMotionRestored);
    connect(selectionEdits, &KeyframeSelectionEdits::statusMessage, this, &MainWindow::setStatus);
    setupMenus();
    setupToolbar();
    setupStatusBar();
    applyTheme();
    connectRobotModel();

    MotionSequence standby = MotionSequence::createDefaultStandby();
    standby.loop = timeline->isLoop();
    document->reset(standby, QString());
    autosave = new MotionAutosave(document, MotionAutosave::configuredIntervalMs(), this);
    connect(autosave, &MotionAutosave::writeFailed, this, [this](const QString& reason) {
        setStatus(QStringLiteral("Autosave failed: %1").arg(reason));
    });
    player->setMotion(standby, true);
    viewer->setStandbyAngles(player->blendTo());
    telemetryViewer->setStandbyAngles(player->blendTo());

    settingsDialog = new SettingsDialog(this);
    connect(settingsDialog, &SettingsDialog::settingsApplied, this, &MainWindow::onSettingsApplied);
    player->setTxRateHz(clampTxRate(settingsDialog->txRateHz()));

    if (ownController && !qEnvironmentVariableIsSet("KOLVANTO_DISABLE_AUTO_MQTT") &&
        settingsDialog->mqttAutoConnect()) {
        connectMqtt();
    }

    telemetryRefreshTimer.setSingleShot(true);
    connect(&telemetryRefreshTimer, &QTimer::timeout, this, &MainWindow::onTelemetryRefreshTimeout);
    sliderTxTimer.setSingleShot(true);
    sliderTxTimer.setTimerType(Qt::PreciseTimer);
    connect(&sliderTxTimer, &QTimer::timeout, this, &MainWindow::onSliderTxThrottleTimeout);

    const selfupdate::AppConfig config = defaultSelfUpdateConfig();
    if (ownController) {
        selfupdate::InstallOptions options;
        options.relaunchAfterInstall = true;
        options.useTrampoline = true;
        updateController = std::make_shared<selfupdate::SelfUpdateController>(
            config.checkerConfig(), options, std::string(), nullptr);
    }
    bindSelfUpdateController();
    if (config.checkOnStartup) {
        startupUpdateCheckPending = true;
        QTimer::singleShot(0, this, &MainWindow::runStartupUpdateCheck);
    }
}

MainWindow::~MainWindow()
{
    detachSelfUpdateController();
}

// ---------------------------------------------------------------------------------------------
// Construction

QWidget* MainWindow::createViewPane(const QString& heading, const QString& style,
                                    UrdfViewerWidget* view)
{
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
    telemetryPane->hide();

    auto* sliderPanel = new QWidget;
    sliderPanel->setObjectName(QStringLiteral("jointSliderPanel"));
    sliderPanel->setMinimumWidth(380);
    sliderPanel->setMaximumWidth(560);
    setupJointSliders(sliderPanel);

    horizontalSplitter->addWidget(tabs);
    horizontalSplitter->addWidget(viewArea);
    horizontalSplitter->addWidget(sliderPanel);
    horizontalSplitter->setStretchFactor(0, 0);
    horizontalSplitter->setStretchFactor(1, 1);
    horizontalSplitter->setStretchFactor(2, 0);
    horizontalSplitter->setSizes({330, 610, 460});

    connect(libraryWidget, &MotionLibraryWidget::motionLoadRequested, this,
            &MainWindow::onMotionLoadRequested);
    connect(libraryWidget, &MotionLibraryWidget::motionPlayOnRobotRequested, this,
            &MainWindow::onMotionPlayOnRobotRequested);
    connect(libraryWidget, &MotionLibraryWidget::newMotionRequested, this,
            &MainWindow::onNewMotionRequested);
    connect(libraryWidget, &MotionLibraryWidget::saveMotionRequested, this,
            &MainWindow::onSaveMotionRequested);
    connect(viewer, &UrdfViewerWidget::cameraChanged, telemetryViewer,
            &UrdfViewerWidget::syncCamera);
    connect(telemetryViewer, &UrdfViewerWidget::cameraChanged, viewer,
            &UrdfViewerWidget::syncCamera);
    connect(timeline, &TimelineWidget::timeChanged, this, &MainWindow::onTimelineTimeChanged);
    connect(timeline, &TimelineWidget::playToggled, this, &MainWindow::onPlayToggled);
    connect(timeline, &TimelineWidget::stopClicked, this, &MainWindow::onStopClicked);
    connect(timeline, &TimelineWidget::loopToggled, this, &MainWindow::onLoopToggled);
    connect(timeline, &TimelineWidget::syncToRobotToggled, this, &MainWindow::onSyncToRobotToggled);
    connect(timeline, &TimelineWidget::syncToRobotToggled, trackingRecorder,
            &TrackingRecorder::onStreamingToggled);
    connect(timeline, &TimelineWidget::addKeyframeRequested, this,
            &MainWindow::onAddKeyframeRequested);
    connect(timeline, &TimelineWidget::deleteKeyframeRequested, this,
            &MainWindow::onDeleteKeyframeRequested);
    connect(timeline, &TimelineWidget::updateKeyframeRequested, this,
            &MainWindow::onUpdateKeyframeRequested);
    connect(timeline, &TimelineWidget::keyframeSelected, this, &MainWindow::onKeyframeSelected);
    connect(timeline, &TimelineWidget::durationChanged, this,
            &MainWindow::onTimelineDurationChanged);
    connect(timeline, &TimelineWidget::durationInputRejected, this, &MainWindow::setStatus);
    connect(timeline, &TimelineWidget::keyframeEasingRequested, this,
            &MainWindow::onKeyframeEasingRequested);
    connect(timeline, &TimelineWidget::keyframeMoveRequested, this,
            &MainWindow::onKeyframeMoveRequested);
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
    panelLayout->addWidget(scroll);

    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(8);
    // Legs are listed hip first, as they hang on screen.
    const auto hipFirst = [](const channel::LegChannels& leg) {
        return QList<int>(leg.rbegin(), leg.rend());
    };
    const auto bodyOut = [](const channel::ArmChannels& arm) {
        return QList<int>(arm.begin(), arm.end());
    };
    grid->addWidget(createJointGroup(QStringLiteral("Head"), {channel::kHeadYaw}), 0, 0, 1, 2);
    grid->addWidget(createJointGroup(QStringLiteral("Right Arm"), bodyOut(channel::kRightArm)), 1,
                    0);
    grid->addWidget(createJointGroup(QStringLiteral("Left Arm"), bodyOut(channel::kLeftArm)), 1, 1);
    grid->addWidget(createJointGroup(QStringLiteral("Right Leg"), hipFirst(channel::kRightLeg)), 2,
                    0);
    grid->addWidget(createJointGroup(QStringLiteral("Left Leg"), hipFirst(channel::kLeftLeg)), 2,
                    1);
    grid->setRowStretch(3, 1);
}

QWidget* MainWindow::createJointGroup(const QString& title, const QList<int>& channels)
{
    auto* group = new QGroupBox(title);
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(6, 12, 6, 6);
    layout->setSpacing(4);
    UrdfLimits* limits = UrdfLimits::instance();
    for (int channel : channels) {
        const auto limit = limits->getLimit(channel);
        const QString jointName = QString::fromStdString(limits->getCalibration(channel).name);
        const double lowerDeg = radToDeg(limit.lower);
        const double upperDeg = radToDeg(limit.upper);

        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        auto* nameLabel =
            new QLabel(StudioTheme::jointTitleHtml(channel, jointDisplayName(jointName)));
        nameLabel->setToolTip(QStringLiteral("Channel %1: %2\nRange: %3° to %4°")
                                  .arg(channel)
                                  .arg(jointName)
                                  .arg(lowerDeg, 0, 'f', 1)
                                  .arg(upperDeg, 0, 'f', 1));
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setRange(static_cast<int>(lowerDeg * 10.0), static_cast<int>(upperDeg * 10.0));
        slider->setValue(0);
        slider->setStyleSheet(StudioTheme::style(WidgetStyle::JointSlider));
        connect(slider, &QSlider::valueChanged, this,
                [this, channel](int value) { onSliderValueChanged(channel, value); });
        sliderGestures->watch(slider);
        auto* valueBox = new JointValueBox(slider->minimum(), slider->maximum());
        connect(valueBox, &JointValueBox::valueEdited, slider, &QSlider::setValue);
        connect(valueBox, &JointValueBox::inputRejected, this, &MainWindow::setStatus);
        row->addWidget(nameLabel);
        row->addStretch();
        row->addWidget(valueBox);
        layout->addLayout(row);
        layout->addWidget(slider);

        nameLabel->setObjectName(QStringLiteral("jointName%1").arg(channel));
        valueBox->setObjectName(QStringLiteral("jointValue%1").arg(channel));
        slider->setObjectName(QStringLiteral("jointSlider%1").arg(channel));
        jointWidgets[channel] = {nameLabel, valueBox, slider};
    }
    return group;
}

void MainWindow::setupGeneratorTab(QWidget* tab)
{
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    auto* form = new QFormLayout;
    form->setSpacing(6);

    auto doubleSpin = [](double min, double max, double value, const QString& suffix) {
        auto* spin = new QDoubleSpinBox;
        spin->setRange(min, max);
        spin->setValue(value);
        spin->setSuffix(suffix);
        return spin;
    };
    auto intSpin = [](int min, int max, int value, const QString& suffix) {
        auto* spin = new QSpinBox;
        spin->setRange(min, max);
        spin->setValue(value);
        spin->setSuffix(suffix);
        return spin;
    };

    gaitModeCombo = new QComboBox;
    const std::pair<const char*, const char*> modes[] = {
        {"Forward Walk", "forward"},        {"Backward Walk", "backward"},
        {"Turn Left", "turn_left"},         {"Turn Right", "turn_right"},
        {"Sidestep Left", "sidestep_left"}, {"Sidestep Right", "sidestep_right"}};
    for (const auto& [text, id] : modes) {
        gaitModeCombo->addItem(QString::fromUtf8(text), QString::fromUtf8(id));
    }
    strideLengthSpin = doubleSpin(10, 70, 40, QStringLiteral(" mm"));
    stepHeightSpin = doubleSpin(5, 45, 25, QStringLiteral(" mm"));
    pelvisSwaySpin = doubleSpin(5, 35, 18, QStringLiteral(" mm"));
    turnAngleSpin = doubleSpin(2, 30, 10, QStringLiteral(" °"));
    stepCadenceSpin = intSpin(300, 1500, 600, QStringLiteral(" ms"));
    torsoPitchSpin = doubleSpin(0, 15, 3, QStringLiteral(" °"));
    armSwingSpin = doubleSpin(0, 45, 20, QStringLiteral(" °"));
    armStanceCombo = new QComboBox;
    armStanceCombo->addItem(QStringLiteral("Natural Swing"), QStringLiteral("natural_swing"));
    armStanceCombo->addItem(QStringLiteral("Martial Arts Guard"), QStringLiteral("guard"));
    armStanceCombo->addItem(QStringLiteral("Held at Sides"), QStringLiteral("held"));
    cycleCountSpin = intSpin(1, 10, 2, QStringLiteral(" cycles"));

    gaitModeCombo->setObjectName(QStringLiteral("gaitModeCombo"));
    armStanceCombo->setObjectName(QStringLiteral("armStanceCombo"));
    form->addRow(QStringLiteral("Gait Mode:"), gaitModeCombo);
    form->addRow(QStringLiteral("Stride Length:"), strideLengthSpin);
    form->addRow(QStringLiteral("Step Height:"), stepHeightSpin);
    form->addRow(QStringLiteral("Pelvis Sway:"), pelvisSwaySpin);
    form->addRow(QStringLiteral("Turn Angle:"), turnAngleSpin);
    form->addRow(QStringLiteral("Step Cadence:"), stepCadenceSpin);
    form->addRow(QStringLiteral("Torso Pitch:"), torsoPitchSpin);
    form->addRow(QStringLiteral("Arm Swing:"), armSwingSpin);
    form->addRow(QStringLiteral("Arm Stance:"), armStanceCombo);
    form->addRow(QStringLiteral("Cycle Count:"), cycleCountSpin);
    layout->addLayout(form);

    synthesizeGaitButton = new QPushButton(QStringLiteral("🚀 Synthesize Gait"));
    synthesizeGaitButton->setObjectName(QStringLiteral("synthesizeGaitButton"));
    synthesizeGaitButton->setStyleSheet(StudioTheme::style(WidgetStyle::AccentButton));
    connect(synthesizeGaitButton, &QPushButton::clicked, this, &MainWindow::onGenerateGaitClicked);
    layout->addWidget(synthesizeGaitButton);
    layout->addStretch();
}

void MainWindow::setupMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    fileActions->addFileActions(file);
    file->addAction(QStringLiteral("Export..."), this, &MainWindow::onExportClicked);
    file->addSeparator();
    fileActions->addQuitAction(file);
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    QAction* undo = document->history()->createUndoAction(this, QStringLiteral("&Undo"));
    undo->setShortcut(QKeySequence::Undo);
    edit->addAction(undo);
    QAction* redo = document->history()->createRedoAction(this, QStringLiteral("&Redo"));
    redo->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    edit->addAction(redo);
    edit->addSeparator();
    poseTools->addActionsTo(edit);
    QMenu* motionMenu = menuBar()->addMenu(QStringLiteral("&Motion"));
    motionMenu->addAction(QStringLiteral("Check Motion"), this, &MainWindow::onCheckMotionClicked);
    motionMenu->addAction(QStringLiteral("Motion Properties..."), this, [this] {
        if (MotionPropertiesDialog::edit(*document, this))
            presentMotion(false);
    });
    motionMenu->addAction(QStringLiteral("Capture Pose"), this, &MainWindow::onCapturePoseClicked);
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(QStringLiteral("Check for Updates..."), this,
                    &MainWindow::onCheckForUpdatesClicked);
    help->addSeparator();
    help->addAction(QStringLiteral("About Kolvanto Motion"), this, &MainWindow::onAboutClicked);
}

void MainWindow::setupToolbar()
{
    QToolBar* toolbar = addToolBar(QStringLiteral("Main Controls"));
    toolbar->setMovable(false);
    // A slightly smaller face keeps the link state at the right end visible at the initial
    // window width instead of folding it behind the overflow arrow.
    QFont toolbarFont = toolbar->font();
    toolbarFont.setPointSizeF(toolbarFont.pointSizeF() * 0.9);
    toolbar->setFont(toolbarFont);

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
    const std::pair<const char*, const char*> gestures[] = {{"Friendly Wave", "wave"},
                                                            {"Respectful Bow", "bow"},
                                                            {"Applause Clap", "clap"},
                                                            {"Martial Arts Guard", "guard"},
                                                            {"Athletic Squat", "squat"}};
    for (const auto& [text, id] : gestures) {
        const QString gesture = QString::fromUtf8(id);
        gestureMenu->addAction(QString::fromUtf8(text), this,
                               [this, gesture] { onGenerateGestureClicked(gesture); });
    }
    gestureButton->setMenu(gestureMenu);
    toolbar->addWidget(gestureButton);

    toolbar->addSeparator();
    auto addCommand = [this, toolbar](const QString& text, const QString& tip, auto slot) {
        auto* button = new QPushButton(text);
        button->setToolTip(tip);
        connect(button, &QPushButton::clicked, this, slot);
        toolbar->addWidget(button);
        return button;
    };
    addCommand(QStringLiteral("🎯 Center"),
               QStringLiteral("Send Center PWM (0 rad) command to all joints"),
               &MainWindow::onCenterClicked);
    addCommand(QStringLiteral("⏸ Relax"),
               QStringLiteral("Send Relax (torque off) command to robot"),
               &MainWindow::onRelaxClicked);
    addCommand(QStringLiteral("📥 Capture Pose"),
               QStringLiteral("Take the robot's reported pose into the sliders (sends nothing "
                              "to the robot)"),
               &MainWindow::onCapturePoseClicked);
    QPushButton* stopButton = addCommand(QStringLiteral("🛑 Emergency Stop"), QString(),
                                         &MainWindow::onStopHardwareClicked);
    stopButton->setStyleSheet(StudioTheme::style(WidgetStyle::EmergencyStop));

    toolbar->addSeparator();
    addCommand(QStringLiteral("⚙ Settings"), QString(), &MainWindow::onSettingsClicked);

    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    mqttStatusLabel = new QLabel(QStringLiteral("MQTT: Disconnected"));
    mqttStatusLabel->setObjectName(QStringLiteral("mqttStatusLabel"));
    mqttStatusLabel->setStyleSheet(StudioTheme::style(WidgetStyle::LinkDisconnected));
    toolbar->addWidget(mqttStatusLabel);
    robotStatusLabel = new RobotStatusLabel;
    toolbar->addWidget(robotStatusLabel);
}

void MainWindow::setupStatusBar()
{
    statusMessageLabel = new QLabel(QStringLiteral("Kolvanto Motion & Gait Studio ready."));
    statusMessageLabel->setObjectName(QStringLiteral("statusMessage"));
    // Status texts quote names from files: never markup.
    statusMessageLabel->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(statusMessageLabel, 1);

    updateStatusBadge = new QPushButton;
    updateStatusBadge->setObjectName(QStringLiteral("updateStatusBadge"));
    updateStatusBadge->hide();
    updateStatusBadge->setStyleSheet(StudioTheme::style(WidgetStyle::UpdateBadge));
    connect(updateStatusBadge, &QPushButton::clicked, this, &MainWindow::onCheckForUpdatesClicked);
    statusBar()->addPermanentWidget(updateStatusBadge);

    feasibilityLabel = new FeasibilityStatusLabel;
    statusBar()->addPermanentWidget(feasibilityLabel);
    comStatusLabel = new BalanceStatusLabel;
    statusBar()->addPermanentWidget(comStatusLabel);
}

void MainWindow::connectRobotModel()
{
    const auto model =
        RobotModel::loadShared(QStringLiteral(":/model/kolvanto.urdf"), *UrdfLimits::instance());
    if (!model) {
        comStatusLabel->showBalance(BalanceReport{});
        return;
    }
    poseTools->setRobotModel(*model);
    const auto balance = std::make_shared<const StaticBalance>(model);
    connect(viewer, &UrdfViewerWidget::balanceChanged, comStatusLabel,
            &BalanceStatusLabel::showBalance);
    connect(timeline, &TimelineWidget::feasibilityChecked, feasibilityLabel,
            &FeasibilityStatusLabel::showIssues);
    viewer->setBalanceModel(balance);
    telemetryViewer->setBalanceModel(balance);
    timeline->setBalanceModel(balance);
    timeline->setFeasibilityCheck(std::make_shared<const MotionFeasibility>(model));
}

void MainWindow::onCheckMotionClicked()
{
    auto* report = new FeasibilityReportDialog(timeline->feasibilityIssues(), this);
    report->setAttribute(Qt::WA_DeleteOnClose);
    connect(report, &FeasibilityReportDialog::segmentActivated, timeline,
            &TimelineWidget::showSegment);
    report->open();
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
    setWindowTitle(document->isModified() ? title + QStringLiteral(" *") : title);
}

// ---------------------------------------------------------------------------------------------
// Sliders and poses

void MainWindow::onSliderValueChanged(int channel, int value)
{
    if (updatingSliders) {
        return;
    }
    jointWidgets[channel].valueBox->showAngle(value / 10.0);
    const double angle = kDegToRad * (value / 10.0);
    const int pwm = UrdfLimits::instance()->angleToPwm(channel, angle, 0);
    player->setCurrentJointAngle(channel, angle, pwm);
    // The selected keyframe under the playhead takes the pose, or the next scrub loses it.
    const int keyframe = timeline->selectedKeyframeAtPlayhead();
    if (keyframe >= 0 &&
        document->updateKeyframePose(keyframe, player->currentAngles(),
                                     sliderGestures->gestureOf(jointWidgets[channel].slider))) {
        const JointAngleArray posed = player->currentAngles();
        const ServoPwmArray posedPwm = player->currentPwm();
        presentKeyframeEdit(keyframe);
        // A loop shows its start where it ends: the sliders keep the pose just set.
        player->setCurrentPose(posed, posedPwm);
        updateJointSliders(posed, posedPwm);
    }
    viewer->setJointAngles(player->currentAngles());
    viewer->setJointPwm(player->currentPwm());
    streamSliderPose();
}

// The sliders' pose reaches the robot no faster than the transmit rate.
void MainWindow::streamSliderPose()
{
    if (!canStreamToRobot()) {
        return;
    }
    if (sliderTxTimer.isActive()) {
        sliderTxPending = true;
        return;
    }
    transmitCurrentPose();
}

void MainWindow::setSliderPose(const JointAngleArray& angles)
{
    player->setCurrentPose(angles, UrdfLimits::instance()->anglesToPwm(angles));
    onPoseUpdated(player->currentAngles(), player->currentPwm());
    streamSliderPose();
}

void MainWindow::onSliderTxThrottleTimeout()
{
    if (sliderTxPending && canStreamToRobot()) {
        transmitCurrentPose();
        return;
    }
    sliderTxPending = false;
}

bool MainWindow::canStreamToRobot() const
{
    return timeline->isSyncToRobot() && mqttClient && mqttClient->isConnected();
}

void MainWindow::transmitCurrentPose()
{
    mqttClient->sendPwm(player->currentPwm(), mqttClient->controlTopic(), nullptr);
    sliderTxTimer.start(1000 / player->txRateHz());
    sliderTxPending = false;
}

void MainWindow::onPoseUpdated(const JointAngleArray& angles, const ServoPwmArray& pwm)
{
    viewer->setJointAngles(angles);
    viewer->setJointPwm(pwm);
    updateJointSliders(angles, pwm);
}

void MainWindow::updateJointSliders(const JointAngleArray& angles, const ServoPwmArray& /*pwm*/)
{
    updatingSliders = true;
    for (int channel = 0; channel < kServoCount; ++channel) {
        const double degrees = angles[channel] * kRadToDeg;
        const JointWidgets& widgets = jointWidgets[channel];
        const QSignalBlocker blocker(widgets.slider);
        widgets.slider->setValue(static_cast<int>(std::round(degrees * 10.0)));
        widgets.valueBox->showAngle(degrees);
    }
    updatingSliders = false;
}

// ---------------------------------------------------------------------------------------------
// Playback and keyframes

void MainWindow::onPlayheadChanged(int timeMs)
{
    timeline->setTime(timeMs);
}

void MainWindow::onTimelineTimeChanged(int timeMs)
{
    // The Stop button rewinds the timeline right after asking for the blend to standby;
    // seeking then would cut the blend short and jump to the motion's first pose.
    if (timeMs == 0 && player->isBlending()) {
        return;
    }
    player->seek(timeMs, timeline->isSyncToRobot());
}

void MainWindow::onPlayToggled(bool playing)
{
    if (playing) {
        player->play();
        setStatus(QStringLiteral("Playback started."));
        return;
    }
    player->pause();
    setStatus(QStringLiteral("Playback paused."));
}

void MainWindow::onStopClicked()
{
    player->stop(true);
    setStatus(QStringLiteral("Playback stopped. Returned to Standby pose."));
}

// The motion records what the box shows, so saving it keeps the user's choice.
void MainWindow::onLoopToggled(bool loop)
{
    document->setLoop(loop);
    player->setLoop(loop);
}

void MainWindow::onAddKeyframeRequested(int timeMs)
{
    const int index = document->addKeyframe(timeMs, player->currentAngles(), "cubic_in_out");
    const MotionSequence& motion = document->motion();
    timeline->setKeyframes(motion.keyframes);
    timeline->setDuration(motion.durationMs);
    player->setMotion(motion, false);
    player->seek(timeMs, timeline->isSyncToRobot());
    timeline->setTime(timeMs);
    setStatus(QStringLiteral("Added keyframe at %1 ms (index %2)").arg(timeMs).arg(index));
}

void MainWindow::onDeleteKeyframeRequested(int index)
{
    const int timeMs = timeline->currentTime();
    document->removeKeyframe(index);
    timeline->setKeyframes(document->motion().keyframes);
    player->setMotion(document->motion(), false);
    player->seek(timeMs, timeline->isSyncToRobot());
    timeline->setTime(timeMs);
    setStatus(QStringLiteral("Deleted keyframe at index %1").arg(index));
}

// The playhead stays, so the sliders show the pose the keyframe now holds when it is there.
void MainWindow::onUpdateKeyframeRequested(int index)
{
    if (!document->updateKeyframePose(index, player->currentAngles())) {
        return;
    }
    presentMotion(false);
    setStatus(QStringLiteral("Updated keyframe %1 at %2 ms")
                  .arg(index)
                  .arg(document->motion().keyframes[index].timeMs));
}

void MainWindow::onKeyframeSelected(int index)
{
    const MotionSequence& motion = document->motion();
    if (index < 0 || index >= static_cast<int>(motion.keyframes.size())) {
        return;
    }
    setStatus(QStringLiteral("Selected keyframe %1 at %2 ms")
                  .arg(index)
                  .arg(motion.keyframes[index].timeMs));
}

void MainWindow::onTimelineDurationChanged(int durationMs)
{
    document->setDuration(durationMs);
    player->setMotion(document->motion(), false);
    setStatus(QStringLiteral("Set motion sequence duration to %1 ms (%2 s)")
                  .arg(durationMs)
                  .arg(durationMs / 1000.0, 0, 'f', 1));
}

// Shows the edited motion, from its start or where the playhead stands; then motion, loop
// box and player agree. Staying put seeks like a scrub, so with sync on the robot takes
// the pose that is shown.
void MainWindow::presentMotion(bool fromStart)
{
    const MotionSequence& motion = document->motion();
    timeline->setLoop(motion.loop);
    player->setMotion(motion, fromStart);
    timeline->setDuration(motion.durationMs);
    timeline->setKeyframes(motion.keyframes);
    if (fromStart) {
        timeline->setTime(0);
        return;
    }
    player->seek(timeline->currentTime(), timeline->isSyncToRobot());
    timeline->setTime(player->currentTimeMs());
}

// The edited keyframe stays selected; the playhead stays where it is.
void MainWindow::presentKeyframeEdit(int index)
{
    player->setMotion(document->motion(), false);
    timeline->setKeyframes(document->motion().keyframes);
    timeline->selectKeyframe(index);
}

void MainWindow::onKeyframeEasingRequested(int index, const QString& easing)
{
    if (!document->setKeyframeEasing(index, easing.toStdString())) {
        return;
    }
    presentKeyframeEdit(index);
    setStatus(QStringLiteral("Set easing of keyframe %1 to '%2'").arg(index).arg(easing));
}

// The playhead follows the keyframe, so the sliders keep editing it.
void MainWindow::onKeyframeMoveRequested(int index, int timeMs)
{
    if (!document->moveKeyframe(index, timeMs)) {
        return;
    }
    presentKeyframeEdit(index);
    const int movedTo = document->motion().keyframes[index].timeMs;
    player->seek(movedTo, timeline->isSyncToRobot());
    timeline->setTime(movedTo);
    setStatus(QStringLiteral("Moved keyframe %1 to %2 ms").arg(index).arg(movedTo));
}

void MainWindow::onMotionRestored()
{
    presentMotion(false);
}

// ---------------------------------------------------------------------------------------------
// Motion files

void MainWindow::onMotionLoadRequested(const QString& filePath)
{
    loadMotionFile(filePath);
}

bool MainWindow::loadMotionFile(const QString& filePath)
{
    MotionSequence loaded;
    const MotionFileReader::Result read = MotionFileReader::read(filePath.toStdString(), loaded);
    if (!read.ok) {
        PlainMessageBox::warning(this, QStringLiteral("Load Error"),
                                 QStringLiteral("Failed to load motion file:\n%1\n\n%2")
                                     .arg(filePath, QString::fromStdString(read.error)));
        return false;
    }
    if (!maySetMotionAside()) {
        return false;
    }
    document->reset(loaded, filePath);
    presentMotion(true);
    fileActions->noteOpened(filePath);
    // Only a file the list does not show yet is worth rescanning the folders for.
    if (!libraryWidget->selectFile(filePath)) {
        libraryWidget->refresh();
        libraryWidget->selectFile(filePath);
    }
    MotionLibrary::instance()->setLastLoadedFile(filePath);
    setStatus(QStringLiteral("Loaded motion: '%1'%2")
                  .arg(QString::fromStdString(loaded.name),
                       QString::fromStdString(MotionFileReader::outOfRangeNote(read))));
    return true;
}

// The loop box is not touched: the new motion takes its state.
void MainWindow::onNewMotionRequested()
{
    if (!maySetMotionAside()) {
        return;
    }
    MotionSequence standby = MotionSequence::createDefaultStandby();
    standby.loop = timeline->isLoop();
    document->reset(standby, QString());
    presentMotion(true);
    setStatus(QStringLiteral("Created new blank motion sequence."));
}

void MainWindow::onSaveMotionRequested()
{
    fileActions->save();
}

void MainWindow::onMotionSaved(const QString& path)
{
    libraryWidget->showLibrary(); // saving rescanned the folders
    libraryWidget->selectFile(path);
    setStatus(QStringLiteral("Saved motion to '%1'").arg(path));
}

// Asks before unsaved changes are dropped. False keeps the motion as it is: the user
// cancelled, or the save they chose did not happen.
bool MainWindow::maySetMotionAside()
{
    if (!document->isModified()) {
        return true;
    }
    const QMessageBox::StandardButton answer = PlainMessageBox::saveDiscardCancel(
        this, QStringLiteral("Unsaved Changes"),
        QStringLiteral("The motion '%1' has unsaved changes.\nSave them first?")
            .arg(QString::fromStdString(document->motion().name)));
    if (answer == QMessageBox::Save) {
        return fileActions->save();
    }
    return answer == QMessageBox::Discard;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (closingForInstall || maySetMotionAside()) {
        autosave->discard();
        event->accept();
        return;
    }
    event->ignore();
}

// Restored work is unsaved and keeps its file, so Save writes it back there.
void MainWindow::offerRecovery()
{
    autosave->offerRecovery(this, [this](const MotionAutosave::Recovered& recovered) {
        document->restoreUnsaved(recovered.motion, recovered.filePath);
        presentMotion(true);
        setStatus(
            QStringLiteral("Restored unsaved changes to '%1' from the last session.%2")
                .arg(QString::fromStdString(recovered.motion.name),
                     QString::fromStdString(MotionFileReader::outOfRangeNote(recovered.check))));
    });
}

// What the player plays (the loop box included), sampled for playback without the studio.
void MainWindow::onExportClicked()
{
    MotionSequence played = document->motion();
    played.loop = player->loop();
    const QString baseName = document->filePath().isEmpty()
                                 ? QString::fromStdString(MotionExporter::symbolFor(played.name))
                                 : QFileInfo(document->filePath()).fileName().section('.', 0, 0);
    const QString path =
        MotionExportDialog::exportMotion(played, baseName, player->txRateHz(), this);
    if (!path.isEmpty())
        setStatus(QStringLiteral("Exported motion to '%1'").arg(path));
}

// ---------------------------------------------------------------------------------------------
// Generators

void MainWindow::onGenerateGaitClicked()
{
    ParametricGait::GaitParameters params;
    params.mode = gaitModeCombo->currentData().toString().toStdString();
    params.strideLengthMm = strideLengthSpin->value();
    params.stepHeightMm = stepHeightSpin->value();
    params.swayAmplitudeMm = pelvisSwaySpin->value();
    params.turnAngleDeg = turnAngleSpin->value();
    params.stepDurationMs = stepCadenceSpin->value();
    params.torsoPitchDeg = torsoPitchSpin->value();
    params.armSwingDeg = armSwingSpin->value();
    params.armStance = armStanceCombo->currentData().toString().toStdString();
    params.cycleCount = cycleCountSpin->value();

    MotionSequence gait = ParametricGait::generateGait(params);
    gait.loop = true;
    const QString mode = QString::fromStdString(params.mode);
    document->replaceBySynthesised(gait, QStringLiteral("%1 Gait").arg(mode));
    presentMotion(true);
    setStatus(QStringLiteral("Synthesized %1 gait (%2 ms, %3 keyframes)")
                  .arg(mode)
                  .arg(gait.durationMs)
                  .arg(gait.keyframes.size()));
}

void MainWindow::onGenerateGestureClicked(const QString& gestureType)
{
    MotionSequence gesture = ParametricGait::generateGesture(gestureType.toStdString());
    gesture.loop = false;
    document->replaceBySynthesised(gesture, QStringLiteral("'%1' Gesture").arg(gestureType));
    presentMotion(true);
    setStatus(QStringLiteral("Synthesized '%1' gesture (%2 ms)")
                  .arg(gestureType)
                  .arg(gesture.durationMs));
}

// ---------------------------------------------------------------------------------------------
// Views

void MainWindow::onSplitViewToggled()
{
    splitViewActive = splitViewButton->isChecked();
    telemetryPane->setVisible(splitViewActive);
    if (splitViewActive) {
        splitViewButton->setText(QStringLiteral("▣ Single View"));
        viewer->setShowGhost(false);
        ghostViewCheckBox->setEnabled(false);
        setStatus(QStringLiteral(
            "Split View active: Planned Trajectory (Left) | Robot Telemetry (Right)"));
        return;
    }
    splitViewButton->setText(QStringLiteral("◫ Split View"));
    ghostViewCheckBox->setEnabled(true);
    viewer->setShowGhost(ghostViewCheckBox->isChecked());
    setStatus(QStringLiteral("Single View active: Solid (Planned) with Ghost Overlay"));
}

void MainWindow::onViewPresetClicked(const QString& preset)
{
    viewer->setViewPreset(preset);
    telemetryViewer->setViewPreset(preset);
}

// ---------------------------------------------------------------------------------------------
// Robot link

void MainWindow::connectMqtt()
{
    mqttClient->disconnectFromBroker();
    robotStatusLabel->linkDown();
    // A topic the broker rejects makes it drop the session: better no connection at all.
    const QString idProblem = RobotProtocol::robotIdProblem(settingsDialog->mqttRobotId());
    if (!idProblem.isEmpty()) {
        linkStatus.idle();
        showLinkState();
        setStatus(QStringLiteral("Not connecting to MQTT: %1").arg(idProblem));
        return;
    }
    mqttClient->setRobotId(settingsDialog->mqttRobotId().toStdString());
    linkStatus.connecting(settingsDialog->mqttHost(), settingsDialog->mqttPort());
    showLinkState();
    mqttClient->connectToBroker(
        settingsDialog->mqttHost().toStdString(), settingsDialog->mqttPort(),
        settingsDialog->mqttUsername().toStdString(), settingsDialog->mqttPassword().toStdString(),
        settingsDialog->mqttKeepalive());
}

void MainWindow::onMqttConnected()
{
    linkStatus.connected();
    showLinkState();
    robotStatusLabel->linkUp();
    setStatus(QStringLiteral("MQTT connected. Ready to stream to Kolvanto."));
}

void MainWindow::onMqttDisconnected()
{
    linkStatus.lost();
    showLinkState();
    robotStatusLabel->linkDown();
    setStatus(QStringLiteral("MQTT disconnected."));
}

void MainWindow::showLinkState()
{
    WidgetStyle style = WidgetStyle::LinkDisconnected;
    if (linkStatus.colour() == LinkStatus::Colour::Amber) {
        style = WidgetStyle::LinkConnecting;
    } else if (linkStatus.colour() == LinkStatus::Colour::Green) {
        style = WidgetStyle::LinkConnected;
    }
    mqttStatusLabel->setText(linkStatus.text());
    mqttStatusLabel->setToolTip(linkStatus.lastError());
    mqttStatusLabel->setStyleSheet(StudioTheme::style(style));
    // The toolbar folds a label that did not fit behind its overflow arrow and, once
    // hidden, the label no longer asks for room; lay the toolbar out again so a state
    // that fits now is shown.
    mqttStatusLabel->parentWidget()->layout()->invalidate();
}

// Retries fail about once a second; the label counts them and the status bar only hears
// of a new cause, so other status messages stay readable.
void MainWindow::onMqttError(const QString& msg)
{
    if (linkStatus.failed(msg)) {
        statusBar()->showMessage(msg, 5000);
    }
    showLinkState();
}

void MainWindow::onCenterClicked()
{
    if (!mqttClient || !mqttClient->isConnected()) {
        return;
    }
    mqttClient->sendCenter(mqttClient->controlTopic());
    setStatus(QStringLiteral("Sent CENTER command to robot."));
}

void MainWindow::onRelaxClicked()
{
    if (!mqttClient || !mqttClient->isConnected()) {
        return;
    }
    mqttClient->sendRelax(mqttClient->controlTopic());
    setStatus(QStringLiteral("Sent RELAX (torque off) command to robot."));
}

// Teaching by hand: the pose a relaxed robot was bent into becomes the sliders' pose.
// Nothing goes to the robot, not even a throttled slider frame, or it would stiffen and
// jerk back.
void MainWindow::onCapturePoseClicked()
{
    if (player->isPlaying() || player->isBlending()) {
        setStatus(QStringLiteral("Stop playback to capture the robot's pose."));
        return;
    }
    const UrdfLimits& limits = *UrdfLimits::instance();
    const PoseCapture::Result captured =
        poseCapture.capture(player->currentAngles(), monotonicMs(), limits);
    if (captured.capturedAny()) {
        sliderTxPending = false;
        player->setCurrentPose(captured.angles, limits.anglesToPwm(captured.angles));
        onPoseUpdated(player->currentAngles(), player->currentPwm());
    }
    setStatus(PoseCapture::describe(captured, limits));
}

// After STOP nothing may reach the robot until the user acts again: playback and any
// blend halt where they stand, a throttled slider frame is dropped and sync goes off.
void MainWindow::onStopHardwareClicked()
{
    player->halt();
    timeline->setPlaying(false);
    sliderTxTimer.stop();
    sliderTxPending = false;
    timeline->setSyncToRobot(false);
    player->setSyncToRobot(false);
    if (mqttClient && mqttClient->isConnected()) {
        mqttClient->sendStop(mqttClient->controlTopic());
    }
    setStatus(QStringLiteral("EMERGENCY STOP TRIGGERED! Playback halted, Sync to Robot off."));
}

void MainWindow::onSyncToRobotToggled(bool sync)
{
    player->setSyncToRobot(sync);
    setStatus(
        sync ? QStringLiteral("⚡ Robot synchronization ACTIVE. Motion commands streaming to robot.")
             : QStringLiteral("Robot synchronization PAUSED."));
}

void MainWindow::onMotionPlayOnRobotRequested(const QString& filePath)
{
    // A file that failed to load must not start the previous motion on the robot.
    if (!loadMotionFile(filePath)) {
        return;
    }
    timeline->setSyncToRobot(true);
    player->setSyncToRobot(true);
    timeline->setPlaying(true);
    player->play();
    setStatus(QStringLiteral("Streaming motion '%1' to robot...")
                  .arg(QString::fromStdString(document->motion().name)));
}

void MainWindow::onTelemetryReceived(const ServoPwmArray& pwmValues,
                                     const ServoValidArray& validMask)
{
    robotStatusLabel->telemetryArrived();
    poseCapture.record(pwmValues, validMask, monotonicMs());
    UrdfLimits* limits = UrdfLimits::instance();
    bool any = false;
    for (int channel = 0; channel < kServoCount; ++channel) {
        if (!validMask[channel]) {
            continue;
        }
        telemetryPwm[channel] = pwmValues[channel];
        telemetryAngles[channel] = limits->pwmToAngle(channel, pwmValues[channel]);
        any = true;
    }
    if (!any) {
        return;
    }
    for (int channel = 0; channel < kServoCount; ++channel) {
        telemetryShownValid[channel] = telemetryShownValid[channel] || validMask[channel];
    }
    if (telemetryRefreshTimer.isActive()) {
        telemetryRefreshPending = true;
        return;
    }
    showTelemetry();
}

// A software-rendered frame can take 15 ms; redrawing for every telemetry message at
// 100 Hz would leave the GUI thread painting all the time. The views follow the robot
// at most kTelemetryRefreshMs apart; the latest pose is always shown.
void MainWindow::showTelemetry()
{
    viewer->setTelemetryJointAngles(telemetryAngles, telemetryShownValid);
    viewer->setTelemetryJointPwm(telemetryPwm, telemetryShownValid);
    telemetryViewer->setJointAngles(telemetryAngles);
    telemetryViewer->setJointPwm(telemetryPwm);
    telemetryShownValid.fill(false);
    telemetryRefreshPending = false;
    telemetryRefreshTimer.start(kTelemetryRefreshMs);
}

void MainWindow::onTelemetryRefreshTimeout()
{
    if (telemetryRefreshPending) {
        showTelemetry();
    }
}

void MainWindow::onSettingsClicked()
{
    settingsDialog->loadSettings();
    settingsDialog->exec();
}

void MainWindow::onSettingsApplied()
{
    player->setTxRateHz(clampTxRate(settingsDialog->txRateHz()));
    connectMqtt();
    const QString workspace = settingsDialog->workspaceDirectory();
    if (workspace.isEmpty()) {
        return;
    }
    MotionLibrary::instance()->setCustomWorkspaceDir(workspace);
    libraryWidget->refresh();
}

// ---------------------------------------------------------------------------------------------
// Updates and About

selfupdate::AppConfig MainWindow::defaultSelfUpdateConfig()
{
    selfupdate::AppConfig config;
    config.applicationId = kUpdateAppId;
    config.versionName = kName;
    config.versionCode = kCode;
    config.manifestUrl = selfupdate::UpdateManifest::defaultManifestUrl();
    config.connectTimeoutMs = 10000;
    config.transferTimeoutMs = 10000;
    config.trustedPublicKeys = selfupdate::ReleaseSignature::buildTrustedKeys();
    config.productId = kUpdateAppId;
    config.productSlug = "kolvanto-motion";
    config.productKey = "kolvanto-motion";
    config.productName = kUpdateDisplayName;
    config.productVersionName = kName;
    config.productVersionCode = kCode;
    config.checkOnStartup = true;
    return config;
}

void MainWindow::bindSelfUpdateController()
{
    if (!updateController) {
        return;
    }
    selfupdate::bindQtController(
        updateController, this,
        [this](const selfupdate::UpdateState& state) { onSelfUpdateStateChanged(state); },
        [this] {
            // The user answered for the unsaved work before the install began.
            closingForInstall = true;
            close();
            if (QCoreApplication::instance()) {
                QCoreApplication::quit();
            }
        });
    onSelfUpdateStateChanged(updateController->state());
}

// After this no callback of the controller can reach the window.
void MainWindow::detachSelfUpdateController()
{
    if (!updateController) {
        return;
    }
    updateController->setStateCallback({});
    updateController->setQuitCallback({});
    updateController->setUiDispatcher({});
    updateController->cancel();
    updateController.reset();
}

void MainWindow::setSelfUpdateController(
    std::shared_ptr<selfupdate::SelfUpdateController> controller)
{
    startupUpdateCheckPending = false;
    detachSelfUpdateController();
    updateController = std::move(controller);
    bindSelfUpdateController();
}

void MainWindow::runStartupUpdateCheck()
{
    if (!startupUpdateCheckPending || selfUpdateState.phase != selfupdate::UpdatePhase::Idle) {
        return;
    }
    startupUpdateCheckPending = false;
    if (updateController) {
        updateController->checkForUpdates(false);
    }
}

void MainWindow::checkForAppUpdates(bool userInitiated)
{
    startupUpdateCheckPending = false;
    if (updateController) {
        updateController->checkForUpdates(userInitiated);
    }
}

void MainWindow::onSelfUpdateStateChanged(const selfupdate::UpdateState& state)
{
    selfUpdateState = state;
    const QString version = QString::fromStdString(state.manifest.versionName);
    switch (state.phase) {
    case selfupdate::UpdatePhase::Available:
        updateStatusBadge->setText(QStringLiteral("⬆ Update Available (v%1)").arg(version));
        updateStatusBadge->show();
        break;
    case selfupdate::UpdatePhase::ReadyToInstall:
        updateStatusBadge->setText(QStringLiteral("⬆ Ready to Install (v%1)").arg(version));
        updateStatusBadge->show();
        break;
    default:
        updateStatusBadge->hide();
        break;
    }
    kolvanto::SelfUpdateDialog::broadcastState(updateController.get(), state);
}

QString MainWindow::updateStatusBadgeText() const
{
    return updateStatusBadge ? updateStatusBadge->text() : QString();
}

bool MainWindow::isUpdateStatusBadgeVisible() const
{
    return updateStatusBadge && !updateStatusBadge->isHidden();
}

void MainWindow::onCheckForUpdatesClicked()
{
    kolvanto::SelfUpdateDialog dialog(updateController, QString::fromLatin1(kUpdateDisplayName),
                                      this);
    dialog.applyUpdateState(selfUpdateState);
    dialog.setInstallGuard([this] { return maySetMotionAside(); });
    if (selfUpdateState.phase == selfupdate::UpdatePhase::Idle) {
        checkForAppUpdates(true);
    }
    dialog.exec();
}

void MainWindow::onAboutClicked()
{
    const QString updates =
        selfupdate::ReleaseSignature::buildTrustedKeys().empty()
            ? QStringLiteral("Updates are not signature-checked: this build trusts no "
                             "release-signing key.")
            : QStringLiteral("Updates are installed only when signed with a trusted release "
                             "key (Ed25519).");
    QMessageBox::about(this, QStringLiteral("About Kolvanto Motion"),
                       QStringLiteral("<b>Kolvanto Motion &amp; Gait Studio</b><br>Version %1 "
                                      "(Build %2)<br><br>%3")
                           .arg(QString::fromLatin1(kName), QString::number(kCode), updates));
}

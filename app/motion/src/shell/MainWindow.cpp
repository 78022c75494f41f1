#include "shell/MainWindow.h"

#include "gait/ParametricGait.h"
#include "link/MqttClient.h"
#include "link/RobotProtocol.h"
#include "motion/MotionLibrary.h"
#include "motion/MotionPlayer.h"
#include "robot/UrdfLimits.h"
#include "selfupdate/QtBinding.h"
#include "selfupdate/UpdateInstaller.h"
#include "shell/SelfUpdateDialog.h"
#include "views/MotionLibraryWidget.h"
#include "views/RobotStatusLabel.h"
#include "views/SettingsDialog.h"
#include "views/TimelineWidget.h"
#include "views/UrdfViewerWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPalette>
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
#include <cmath>
#include <optional>

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
const char* const kVersionName = "2.2.2";
constexpr std::int64_t kVersionCode = 20202;
constexpr int kTelemetryRefreshMs = 33;
const char* const kUpdateAppId = "com.orvane.kolvanto.motion";
const char* const kUpdateDisplayName = "Kolvanto Motion";

const char* const kMqttLabelStyleRed = "color: #ff5555; padding-right: 15px; font-weight: bold;";
const char* const kMqttLabelStyleAmber = "color: #ffaa00; padding-right: 15px; font-weight: bold;";
const char* const kMqttLabelStyleGreen = "color: #00ff88; padding-right: 15px; font-weight: bold;";

const char* const kSliderStyle =
    "QSlider::groove:horizontal { height: 4px; background: #32323e; border-radius: 2px; }"
    "QSlider::sub-page:horizontal { background: #00ADB5; border-radius: 2px; }"
    "QSlider::handle:horizontal { background: #ffffff; border: 2px solid #00ADB5;"
    " width: 14px; height: 14px; margin: -6px 0; border-radius: 8px; }"
    "QSlider::handle:horizontal:hover { background: #00e5ff; border: 2px solid #ffffff; }";

const char* const kWindowStyle =
    "QMainWindow { background-color: #1e1e24; color: #f0f0f5; }"
    "QWidget, QLabel, QCheckBox { color: #f0f0f5; }"
    "QWidget#jointSliderPanel { background-color: #1a1a22; border-left: 1px solid #2e2e3a; }"
    "QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget"
    " { background: transparent; border: none; }"
    "QToolBar { background-color: #26262e; border-bottom: 1px solid #333; spacing: 8px;"
    " padding: 4px; }"
    "QMenuBar { background-color: #26262e; border-bottom: 1px solid #333; }"
    "QMenu { background-color: #26262e; border: 1px solid #444; }"
    "QMenu::item:selected { background-color: #00ADB5; color: #ffffff; }"
    "QStatusBar { background-color: #1a1a1e; }"
    "QPushButton { background-color: #33333d; color: #fff; border: 1px solid #4a4a55;"
    " border-radius: 4px; padding: 5px 12px; }"
    "QPushButton:hover { background-color: #3d3d4a; border: 1px solid #00ADB5; }"
    "QPushButton:pressed { background-color: #222228; }"
    "QGroupBox { background-color: #23232c; border: 1px solid #363645; border-radius: 6px;"
    " margin-top: 14px; padding: 12px 6px 6px 6px; font-weight: bold; }"
    "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 8px;"
    " padding: 1px 6px; color: #00ADB5; background-color: #2a2a36;"
    " border: 1px solid #363645; border-radius: 3px; font-size: 11px; }"
    "QTabWidget::pane { border: 1px solid #444; background-color: #1e1e24; }"
    "QTabBar::tab { background-color: #26262e; padding: 6px 12px; border: 1px solid #444; }"
    "QTabBar::tab:selected { background-color: #383842; color: #ffffff; }"
    "QLineEdit { color: #f0f0f5; background-color: #16161a; border: 1px solid #444;"
    " padding: 3px; }"
    "QSpinBox, QDoubleSpinBox, QComboBox { color: #f0f0f5; background-color: #16161a;"
    " border: 1px solid #444; padding: 2px; }"
    "QComboBox QAbstractItemView { background-color: #26262e; }"
    "QSplitter::handle { background-color: #333; }";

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

QString degreesText(double degrees)
{
    return QString::number(degrees, 'f', 1) + QStringLiteral("°");
}

int clampTxRate(int rateHz)
{
    return std::clamp(rateHz, 5, 50);
}

// The player takes the loop flag of every motion it is given; after an edit the timeline's
// loop box, which the user may have changed since, must stay in charge.
void handEditedMotion(MotionPlayer* player, const MotionSequence& motion, bool loop)
{
    player->setMotion(motion, false);
    player->setLoop(loop);
}

} // namespace

MainWindow::MainWindow(QWidget* parent) : MainWindow(nullptr, parent) {}

MainWindow::MainWindow(std::shared_ptr<selfupdate::SelfUpdateController> controller,
                       QWidget* parent)
    : QMainWindow(parent), updateController(std::move(controller))
{
    const bool ownController = !updateController;
    UrdfLimits* limits = UrdfLimits::instance();
    for (int channel = 0; channel < 17; ++channel) {
        const int center = limits->getCalibration(channel).center;
        telemetryPwm[channel] = center;
        telemetryAngles[channel] = limits->pwmToAngle(channel, center);
    }
    selfupdate::UpdateInstaller::cleanupStaleBackup(std::string());

    setWindowTitle(QStringLiteral("Kolvanto Motion & Gait Studio v%1").arg(kVersionName));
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

    setupUi();
    setupMenus();
    setupToolbar();
    setupStatusBar();
    applyTheme();

    motion = MotionSequence::createDefaultStandby();
    player->setMotion(motion, true);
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

    auto* viewArea = new QWidget;
    auto* viewLayout = new QHBoxLayout(viewArea);
    viewLayout->setContentsMargins(0, 0, 0, 0);
    viewLayout->setSpacing(4);
    viewer = new UrdfViewerWidget;
    telemetryViewer = new UrdfViewerWidget;
    viewer->setObjectName(QStringLiteral("viewer"));
    telemetryViewer->setObjectName(QStringLiteral("telemetryViewer"));
    viewLayout->addWidget(createViewPane(QStringLiteral("<b>Planned Trajectory (Virtual Twin)</b>"),
                                         QStringLiteral("color: #00ADB5; padding: 2px 6px;"),
                                         viewer),
                          1);
    telemetryPane =
        createViewPane(QStringLiteral("<b>Physical Robot Telemetry</b>"),
                       QStringLiteral("color: #00ff88; padding: 2px 6px;"), telemetryViewer);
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
    horizontalSplitter->setSizes({260, 680, 460});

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
    connect(timeline, &TimelineWidget::addKeyframeRequested, this,
            &MainWindow::onAddKeyframeRequested);
    connect(timeline, &TimelineWidget::deleteKeyframeRequested, this,
            &MainWindow::onDeleteKeyframeRequested);
    connect(timeline, &TimelineWidget::keyframeSelected, this, &MainWindow::onKeyframeSelected);
    connect(timeline, &TimelineWidget::durationChanged, this,
            &MainWindow::onTimelineDurationChanged);
}

void MainWindow::setupJointSliders(QWidget* panel)
{
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(4, 4, 4, 4);
    panelLayout->setSpacing(4);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { border: none; background: transparent; }"));
    scroll->viewport()->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* content = new QWidget;
    content->setStyleSheet(QStringLiteral("background: transparent;"));
    scroll->setWidget(content);
    panelLayout->addWidget(scroll);

    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(8);
    grid->addWidget(createJointGroup(QStringLiteral("Head"), {16}), 0, 0, 1, 2);
    grid->addWidget(createJointGroup(QStringLiteral("Right Arm"), {10, 9, 8}), 1, 0);
    grid->addWidget(createJointGroup(QStringLiteral("Left Arm"), {5, 6, 7}), 1, 1);
    grid->addWidget(createJointGroup(QStringLiteral("Right Leg"), {11, 12, 13, 14, 15}), 2, 0);
    grid->addWidget(createJointGroup(QStringLiteral("Left Leg"), {4, 3, 2, 1, 0}), 2, 1);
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
        const double lowerDeg = limit.lower * 180.0 / M_PI;
        const double upperDeg = limit.upper * 180.0 / M_PI;

        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        auto* nameLabel = new QLabel(
            QStringLiteral("<span style='color: #00ADB5; font-size: 10px; font-weight: bold;'>"
                           "CH%1</span> <span style='color: #f0f0f5; font-size: 11px; "
                           "font-weight: bold;'>%2</span>")
                .arg(channel)
                .arg(jointDisplayName(jointName)));
        nameLabel->setToolTip(QStringLiteral("Channel %1: %2\nRange: %3° to %4°")
                                  .arg(channel)
                                  .arg(jointName)
                                  .arg(lowerDeg, 0, 'f', 1)
                                  .arg(upperDeg, 0, 'f', 1));
        auto* valueLabel = new QLabel(QStringLiteral("0.0°"));
        valueLabel->setFixedWidth(52);
        valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        valueLabel->setStyleSheet(QStringLiteral(
            "font-size: 11px; font-weight: bold; color: #00e5ff; background-color: #16161e; "
            "border: 1px solid #363648; border-radius: 3px; padding: 1px 4px;"));
        row->addWidget(nameLabel);
        row->addStretch();
        row->addWidget(valueLabel);
        layout->addLayout(row);

        auto* slider = new QSlider(Qt::Horizontal);
        slider->setRange(static_cast<int>(lowerDeg * 10.0), static_cast<int>(upperDeg * 10.0));
        slider->setValue(0);
        slider->setStyleSheet(QString::fromLatin1(kSliderStyle));
        connect(slider, &QSlider::valueChanged, this,
                [this, channel](int value) { onSliderValueChanged(channel, value); });
        layout->addWidget(slider);

        nameLabel->setObjectName(QStringLiteral("jointName%1").arg(channel));
        valueLabel->setObjectName(QStringLiteral("jointValue%1").arg(channel));
        slider->setObjectName(QStringLiteral("jointSlider%1").arg(channel));
        jointWidgets[channel] = {nameLabel, valueLabel, slider};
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
    synthesizeGaitButton->setStyleSheet(
        QStringLiteral("background-color: #00ADB5; color: #ffffff; font-weight: bold; "
                       "padding: 8px; border-radius: 4px;"));
    connect(synthesizeGaitButton, &QPushButton::clicked, this, &MainWindow::onGenerateGaitClicked);
    layout->addWidget(synthesizeGaitButton);
    layout->addStretch();
}

void MainWindow::setupMenus()
{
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
    QPushButton* stopButton = addCommand(QStringLiteral("🛑 Emergency Stop"), QString(),
                                         &MainWindow::onStopHardwareClicked);
    stopButton->setStyleSheet(
        QStringLiteral("background-color: #882222; color: #ffffff; font-weight: bold;"));

    toolbar->addSeparator();
    addCommand(QStringLiteral("⚙ Settings"), QString(), &MainWindow::onSettingsClicked);

    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    mqttStatusLabel = new QLabel(QStringLiteral("MQTT: Disconnected"));
    mqttStatusLabel->setObjectName(QStringLiteral("mqttStatusLabel"));
    mqttStatusLabel->setStyleSheet(QString::fromLatin1(kMqttLabelStyleRed));
    toolbar->addWidget(mqttStatusLabel);
    robotStatusLabel = new RobotStatusLabel;
    toolbar->addWidget(robotStatusLabel);
}

void MainWindow::setupStatusBar()
{
    statusMessageLabel = new QLabel(QStringLiteral("Kolvanto Motion & Gait Studio ready."));
    statusMessageLabel->setObjectName(QStringLiteral("statusMessage"));
    statusBar()->addWidget(statusMessageLabel, 1);

    updateStatusBadge = new QPushButton;
    updateStatusBadge->setObjectName(QStringLiteral("updateStatusBadge"));
    updateStatusBadge->hide();
    updateStatusBadge->setStyleSheet(
        QStringLiteral("background-color: #00ADB5; color: #ffffff; font-weight: bold; "
                       "padding: 2px 10px; border-radius: 3px;"));
    connect(updateStatusBadge, &QPushButton::clicked, this, &MainWindow::onCheckForUpdatesClicked);
    statusBar()->addPermanentWidget(updateStatusBadge);

    comStatusLabel = new QLabel(QStringLiteral("🟢 CoM Stable"));
    comStatusLabel->setStyleSheet(
        QStringLiteral("color: #00ff88; font-weight: bold; padding: 0 10px;"));
    statusBar()->addPermanentWidget(comStatusLabel);
}

void MainWindow::applyTheme()
{
    QPalette palette;
    const std::pair<QPalette::ColorRole, const char*> roles[] = {
        {QPalette::Window, "#1e1e24"},      {QPalette::WindowText, "#f0f0f5"},
        {QPalette::Base, "#16161a"},        {QPalette::AlternateBase, "#22222a"},
        {QPalette::ToolTipBase, "#26262e"}, {QPalette::ToolTipText, "#ffffff"},
        {QPalette::Text, "#f0f0f5"},        {QPalette::Button, "#2a2a34"},
        {QPalette::ButtonText, "#ffffff"}};
    for (const auto& [role, colour] : roles) {
        palette.setColor(role, QColor(QString::fromLatin1(colour)));
    }
    setPalette(palette);
    setStyleSheet(QString::fromLatin1(kWindowStyle));
}

void MainWindow::setStatus(const QString& text)
{
    statusMessageLabel->setText(text);
}

// ---------------------------------------------------------------------------------------------
// Sliders and poses

void MainWindow::onSliderValueChanged(int channel, int value)
{
    if (updatingSliders) {
        return;
    }
    jointWidgets[channel].valueLabel->setText(degreesText(value / 10.0));
    const double angle = kDegToRad * (value / 10.0);
    const int pwm = UrdfLimits::instance()->angleToPwm(channel, angle, 0);
    player->setCurrentJointAngle(channel, angle, pwm);
    viewer->setJointAngles(player->currentAngles());
    viewer->setJointPwm(player->currentPwm());

    if (!canStreamToRobot()) {
        return;
    }
    if (sliderTxTimer.isActive()) {
        sliderTxPending = true;
        return;
    }
    transmitCurrentPose();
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
    for (int channel = 0; channel < 17; ++channel) {
        const double degrees = angles[channel] * kRadToDeg;
        const JointWidgets& widgets = jointWidgets[channel];
        const QSignalBlocker blocker(widgets.slider);
        widgets.slider->setValue(static_cast<int>(std::round(degrees * 10.0)));
        widgets.valueLabel->setText(degreesText(degrees));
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

void MainWindow::onLoopToggled(bool loop)
{
    player->setLoop(loop);
}

void MainWindow::onAddKeyframeRequested(int timeMs)
{
    const int index = motion.addKeyframe(timeMs, player->currentAngles(), "cubic_in_out");
    timeline->setKeyframes(motion.keyframes);
    timeline->setDuration(motion.durationMs);
    handEditedMotion(player, motion, timeline->isLoop());
    player->seek(timeMs, timeline->isSyncToRobot());
    timeline->setTime(timeMs);
    setStatus(QStringLiteral("Added keyframe at %1 ms (index %2)").arg(timeMs).arg(index));
}

void MainWindow::onDeleteKeyframeRequested(int index)
{
    const int timeMs = timeline->currentTime();
    motion.removeKeyframe(index);
    timeline->setKeyframes(motion.keyframes);
    handEditedMotion(player, motion, timeline->isLoop());
    player->seek(timeMs, timeline->isSyncToRobot());
    timeline->setTime(timeMs);
    setStatus(QStringLiteral("Deleted keyframe at index %1").arg(index));
}

void MainWindow::onKeyframeSelected(int index)
{
    if (index < 0 || index >= static_cast<int>(motion.keyframes.size())) {
        return;
    }
    setStatus(QStringLiteral("Selected keyframe %1 at %2 ms")
                  .arg(index)
                  .arg(motion.keyframes[index].timeMs));
}

void MainWindow::onTimelineDurationChanged(int durationMs)
{
    motion.durationMs = durationMs;
    handEditedMotion(player, motion, timeline->isLoop());
    setStatus(QStringLiteral("Set motion sequence duration to %1 ms (%2 s)")
                  .arg(durationMs)
                  .arg(durationMs / 1000.0, 0, 'f', 1));
}

// Shows the edited motion from its start. A given loop state becomes the timeline's loop
// box; the player then loops exactly when the box says so.
void MainWindow::presentMotion(std::optional<bool> loop)
{
    player->setMotion(motion, true);
    timeline->setDuration(motion.durationMs);
    timeline->setKeyframes(motion.keyframes);
    if (loop) {
        timeline->setLoop(*loop);
    }
    player->setLoop(timeline->isLoop());
    timeline->setTime(0);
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
    if (!loaded.loadFromFile(filePath.toStdString())) {
        QMessageBox::warning(this, QStringLiteral("Load Error"),
                             QStringLiteral("Failed to load motion file:\n%1").arg(filePath),
                             QMessageBox::Ok);
        return false;
    }
    motion = loaded;
    currentMotionFile = filePath;
    presentMotion(motion.loop);
    MotionLibrary::instance()->setLastLoadedFile(filePath);
    setStatus(QStringLiteral("Loaded motion: '%1'").arg(QString::fromStdString(motion.name)));
    return true;
}

void MainWindow::onNewMotionRequested()
{
    motion = MotionSequence::createDefaultStandby();
    currentMotionFile.clear();
    presentMotion(std::nullopt);
    setStatus(QStringLiteral("Created new blank motion sequence."));
}

void MainWindow::onSaveMotionRequested()
{
    QString path = currentMotionFile;
    if (path.isEmpty() || path.contains(QStringLiteral(":/"))) {
        path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Motion Sequence"),
                                            MotionLibrary::instance()->defaultUserDir() +
                                                QStringLiteral("/motion.kmo.json"),
                                            QStringLiteral("Kolvanto Motion (*.kmo.json *.json)"));
        if (path.isEmpty()) {
            return;
        }
    }
    if (!MotionLibrary::instance()->saveMotion(motion, path)) {
        QMessageBox::warning(this, QStringLiteral("Save Error"),
                             QStringLiteral("Failed to save motion file:\n%1").arg(path),
                             QMessageBox::Ok);
        return;
    }
    currentMotionFile = path;
    libraryWidget->refresh();
    libraryWidget->selectFile(path);
    setStatus(QStringLiteral("Saved motion to '%1'").arg(path));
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

    motion = ParametricGait::generateGait(params);
    currentMotionFile.clear();
    presentMotion(true);
    setStatus(QStringLiteral("Synthesized %1 gait (%2 ms, %3 keyframes)")
                  .arg(QString::fromStdString(params.mode))
                  .arg(motion.durationMs)
                  .arg(motion.keyframes.size()));
}

void MainWindow::onGenerateGestureClicked(const QString& gestureType)
{
    motion = ParametricGait::generateGesture(gestureType.toStdString());
    currentMotionFile.clear();
    presentMotion(false);
    setStatus(
        QStringLiteral("Synthesized '%1' gesture (%2 ms)").arg(gestureType).arg(motion.durationMs));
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
    const char* style = kMqttLabelStyleRed;
    if (linkStatus.colour() == LinkStatus::Colour::Amber) {
        style = kMqttLabelStyleAmber;
    } else if (linkStatus.colour() == LinkStatus::Colour::Green) {
        style = kMqttLabelStyleGreen;
    }
    mqttStatusLabel->setText(linkStatus.text());
    mqttStatusLabel->setToolTip(linkStatus.lastError());
    mqttStatusLabel->setStyleSheet(QString::fromLatin1(style));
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
    if (!loadMotionFile(filePath)) {
        return;
    }
    timeline->setSyncToRobot(true);
    player->setSyncToRobot(true);
    timeline->setPlaying(true);
    player->play();
    setStatus(QStringLiteral("Streaming motion '%1' to robot...")
                  .arg(QString::fromStdString(motion.name)));
}

void MainWindow::onTelemetryReceived(const ServoPwmArray& pwmValues,
                                     const ServoValidArray& validMask)
{
    robotStatusLabel->telemetryArrived();
    UrdfLimits* limits = UrdfLimits::instance();
    bool any = false;
    for (int channel = 0; channel < 17; ++channel) {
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
    for (int channel = 0; channel < 17; ++channel) {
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
    config.versionName = kVersionName;
    config.versionCode = kVersionCode;
    config.manifestUrl = selfupdate::UpdateManifest::defaultManifestUrl();
    config.connectTimeoutMs = 10000;
    config.transferTimeoutMs = 10000;
    config.productId = kUpdateAppId;
    config.productSlug = "kolvanto-motion";
    config.productKey = "kolvanto-motion";
    config.productName = kUpdateDisplayName;
    config.productVersionName = kVersionName;
    config.productVersionCode = kVersionCode;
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
    if (selfUpdateState.phase == selfupdate::UpdatePhase::Idle) {
        checkForAppUpdates(true);
    }
    dialog.exec();
}

void MainWindow::onAboutClicked()
{
    QMessageBox::about(this, QStringLiteral("About Kolvanto Motion"),
                       QStringLiteral("<b>Kolvanto Motion &amp; Gait Studio</b><br>Version %1 "
                                      "(Build %2)")
                           .arg(kVersionName)
                           .arg(kVersionCode));
}

/*
 * Builds the physics side panel: simulate and cancel buttons, a progress bar, loop and servo
 * settings, a verdict line, a text summary and a joint table. User input goes to the controller
 * (simulate, cancel, cycles, rerun after edits, servo class). The controller's started, progressed
 * and finished signals come back to update the widgets. Servo stall torque and speed are shown in
 * kg·cm and seconds per 60°, stored in the application settings, and converted to SI units for the
 * controller.
 */
#include "views/PhysicsPanel.h"

#include "KolvantoVersion.h"
#include "motion/MotionSequence.h"
#include "robot/JointNames.h"
#include "views/PhysicsController.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// One kg·cm is 9.80665 N acting at 0.01 m, or 0.0980665 N·m, so 2.5 kg·cm is about 0.245 N·m.
constexpr double kKgCmToNm = 9.80665 / 100.0;
const char* const kStallKey = "physics/stallTorqueKgCm";
const char* const kSpeedKey = "physics/secondsPer60Degrees";

QSettings studioSettings()
{
    // Settings are scoped by the studio's organisation and application names, so the servo values
    // persist between sessions.
    return QSettings(QString::fromLatin1(kolvanto::version::kOrganizationName),
                     QString::fromLatin1(kolvanto::version::kApplicationName));
}

QString directionWord(PhysicsReport::Direction direction)
{
    // Each word carries its leading space, so the verdict reads "falls forward at", and no
    // direction leaves plain "falls at".
    switch (direction) {
    case PhysicsReport::Direction::Forward:
        return QStringLiteral(" forward");
    case PhysicsReport::Direction::Backward:
        return QStringLiteral(" backward");
    case PhysicsReport::Direction::Left:
        return QStringLiteral(" to the left");
    case PhysicsReport::Direction::Right:
        return QStringLiteral(" to the right");
    case PhysicsReport::Direction::None:
        break;
    }
    return {};
}

QString millimetres(double metres)
{
    return QStringLiteral("%1 mm").arg(metres * 1000.0, 0, 'f', 1);
}

template <typename Field>
double meanOf(const std::vector<PhysicsReport::Cycle>& cycles, Field field)
{
    // No cycles give 0 rather than a division by zero.
    if (cycles.empty())
        return 0.0;
    double sum = 0.0;
    for (const PhysicsReport::Cycle& cycle : cycles)
        sum += cycle.*field;
    return sum / double(cycles.size());
}

QDoubleSpinBox* makeSpin(double low, double high, double step, int decimals, const QString& suffix,
                         QWidget* parent)
{
    auto* spin = new QDoubleSpinBox(parent);
    spin->setRange(low, high);
    spin->setSingleStep(step);
    spin->setDecimals(decimals);
    spin->setSuffix(suffix);
    return spin;
}

} // namespace

PhysicsPanel::PhysicsPanel(PhysicsController* controller, MotionSource motion, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_motion(std::move(motion))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);

    auto* buttons = new QHBoxLayout;
    m_simulate = new QPushButton(QStringLiteral("▶ Simulate"), this);
    m_simulate->setObjectName(QStringLiteral("simulatePhysicsButton"));
    m_simulate->setToolTip(QStringLiteral("Play the motion on a physics model of the robot (F5)"));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setEnabled(false);
    buttons->addWidget(m_simulate);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    layout->addWidget(m_progress);

    auto* form = new QFormLayout;
    m_cycles = new QSpinBox(this);
    m_cycles->setRange(1, 50);
    m_cycles->setValue(controller->cycles());
    m_cycles->setToolTip(QStringLiteral("Passes through a looping motion"));
    form->addRow(QStringLiteral("Loop cycles:"), m_cycles);
    // The servo fields start from the saved settings, falling back to the controller's current
    // servo converted to panel units.
    const QSettings settings = studioSettings();
    const ServoClass servo = controller->servoClass();
    m_stallTorque = makeSpin(0.5, 30.0, 0.1, 1, QStringLiteral(" kg·cm"), this);
    m_stallTorque->setValue(
        settings.value(QLatin1String(kStallKey), servo.stallTorqueNm / kKgCmToNm).toDouble());
    form->addRow(QStringLiteral("Servo stall torque:"), m_stallTorque);
    m_secondsPer60 = makeSpin(0.03, 1.0, 0.01, 2, QStringLiteral(" s/60°"), this);
    m_secondsPer60->setValue(
        settings.value(QLatin1String(kSpeedKey), (kPi / 3.0) / servo.noLoadRadPerSecond)
            .toDouble());
    form->addRow(QStringLiteral("Servo speed:"), m_secondsPer60);
    layout->addLayout(form);

    m_rerun = new QCheckBox(QStringLiteral("Simulate again after each edit"), this);
    layout->addWidget(m_rerun);
    m_replay = new QCheckBox(QStringLiteral("Show the simulated robot in the 3D view"), this);
    layout->addWidget(m_replay);

    m_verdict = new QLabel(verdictLine(PhysicsReport{}), this);
    m_verdict->setObjectName(QStringLiteral("physicsVerdict"));
    m_verdict->setTextFormat(Qt::PlainText);
    layout->addWidget(m_verdict);
    m_summary = new QLabel(this);
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setWordWrap(true);
    layout->addWidget(m_summary);
    m_joints = new QTableWidget(0, 5, this);
    m_joints->setHorizontalHeaderLabels(
        {QStringLiteral("Joint"), QStringLiteral("Lag\nms"), QStringLiteral("Reached\n/ asked °"),
         QStringLiteral("Peak\ntorque"), QStringLiteral("At limit\ns")});
    m_joints->verticalHeader()->hide();
    m_joints->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_joints->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    layout->addWidget(m_joints, 1);

    connect(m_simulate, &QPushButton::clicked, this, &PhysicsPanel::simulate);
    connect(m_cancel, &QPushButton::clicked, controller, &PhysicsController::cancel);
    connect(m_cycles, &QSpinBox::valueChanged, controller, &PhysicsController::setCycles);
    connect(m_rerun, &QCheckBox::toggled, controller, &PhysicsController::setRerunAfterEdits);
    connect(m_replay, &QCheckBox::toggled, this, &PhysicsPanel::replayToggled);
    // Servo values apply when a field loses focus or Return is pressed, not on each step.
    for (QDoubleSpinBox* spin : {m_stallTorque, m_secondsPer60})
        connect(spin, &QDoubleSpinBox::editingFinished, this, &PhysicsPanel::applyServoClass);
    connect(controller, &PhysicsController::started, this, &PhysicsPanel::showStarted);
    connect(controller, &PhysicsController::progressed, this, &PhysicsPanel::showProgress);
    connect(controller, &PhysicsController::finished, this, &PhysicsPanel::showReport);
    // Pushes the shown values, including any read from the settings, to the controller at once, so
    // the first run uses them.
    applyServoClass();
}

bool PhysicsPanel::replayEnabled() const
{
    return m_replay->isChecked();
}

void PhysicsPanel::simulate()
{
    // The motion is fetched from the source at click time, so the run sees the latest edits.
    m_controller->simulate(m_motion());
}

void PhysicsPanel::applyServoClass()
{
    ServoClass servo = m_controller->servoClass();
    servo.stallTorqueNm = m_stallTorque->value() * kKgCmToNm;
    // Example: 0.1 s per 60° gives (π/3)/0.1, about 10.47 rad/s.
    servo.noLoadRadPerSecond = (kPi / 3.0) / m_secondsPer60->value();
    QSettings settings = studioSettings();
    settings.setValue(QLatin1String(kStallKey), m_stallTorque->value());
    settings.setValue(QLatin1String(kSpeedKey), m_secondsPer60->value());
    QString error;
    // The values are saved whether or not the model builds; a failed rebuild is shown in the
    // verdict line.
    if (!m_controller->setServoClass(servo, &error))
        m_verdict->setText(QStringLiteral("The robot cannot be simulated: %1").arg(error));
}

void PhysicsPanel::showStarted()
{
    // Simulate stays disabled until finished() arrives, so the button cannot start a second run
    // over the first.
    m_simulate->setEnabled(false);
    m_cancel->setEnabled(true);
    m_progress->setValue(0);
    m_verdict->setText(QStringLiteral("Simulating…"));
}

void PhysicsPanel::showProgress(double share)
{
    // The controller posts whole percents, floored; here the share is rounded for the bar.
    m_progress->setValue(int(std::lround(share * 100.0)));
}

void PhysicsPanel::showReport(const PhysicsReport& report)
{
    m_simulate->setEnabled(true);
    m_cancel->setEnabled(false);
    // A run that was not carried out leaves the bar empty, and any other verdict fills it.
    m_progress->setValue(report.verdict == PhysicsReport::Verdict::NotRun ? 0 : 100);
    m_verdict->setText(verdictLine(report));
    m_summary->setText(summaryText(report));
    // Rows are cleared first, so a report without a nominal run leaves the table empty.
    m_joints->setRowCount(0);
    if (const PhysicsReport::Run* nominal = report.nominal())
        fillJoints(*nominal);
}

QString PhysicsPanel::verdictLine(const PhysicsReport& report)
{
    const PhysicsReport::Run* nominal = report.nominal();
    switch (report.verdict) {
    case PhysicsReport::Verdict::StaysUp:
        return QStringLiteral("🟢 Physics: stays up");
    case PhysicsReport::Verdict::Falls:
        // A fall without a nominal run falls back to no direction and 0.0 s.
        return QStringLiteral("🔴 Physics: falls%1 at %2 s")
            .arg(directionWord(nominal ? nominal->fallDirection : PhysicsReport::Direction::None))
            .arg(nominal ? nominal->fallTimeS : 0.0, 0, 'f', 1);
    case PhysicsReport::Verdict::Marginal:
        return QStringLiteral("🟡 Physics: marginal (the model variants disagree)");
    case PhysicsReport::Verdict::NotRun:
        break;
    }
    // Reached only for NotRun: cancelled takes precedence over an engine error, which takes
    // precedence over the idle text.
    if (report.cancelled)
        return QStringLiteral("Physics: cancelled");
    if (!report.error.empty())
        return QStringLiteral("Physics: not simulated (%1)")
            .arg(QString::fromStdString(report.error));
    return QStringLiteral("Physics: not simulated yet");
}

std::optional<int> PhysicsPanel::fallTimeMs(const PhysicsReport& report)
{
    const PhysicsReport::Run* nominal = report.nominal();
    // Only a nominal run that falls has a fall time.
    if (!nominal || !nominal->falls)
        return std::nullopt;
    // Seconds are rounded to the nearest millisecond, so 2.5 s gives 2500.
    return int(std::lround(nominal->fallTimeS * 1000.0));
}

QString PhysicsPanel::summaryText(const PhysicsReport& report) const
{
    const PhysicsReport::Run* nominal = report.nominal();
    // Without a nominal run only the report's note is shown, which may be empty.
    if (!nominal)
        return QString::fromStdString(report.note);
    QStringList lines;
    if (!report.note.empty())
        lines << QString::fromStdString(report.note);
    const auto& cycles = nominal->cycles;
    // Each figure is the mean over the nominal run's cycles, in millimetres or degrees to one
    // decimal.
    QString travel = QStringLiteral("Travel per pass: %1 forward, %2 sideways, heading %3°")
                         .arg(millimetres(meanOf(cycles, &PhysicsReport::Cycle::forwardM)),
                              millimetres(meanOf(cycles, &PhysicsReport::Cycle::lateralM)))
                         .arg(meanOf(cycles, &PhysicsReport::Cycle::headingDeg), 0, 'f', 1);
    // When the report carries the motion's design, the designed travel, and the heading if known,
    // follow in brackets for comparison.
    if (report.design) {
        travel += QStringLiteral(" (designed: %1").arg(millimetres(report.design->forwardM));
        if (report.design->headingDeg)
            travel += QStringLiteral(", heading %1°").arg(*report.design->headingDeg, 0, 'f', 1);
        travel += QLatin1Char(')');
    }
    lines << travel;
    QString lift = QStringLiteral("Swing-foot lift: %1")
                       .arg(millimetres(meanOf(cycles, &PhysicsReport::Cycle::swingLiftM)));
    if (report.design)
        lift += QStringLiteral(" (designed: %1)").arg(millimetres(report.design->stepHeightM));
    lines << lift;
    lines << QStringLiteral("Stance slip: %1, swing drag: %2, feet touching: %3 s")
                 .arg(millimetres(meanOf(cycles, &PhysicsReport::Cycle::stanceSlipM)),
                      millimetres(meanOf(cycles, &PhysicsReport::Cycle::swingDragM)))
                 .arg(nominal->footOnFootS, 0, 'f', 2);
    // One line per run, named by its model variant, shows whether that variant fell.
    for (const PhysicsReport::Run& run : report.runs) {
        lines << QStringLiteral("%1: %2").arg(
            QString::fromStdString(run.variant.name),
            run.falls ? QStringLiteral("falls at %1 s").arg(run.fallTimeS, 0, 'f', 1)
                      : QStringLiteral("stays up"));
    }
    return lines.join(QLatin1Char('\n'));
}

// Worst first: the joints closest to what their servo can hold.
void PhysicsPanel::fillJoints(const PhysicsReport::Run& run)
{
    std::vector<PhysicsReport::Joint> joints = run.joints;
    // The stable sort keeps the report's order among joints with an equal peak torque share.
    std::stable_sort(joints.begin(), joints.end(), [](const auto& a, const auto& b) {
        return a.peakTorqueShare > b.peakTorqueShare;
    });
    m_joints->setRowCount(int(joints.size()));
    for (int row = 0; row < int(joints.size()); ++row) {
        const PhysicsReport::Joint& joint = joints[std::size_t(row)];
        // Example: an overloaded joint with a share of 0.85 reads "⚠ 85 %".
        const QString torque = QStringLiteral("%1%2 %")
                                   .arg(joint.overloaded() ? "⚠ " : "")
                                   .arg(joint.peakTorqueShare * 100.0, 0, 'f', 0);
        // The five cells follow the column headers: name, lag in ms, reached and commanded ranges
        // in degrees, torque share, and seconds at the torque limit.
        const QStringList cells{jointDisplayName(joint.name),
                                QString::number(joint.lagS * 1000.0, 'f', 0),
                                QStringLiteral("%1 / %2")
                                    .arg(joint.reachedRangeDeg, 0, 'f', 1)
                                    .arg(joint.commandedRangeDeg, 0, 'f', 1),
                                torque, QString::number(joint.timeAtTorqueLimitS, 'f', 2)};
        for (int column = 0; column < cells.size(); ++column)
            m_joints->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
}

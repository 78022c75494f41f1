/*
 * Builds the Fix Balance preview. Each keyframe the fix would change, or cannot bring to the
 * margin, gets a tree row with its margin before and after. Under it goes a child row for each
 * joint move large enough to show. Balanced keyframes are left out. Apply is enabled when at least
 * one keyframe is fixed, or while the user ticks the box to take the best poses of unreachable
 * ones. takeBestPoses reads that tick after the dialog closes.
 */
#include "views/BalanceFixDialog.h"

#include "robot/Angles.h"
#include "robot/JointNames.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Moves below this do not show at the window's 0.1° resolution.
constexpr double kShownDeg = 0.05;

QString margin(double metres)
{
    // The sign picks inside or outside, and the magnitude is shown in millimetres to one decimal:
    // 0.0123 m gives "12.3 mm inside", and -0.004 m gives "4.0 mm outside".
    return QStringLiteral("%1 mm %2")
        .arg(std::abs(metres) * 1000.0, 0, 'f', 1)
        .arg(metres >= 0 ? QStringLiteral("inside") : QStringLiteral("outside"));
}

QString keyframeName(int index, int timeMs)
{
    // Milliseconds become seconds with two decimals: index 3 at 1250 ms gives "Keyframe 3 at 1.25
    // s".
    return QStringLiteral("Keyframe %1 at %2 s").arg(index).arg(timeMs / 1000.0, 0, 'f', 2);
}

QString outcomeText(const BalanceFix::Result& result)
{
    using Outcome = BalanceFix::Result::Outcome;
    switch (result.outcome) {
    case Outcome::Fixed:
        return QStringLiteral("%1 → %2").arg(margin(result.marginBeforeM),
                                             margin(result.marginAfterM));
    case Outcome::Unreachable:
        return QStringLiteral("cannot reach 10 mm within the joint limits: best %1 (was %2)")
            .arg(margin(result.marginAfterM), margin(result.marginBeforeM));
    case Outcome::Balanced:
    // Balanced and NotApplicable fall through to the result's own summary.
    case Outcome::NotApplicable:
        break;
    }
    return result.summary;
}

} // namespace

BalanceFixDialog::BalanceFixDialog(const BalanceFix::MotionResult& preview,
                                   const MotionSequence& motion, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Fix Balance"));
    resize(620, 420);
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("Moving the legs brings the centre of mass 15 mm inside the feet (at "
                       "least 10 mm where the joint limits stop it), feet flat and in place:"));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    m_changes = new QTreeWidget(this);
    m_changes->setObjectName(QStringLiteral("balanceFixChanges"));
    m_changes->setColumnCount(2);
    m_changes->setHeaderLabels(
        {QStringLiteral("Keyframe / joint"), QStringLiteral("Centre of mass / move")});
    m_changes->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // indices and keyframes run in parallel: entry i describes motion keyframe indices[i], so the
    // time is looked up in the motion by that index, not by i.
    for (std::size_t i = 0; i < preview.indices.size(); ++i) {
        if (preview.keyframes[i].outcome == BalanceFix::Result::Outcome::Balanced)
            continue;
        const int index = preview.indices[i];
        addKeyframe(index, motion.keyframes[std::size_t(index)].timeMs, preview.keyframes[i]);
    }
    m_changes->expandAll();
    layout->addWidget(m_changes, 1);

    m_takeBest = new QCheckBox(
        QStringLiteral("Also take the best pose of the %1 keyframe(s) that cannot reach 10 mm")
            .arg(preview.unreachable),
        this);
    m_takeBest->setObjectName(QStringLiteral("balanceFixTakeBest"));
    // The box appears only when some keyframe cannot reach the margin.
    m_takeBest->setVisible(preview.unreachable > 0);
    layout->addWidget(m_takeBest);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* apply = buttons->button(QDialogButtonBox::Ok);
    apply->setText(QStringLiteral("Apply"));
    // With only unreachable keyframes there is nothing to apply until the user takes them.
    apply->setEnabled(preview.fixed > 0);
    // Apply follows the tick: with no fixed keyframe, it is enabled only while the box is ticked.
    connect(m_takeBest, &QCheckBox::toggled, apply,
            [apply, fixed = preview.fixed](bool on) { apply->setEnabled(fixed > 0 || on); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

bool BalanceFixDialog::takeBestPoses() const
{
    return m_takeBest->isChecked();
}

void BalanceFixDialog::addKeyframe(int index, int timeMs, const BalanceFix::Result& result)
{
    auto* row = new QTreeWidgetItem(m_changes, {keyframeName(index, timeMs), outcomeText(result)});
    for (const BalanceFix::JointChange& change : result.changes) {
        // The move is converted from a radian difference. Moves under 0.05° would print as 0.0 and
        // are skipped: 0.04° is dropped, and 0.06° shows as +0.1°.
        const double moveDeg = radToDeg(change.toRad - change.fromRad);
        if (std::abs(moveDeg) < kShownDeg)
            continue;
        // Zero and positive moves get an explicit plus sign; negative ones carry their own minus
        // from the number.
        new QTreeWidgetItem(row, {jointDisplayName(change.jointName),
                                  QStringLiteral("%1%2°")
                                      .arg(moveDeg >= 0 ? QStringLiteral("+") : QString())
                                      .arg(moveDeg, 0, 'f', 1)});
    }
}

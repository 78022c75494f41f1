/*
 * Runs the robot-model checks that rewrite the motion from the Motion menu. Both paths need a
 * model from setRobotModel and work on a copy of the document's motion. Each hands its result back
 * through replaceMotion with an undo-step name, then emits motionEdited. The balance path computes
 * a preview first and commits only after its dialog is accepted.
 */
#include "shell/controllers/MotionFitController.h"

#include "motion/BalanceFix.h"
#include "motion/SpeedFit.h"
#include "views/BalanceFixDialog.h"
#include "views/MotionDocument.h"
#include "views/SpeedFitDialog.h"
#include "views/TimelineWidget.h"

#include <QMenu>

MotionFitController::MotionFitController(MotionDocument* document, TimelineWidget* timeline,
                                         QWidget* window, QObject* parent)
    : QObject(parent), m_document(document), m_timeline(timeline), m_window(window)
{}

void MotionFitController::setRobotModel(std::shared_ptr<const RobotModel> model)
{
    m_model = std::move(model);
}

void MotionFitController::addActionsTo(QMenu* menu)
{
    menu->addAction(QStringLiteral("Fit to Servo Speed..."), this,
                    &MotionFitController::fitToServoSpeed);
    menu->addAction(QStringLiteral("Fix Balance"), this,
                    &MotionFitController::fixBalanceOfSelection);
    menu->addAction(QStringLiteral("Fix Balance of All Keyframes"), this,
                    &MotionFitController::fixBalanceOfAll);
}

void MotionFitController::fitToServoSpeed()
{
    if (!m_model) {
        emit statusMessage(QStringLiteral("Cannot fit: the robot model did not load"));
        return;
    }
    const std::optional<SpeedFit::Options> options = SpeedFitDialog::ask(m_window);
    // A cancelled dialog gives no options, and the method returns without a status message.
    if (!options)
        return;
    const SpeedFit::Result result = SpeedFit(m_model).fit(m_document->motion(), *options);
    // An unchanged result adds no undo step, but its summary still reaches the status bar.
    if (result.changed) {
        m_document->replaceMotion(result.motion, QStringLiteral("Fit to Servo Speed"));
        emit motionEdited();
    }
    emit statusMessage(result.summary);
}

void MotionFitController::fixBalanceOfSelection()
{
    if (m_timeline->selectedKeyframes().empty()) {
        emit statusMessage(QStringLiteral("Fix Balance: select the keyframes to fix first"));
        return;
    }
    fixBalance(m_timeline->selectedKeyframes());
}

void MotionFitController::fixBalanceOfAll()
{
    // Indices 0 to n-1 in order; a motion with no keyframes gives an empty list.
    std::vector<int> all(m_document->motion().keyframes.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = int(i);
    fixBalance(all);
}

// The fix is shown before it is applied; cancelling leaves the motion as it was.
void MotionFitController::fixBalance(const std::vector<int>& indices)
{
    if (!m_model) {
        emit statusMessage(QStringLiteral("Cannot fix balance: the robot model did not load"));
        return;
    }
    const MotionSequence motion = m_document->motion();
    const BalanceFix fixer(m_model);
    // The last argument is false for the preview. The same fixer reruns with true only when the
    // dialog's takeBestPoses() asks for it; otherwise the preview itself is applied.
    const BalanceFix::MotionResult preview = fixer.fixKeyframes(motion, indices, false);
    // Nothing fixed and nothing unreachable means no dialog is shown, only the summary.
    if (preview.fixed == 0 && preview.unreachable == 0) {
        emit statusMessage(preview.summary);
        return;
    }
    BalanceFixDialog dialog(preview, motion, m_window);
    if (dialog.exec() != QDialog::Accepted) {
        emit statusMessage(QStringLiteral("Fix Balance cancelled: nothing changed"));
        return;
    }
    const BalanceFix::MotionResult fixed =
        dialog.takeBestPoses() ? fixer.fixKeyframes(motion, indices, true) : preview;
    if (!fixed.changed) {
        emit statusMessage(fixed.summary);
        return;
    }
    // Poses change, keyframes stay where they are: the selection still names them.
    const std::vector<int> selection = m_timeline->selectedKeyframes();
    const int primary = m_timeline->selectedKeyframe();
    // The selection and primary keyframe are read before the replace and given back to the
    // timeline after the edit is shown.
    m_document->replaceMotion(fixed.motion, QStringLiteral("Fix Balance"));
    emit motionEdited();
    m_timeline->selectKeyframes(selection, primary);
    emit statusMessage(fixed.summary);
}

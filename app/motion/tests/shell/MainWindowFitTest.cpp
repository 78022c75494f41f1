// The Motion menu's ways out of a motion the robot cannot do, driven as a user drives them:
// Fit to Servo Speed and Fix Balance through their dialogs, checked against the feasibility
// check, the URDF's velocities and the static balance; and the library's verdict badges.

#include "FeasibleTiming.h"
#include "MotionEditorDriver.h"
#include "NextModal.h"

#include "motion/MotionFeasibility.h"
#include "motion/MotionLibrary.h"
#include "robot/Angles.h"
#include "robot/JointNames.h"
#include "robot/RobotChannels.h"
#include "robot/StaticBalance.h"
#include "robot/JointCalibration.h"
#include "views/BalanceFixDialog.h"
#include "views/MotionDocument.h"
#include "views/MotionLibraryWidget.h"
#include "views/SpeedFitDialog.h"
#include "views/TimelineWidget.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTextDocumentFragment>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace studio_test;
using namespace std::chrono_literals;

namespace {

// Balance margin in metres that these tests count as standing: a keyframe whose static-balance
// marginM is below it is off balance. The limits test expects the dialog to report "cannot reach
// 10 mm", which is this 0.010.
constexpr double kMarginM = 0.010;

// Loads the robot model from the bundled URDF with the shared joint calibration. Each fixture
// builds its own through the model member, and tests assert it is non-null before using it.
std::shared_ptr<const RobotModel> robot()
{
    return RobotModel::loadShared(QStringLiteral(":/model/kolvanto.urdf"), *JointCalibration::instance());
}

// Formats milliseconds as the status line and the dialogs show times, with two decimals and " s".
// For example 1500 gives "1.50 s" and 0 gives "0.00 s". Dividing by 1000.0 keeps the fraction that
// integer division would drop.
QString seconds(int ms)
{
    return QString::number(ms / 1000.0, 'f', 2) + QStringLiteral(" s");
}

class MainWindowFitTest : public ::testing::Test
{
protected:
    // The live motion of the window's MotionDocument, returned by reference. Tests copy it into a
    // MotionSequence whenever they need a snapshot that later edits will not change.
    const MotionSequence& edited() const
    {
        return studio.window().findChild<MotionDocument*>()->motion();
    }
    QAction* motionAction(const QString& text) const
    {
        return studio.menuAction(QStringLiteral("&Motion"), text);
    }
    // Runs the Motion menu's fit with these answers in its dialog.
    void fit(double marginPercent, bool linearRuns)
    {
        // The answer is registered before the action is triggered, so it is in place when the
        // dialog opens. Both controls are found by object name, so renaming them in the dialog
        // breaks this helper.
        NextModal<SpeedFitDialog> answer([&](SpeedFitDialog* dialog) {
            dialog->findChild<QDoubleSpinBox*>(QStringLiteral("speedFitMargin"))
                ->setValue(marginPercent);
            dialog->findChild<QCheckBox*>(QStringLiteral("speedFitLinearRuns"))
                ->setChecked(linearRuns);
            dialog->accept();
        });
        motionAction(QStringLiteral("Fit to Servo Speed"))->trigger();
        // The dialog must open even when there turns out to be nothing to fit. The later "Nothing
        // to fit" cases still pass through this check.
        EXPECT_TRUE(answer.seen());
    }
    // Checks that an edit is exactly one undoable step. The undo label names the step, one undo
    // restores before, and one redo restores after. Both comparisons use JSON text, so any field
    // difference fails.
    void expectUndoRedo(const MotionSequence& before, const MotionSequence& after,
                        const QString& step)
    {
        QAction* undo = editor.editAction(QStringLiteral("&Undo"));
        // Asserted because the trigger on the next lines would dereference a missing action.
        ASSERT_NE(undo, nullptr);
        EXPECT_TRUE(undo->text().contains(step)) << undo->text().toStdString();
        undo->trigger();
        EXPECT_EQ(jsonText(edited()), jsonText(before));
        editor.editAction(QStringLiteral("&Redo"))->trigger();
        EXPECT_EQ(jsonText(edited()), jsonText(after));
    }

    // Declared before studio, which binds to a member of it, so editor must be constructed first.
    Editor editor;
    Studio& studio = editor.studio;
    const std::shared_ptr<const RobotModel> model = robot();
    // Built from model, so it must stay declared after model for member initialisation order.
    const StaticBalance balance{model};
};

TEST_F(MainWindowFitTest, FitToServoSpeedLeavesNothingTooFastNearTheShortestTimingInOneStep)
{
    ASSERT_TRUE(model);
    // Runs once per linear-runs answer, reloading the walk each pass. The second pass therefore
    // starts from the same too-fast file, not from the first pass's result.
    for (const bool linearRuns : {false, true}) {
        SCOPED_TRACE(linearRuns ? "linear runs" : "eased as they are");
        ASSERT_TRUE(
            studio.window().loadMotionFile(QStringLiteral(":/motions/walk_forward.kmo.json")));
        const MotionSequence before = edited();
        ASSERT_FALSE(studio.timeline()->feasibilityIssues().empty())
            << "the shipped walk must be too fast to start with";

        // A 90 percent margin, matched by the 0.9 passed to shortestFeasibleMs below.
        fit(90, linearRuns);
        const MotionSequence after = edited();
        EXPECT_TRUE(studio.timeline()->feasibilityIssues().empty());
        EXPECT_TRUE(MotionFeasibility(model).check(after).empty());
        // Against the shortest timing of the same keyframes with the curves the fit chose.
        std::vector<std::string> easings;
        // Takes the curve the fit chose for each keyframe. The list is resized to the original
        // keyframe count, so the reference timing gets one easing per keyframe of before.
        for (const MotionSequence::Keyframe& k : after.keyframes)
            easings.push_back(k.easing);
        easings.resize(before.keyframes.size());
        const double shortest = kolvanto::test::shortestFeasibleMs(*model, before, easings, 0.9);
        // The fitted duration must be no shorter than the shortest feasible timing and at most 5
        // percent longer. For example, a shortest of 2000 ms allows 2000 to 2100 ms; the 1e-6
        // absorbs rounding.
        EXPECT_LE(after.durationMs, shortest * 1.05);
        EXPECT_GE(after.durationMs, shortest - 1e-6);
        EXPECT_TRUE(studio.status().startsWith(QStringLiteral("Stretched ")))
            << studio.status().toStdString();
        // The status shows old and new durations through seconds(), e.g. "1.20 s → 2.35 s".
        EXPECT_TRUE(studio.status().contains(seconds(before.durationMs) + QStringLiteral(" → ") +
                                             seconds(after.durationMs)))
            << studio.status().toStdString();
        expectUndoRedo(before, after, QStringLiteral("Fit to Servo Speed"));

        // A feasible motion is left alone, and no step enters the history.
        fit(90, linearRuns);
        // Fitting an already feasible motion leaves the document as it is. A single undo then
        // lands on before, which proves this second fit pushed no history step.
        EXPECT_TRUE(studio.status().startsWith(QStringLiteral("Nothing to fit")))
            << studio.status().toStdString();
        EXPECT_EQ(jsonText(edited()), jsonText(after));
        editor.editAction(QStringLiteral("&Undo"))->trigger();
        EXPECT_EQ(jsonText(edited()), jsonText(before));
    }
}

TEST_F(MainWindowFitTest, TheFitDialogRemembersItsAnswersAsPlainNumbers)
{
    // With nothing loaded the fit reports nothing to fit, yet the dialog's answers are still
    // stored.
    fit(75, true);
    EXPECT_TRUE(studio.status().startsWith(QStringLiteral("Nothing to fit")))
        << studio.status().toStdString();
    const QSettings settings(QStringLiteral("Kolvanto"), QStringLiteral("KolvantoMotion"));
    // Read back as text to check the margin is saved as the plain "75", not in another numeric
    // form.
    EXPECT_EQ(settings.value(QStringLiteral("speedFit/marginPercent")).toString(),
              QStringLiteral("75"));

    double shownMargin = 0;
    bool shownLinear = false;
    NextModal<SpeedFitDialog> look([&](SpeedFitDialog* dialog) {
        shownMargin = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("speedFitMargin"))->value();
        shownLinear =
            dialog->findChild<QCheckBox*>(QStringLiteral("speedFitLinearRuns"))->isChecked();
        dialog->reject();
    });
    // Captured before the cancelled run so the test can show that cancelling leaves the status
    // text untouched.
    const QString status = studio.status();
    motionAction(QStringLiteral("Fit to Servo Speed"))->trigger();
    ASSERT_TRUE(look.seen());
    EXPECT_EQ(shownMargin, 75);
    EXPECT_TRUE(shownLinear);
    EXPECT_EQ(studio.status(), status) << "a cancelled fit says nothing";
}

TEST_F(MainWindowFitTest, FixBalanceOfTheSelectedKeyframeSaysWhichJointsMoveAndStandsIt)
{
    ASSERT_TRUE(model);
    ASSERT_TRUE(studio.window().loadMotionFile(QStringLiteral(":/motions/bow.kmo.json")));
    const MotionSequence before = edited();
    // Finds the first keyframe whose margin is below kMarginM; the loop stops as soon as tipping
    // is set.
    int tipping = -1;
    for (std::size_t i = 0; i < before.keyframes.size() && tipping < 0; ++i)
        if (balance.analyze(before.keyframes[i].angles).marginM < kMarginM)
            tipping = int(i);
    ASSERT_GE(tipping, 0) << "the shipped bow must have a keyframe off balance";
    const auto& bowPose = before.keyframes[std::size_t(tipping)].angles;
    editor.selectKeyframeAt(before.keyframes[std::size_t(tipping)].timeMs);
    // Exactly that one keyframe is selected, so Fix Balance acts on it alone.
    ASSERT_EQ(studio.timeline()->selectedKeyframes(), std::vector<int>{tipping});

    // Cancelled, nothing changes.
    NextModal<BalanceFixDialog> cancel([](BalanceFixDialog* dialog) { dialog->reject(); });
    motionAction(QStringLiteral("Fix Balance"))->trigger();
    ASSERT_TRUE(cancel.seen());
    EXPECT_EQ(jsonText(edited()), jsonText(before));

    std::map<int, QString> listedMoves;
    QStringList keyframesListed;
    // Walks the change tree. Top-level rows are keyframes, and each child is a joint with the
    // display name in column 0 and the move text in column 1. Each name is matched against every
    // channel's display name to recover its channel index.
    NextModal<BalanceFixDialog> apply([&](BalanceFixDialog* dialog) {
        auto* changes = dialog->findChild<QTreeWidget*>(QStringLiteral("balanceFixChanges"));
        for (int k = 0; k < changes->topLevelItemCount(); ++k) {
            const QTreeWidgetItem* keyframe = changes->topLevelItem(k);
            keyframesListed << keyframe->text(0);
            for (int j = 0; j < keyframe->childCount(); ++j) {
                const QTreeWidgetItem* joint = keyframe->child(j);
                for (int ch = 0; ch < kServoCount; ++ch)
                    if (joint->text(0) == channelDisplayName(ch))
                        listedMoves[ch] = joint->text(1);
            }
        }
        // Clicks the OK button itself rather than calling accept(), exercising the button box
        // path.
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    motionAction(QStringLiteral("Fix Balance"))->trigger();
    ASSERT_TRUE(apply.seen());
    // Only the selected keyframe is listed, e.g. "Keyframe 3 at 1.20 s".
    EXPECT_EQ(keyframesListed, QStringList{QStringLiteral("Keyframe %1 at %2")
                                               .arg(tipping)
                                               .arg(seconds(before.keyframes[tipping].timeMs))});

    const MotionSequence after = edited();
    const auto& fixedPose = after.keyframes[std::size_t(tipping)].angles;
    EXPECT_GE(balance.analyze(fixedPose).marginM, kMarginM);
    // Every joint that moved is listed by the name the window gives it, with its move.
    for (int ch = 0; ch < kServoCount; ++ch) {
        // A move under 0.05 degrees counts as unmoved and must not appear in the dialog. Every
        // larger move must appear exactly once.
        const double moveDeg = radToDeg(fixedPose[ch] - bowPose[ch]);
        if (std::abs(moveDeg) < 0.05) {
            EXPECT_EQ(listedMoves.count(ch), 0u) << ch;
            continue;
        }
        ASSERT_EQ(listedMoves.count(ch), 1u) << channelDisplayName(ch).toStdString();
        // The slider's heading shows "CH<n> Hip Pitch" under its limb: the same joint.
        const QString heading =
            QTextDocumentFragment::fromHtml(studio.jointName(ch)->text()).toPlainText();
        // The slider heading is HTML, so it is reduced to plain text first. The first
        // space-separated word is dropped, and the remaining joint name must end the dialog's
        // display name.
        EXPECT_TRUE(channelDisplayName(ch).endsWith(heading.section(QLatin1Char(' '), 1)))
            << heading.toStdString();
        // The move text has its trailing character removed before parsing. It must match the
        // actual move within 0.051 degrees.
        EXPECT_NEAR(listedMoves[ch].chopped(1).toDouble(), moveDeg, 0.051)
            << listedMoves[ch].toStdString();
    }
    EXPECT_FALSE(listedMoves.empty());
    // Keyframes other than the selected one keep their angles exactly.
    for (std::size_t i = 0; i < before.keyframes.size(); ++i) {
        if (int(i) != tipping) {
            EXPECT_EQ(after.keyframes[i].angles, before.keyframes[i].angles) << i;
        }
    }
    EXPECT_TRUE(studio.status().startsWith(QStringLiteral("Balanced 1 keyframe")))
        << studio.status().toStdString();
    expectUndoRedo(before, after, QStringLiteral("Fix Balance"));
}

TEST_F(MainWindowFitTest, FixBalanceOfAllKeyframesStandsEveryOneInOneStep)
{
    ASSERT_TRUE(model);
    ASSERT_TRUE(studio.window().loadMotionFile(QStringLiteral(":/motions/bow.kmo.json")));
    const MotionSequence before = edited();
    // Accepts the dialog as it opens, applying every proposed change.
    NextModal<BalanceFixDialog> apply([](BalanceFixDialog* dialog) { dialog->accept(); });
    motionAction(QStringLiteral("Fix Balance of All Keyframes"))->trigger();
    ASSERT_TRUE(apply.seen());
    const MotionSequence after = edited();
    for (const MotionSequence::Keyframe& k : after.keyframes)
        EXPECT_GE(balance.analyze(k.angles).marginM, kMarginM) << k.timeMs;
    expectUndoRedo(before, after, QStringLiteral("Fix Balance"));

    // Fixed already: no dialog, no step.
    motionAction(QStringLiteral("Fix Balance of All Keyframes"))->trigger();
    EXPECT_TRUE(studio.status().startsWith(QStringLiteral("Nothing to fix")))
        << studio.status().toStdString();
    editor.editAction(QStringLiteral("&Undo"))->trigger();
    EXPECT_EQ(jsonText(edited()), jsonText(before));
}

TEST_F(MainWindowFitTest, AKeyframeTheJointLimitsKeepOffBalanceIsNamedAndKeptUnlessTaken)
{
    ASSERT_TRUE(model);
    // Standing on the left foot with the right leg lifted forward near its hip limit.
    JointAngleArray pose = JointCalibration::instance()->defaultAngles();
    // Right hip pitch and roll are set near their limits, so the fixer cannot restore the 10 mm
    // margin within the joint limits.
    pose[channel::kRightHipPitch] = -39.5 * kDegToRad;
    pose[channel::kRightKneePitch] = 60 * kDegToRad;
    pose[channel::kRightAnklePitch] = -20 * kDegToRad;
    pose[channel::kRightHipRoll] = 19.5 * kDegToRad;
    MotionSequence motion;
    motion.name = "Lifted";
    motion.durationMs = 1000;
    motion.addKeyframe(0, pose, "linear");
    // Written to a file and opened through the library, as a user's own motion would be.
    editor.loadFromLibrary(editor.writeFile(motion, QStringLiteral("lifted.kmo.json")));
    const MotionSequence before = edited();
    ASSERT_LT(balance.analyze(before.keyframes[0].angles).marginM, kMarginM);

    QString row;
    // Starts opposite to the expected values, so the expectations pass only if the callback
    // actually read the dialog.
    bool applyEnabled = true;
    bool takeOffered = false;
    NextModal<BalanceFixDialog> look([&](BalanceFixDialog* dialog) {
        const QTreeWidgetItem* keyframe =
            dialog->findChild<QTreeWidget*>(QStringLiteral("balanceFixChanges"))->topLevelItem(0);
        // Left empty when the tree has no top-level row, instead of dereferencing null.
        row = keyframe ? keyframe->text(0) + QStringLiteral(": ") + keyframe->text(1) : QString();
        applyEnabled =
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled();
        // Visibility is checked relative to the dialog, so the test works even though the dialog
        // is never shown on screen.
        takeOffered = dialog->findChild<QCheckBox*>(QStringLiteral("balanceFixTakeBest"))
                          ->isVisibleTo(dialog);
        dialog->reject();
    });
    motionAction(QStringLiteral("Fix Balance of All Keyframes"))->trigger();
    ASSERT_TRUE(look.seen());
    EXPECT_TRUE(row.startsWith(QStringLiteral("Keyframe 0 at 0.00 s: cannot reach 10 mm")))
        << row.toStdString();
    // Apply stays disabled while the margin cannot be reached, and the take-best box is offered
    // instead.
    EXPECT_FALSE(applyEnabled);
    EXPECT_TRUE(takeOffered);
    EXPECT_EQ(jsonText(edited()), jsonText(before));
}

// The library entry of a file, as the list shows it.
QString entryOf(QListWidget* list, const QString& path)
{
    // Matches on the path stored under Qt::UserRole and returns the display text. An unlisted file
    // gives an empty string, so contains() checks keep failing until it appears.
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toString() == path)
            return list->item(i)->text();
    return QString();
}

QString expectedSpeedBadge(const std::shared_ptr<const RobotModel>& model,
                           const MotionSequence& motion)
{
    // The expected badge comes from the same feasibility check the test trusts elsewhere: "speed
    // ok" when it finds no issues, "too fast" otherwise.
    return MotionFeasibility(model).check(motion).empty() ? QStringLiteral("speed ok")
                                                          : QStringLiteral("too fast");
}

TEST_F(MainWindowFitTest, LibraryBadgesShowEachFilesVerdictsAndFollowItsEdits)
{
    ASSERT_TRUE(model);
    auto* library = studio.window().findChild<MotionLibraryWidget*>();
    auto* list = library->findChild<QListWidget*>();
    // Every shipped motion gets the speed verdict the feasibility check gives its file.
    for (const char* name : {"bow", "walk_forward", "walk_turn_left", "wave"}) {
        const QString path = QStringLiteral(":/motions/%1.kmo.json").arg(QLatin1String(name));
        MotionSequence shipped;
        ASSERT_TRUE(shipped.loadFromFile(path.toStdString()));
        const QString badge = expectedSpeedBadge(model, shipped);
        // Polls for up to 30 s, since a file's badge may show up some time after the list is
        // built.
        EXPECT_TRUE(pollUntil([&] { return entryOf(list, path).contains(badge); }, 30s))
            << name << ": " << entryOf(list, path).toStdString();
    }

    // A user's file: slow at first, then rewritten 20 times faster; the list follows the
    // file without a rescan.
    MotionSequence slow;
    slow.name = "Nod";
    slow.durationMs = 4000;
    JointAngleArray pose = JointCalibration::instance()->defaultAngles();
    slow.addKeyframe(0, pose, "linear");
    // Left shoulder pitch moves 0.5 rad over 2000 ms. The fast copy makes the same move in 100 ms,
    // 20 times quicker.
    pose[channel::kLeftShoulderPitch] += 0.5;
    slow.addKeyframe(2000, pose, "linear");
    MotionSequence fast = slow;
    fast.durationMs = 200;
    fast.keyframes[1].timeMs = 100;
    // Both verdicts are asserted first, so a badge mismatch later points at the list, not at the
    // motions.
    ASSERT_EQ(expectedSpeedBadge(model, slow), QStringLiteral("speed ok"));
    ASSERT_EQ(expectedSpeedBadge(model, fast), QStringLiteral("too fast"));
    const QString path = editor.writeFile(slow, QStringLiteral("nod.kmo.json"));
    // Refreshes once so the new file is listed. The rewrites below rely on the list following the
    // file with no refresh.
    library->refresh();
    EXPECT_TRUE(pollUntil([&] { return entryOf(list, path).contains("speed ok"); }, 30s))
        << entryOf(list, path).toStdString();
    ASSERT_TRUE(fast.saveToFile(path.toStdString()));
    EXPECT_TRUE(pollUntil([&] { return entryOf(list, path).contains("too fast"); }, 30s))
        << entryOf(list, path).toStdString();

    // The physics preview of the file as it stands gives it its physics badge.
    editor.loadFromLibrary(path);
    auto* status = qobject_cast<QLabel*>(studio.widget("physicsStatus"));
    motionAction(QStringLiteral("Simulate Physics"))->trigger();
    // A physics run may take much longer than a badge update, so this waits up to 180 s for either
    // outcome.
    ASSERT_TRUE(pollUntil(
        [&] {
            return status->text().contains(QStringLiteral("stays up")) ||
                   status->text().contains(QStringLiteral("falls"));
        },
        180s))
        << status->text().toStdString();
    // Records whichever outcome the preview reached; the library entry must then carry the same
    // word.
    const QString verdict = status->text().contains(QStringLiteral("stays up"))
                                ? QStringLiteral("stays up")
                                : QStringLiteral("falls");
    EXPECT_TRUE(pollUntil([&] { return entryOf(list, path).contains(verdict); }, 30s))
        << entryOf(list, path).toStdString();

    // Verdicts belong to the content: other bytes have none, the same bytes again have it.
    ASSERT_TRUE(slow.saveToFile(path.toStdString()));
    EXPECT_TRUE(pollUntil([&] { return entryOf(list, path).contains("speed ok"); }, 30s));
    EXPECT_FALSE(entryOf(list, path).contains(verdict)) << entryOf(list, path).toStdString();
    ASSERT_TRUE(fast.saveToFile(path.toStdString()));
    // The same fast bytes again must bring back both "too fast" and the earlier physics verdict.
    EXPECT_TRUE(pollUntil(
        [&] {
            const QString entry = entryOf(list, path);
            return entry.contains("too fast") && entry.contains(verdict);
        },
        30s))
        << entryOf(list, path).toStdString();
}

} // namespace

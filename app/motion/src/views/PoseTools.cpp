/*
 * Runs the pose commands of the editor. Each command finds its target through selectedKeyframe,
 * which falls back to the sliders' pose when no valid keyframe is selected. applyPose then either
 * writes the result into the document as a named keyframe edit or sets it on the sliders, and
 * reports which one it did. When a KeyframeSelectionEdits is passed in, it takes over copying when
 * several keyframes are selected and pasting of keyframe clipboard content. Mirroring needs a
 * JointMirror that setRobotModel builds, and the mirror actions are enabled only once one exists,
 * whichever of addActionsTo and setRobotModel runs first.
 */
#include "views/PoseTools.h"

#include "motion/PoseText.h"
#include "robot/JointMirror.h"
#include "robot/JointNames.h"
#include "robot/JointCalibration.h"
#include "views/KeyframeSelectionEdits.h"
#include "views/MotionDocument.h"
#include "views/TimelineWidget.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QStringList>

#include <set>

PoseTools::PoseTools(MotionDocument* document, const TimelineWidget* timeline, Sliders sliders,
                     QObject* parent)
    : QObject(parent), m_document(document), m_timeline(timeline), m_sliders(std::move(sliders))
{}

PoseTools::~PoseTools() = default;

void PoseTools::setRobotModel(const RobotModel& model)
{
    // If the menu already exists, its mirror actions are switched on here; if it is built later,
    // addActionsTo checks m_mirror itself.
    m_mirror = std::make_unique<JointMirror>(model);
    for (QAction* action : m_mirrorActions)
        action->setEnabled(true);
}

void PoseTools::addActionsTo(QMenu* menu)
{
    QAction* copy = menu->addAction(tr("&Copy Pose"), this, &PoseTools::copyPose);
    copy->setShortcut(QKeySequence::Copy);
    QAction* paste = menu->addAction(tr("&Paste Pose"), this, &PoseTools::pastePose);
    paste->setShortcut(QKeySequence::Paste);
    // The list is replaced on each call, so only the actions from the latest menu are tracked for
    // enabling.
    m_mirrorActions = {menu->addAction(tr("Mirror P&ose"), this, &PoseTools::mirrorPose),
                       menu->addAction(tr("&Mirror Motion"), this, &PoseTools::mirrorMotion)};
    for (QAction* action : m_mirrorActions)
        action->setEnabled(m_mirror != nullptr);
}

std::optional<int> PoseTools::selectedKeyframe() const
{
    const int index = m_timeline->selectedKeyframe();
    // The timeline may report -1 or an index left over from a longer motion: with 5 keyframes,
    // both -1 and 5 give nullopt, and the command acts on the sliders.
    if (index < 0 || index >= static_cast<int>(m_document->motion().keyframes.size()))
        return std::nullopt;
    return index;
}

void PoseTools::passSeveralKeyframesTo(KeyframeSelectionEdits* edits)
{
    m_keyframeEdits = edits;
}

void PoseTools::copyPose()
{
    // A single selected keyframe takes the single-pose path below, which puts it on the clipboard
    // as pose text.
    if (m_keyframeEdits && m_timeline->selectedKeyframes().size() > 1) {
        m_keyframeEdits->copySelected();
        return;
    }
    const std::optional<int> keyframe = selectedKeyframe();
    const JointAngleArray pose =
        keyframe ? m_document->motion().keyframes[*keyframe].angles : m_sliders.pose();
    QGuiApplication::clipboard()->setText(PoseText::toText(pose));
    emit statusMessage(keyframe ? tr("Copied the pose of keyframe %1.").arg(*keyframe)
                                : tr("Copied the sliders' pose."));
}

// A pose from elsewhere may come from a robot with wider joints: each angle is held to
// this robot's limits before it can reach a keyframe or the robot.
void PoseTools::pastePose()
{
    // A true result means the clipboard held keyframes and they were pasted; otherwise the
    // clipboard text is tried as a single pose.
    if (m_keyframeEdits && m_keyframeEdits->pasteFromClipboard())
        return;
    const std::optional<JointAngleArray> pasted =
        PoseText::fromText(QGuiApplication::clipboard()->text());
    if (!pasted) {
        emit statusMessage(tr("The clipboard holds no pose to paste."));
        return;
    }
    std::vector<int> clamped;
    // clamped collects the channel numbers that had to be held, so the status message can name
    // them.
    const JointAngleArray pose = PoseText::heldToLimits(*pasted, clamped);
    applyPose(pose, tr("Paste Pose"), tr("Pasted the pose"), clamped);
}

void PoseTools::mirrorPose()
{
    if (!m_mirror)
        return;
    const std::optional<int> keyframe = selectedKeyframe();
    // The source is the selected keyframe or the sliders. applyPose reads the selection again and
    // writes to that same target.
    const JointMirror::Result mirrored = m_mirror->mirror(
        keyframe ? m_document->motion().keyframes[*keyframe].angles : m_sliders.pose());
    applyPose(mirrored.angles, tr("Mirror Pose"), tr("Mirrored the pose left ↔ right"),
              mirrored.clampedChannels);
}

void PoseTools::mirrorMotion()
{
    if (!m_mirror)
        return;
    // The whole motion is mirrored on a copy and handed to the document in one replaceMotion call,
    // so the change is a single named edit.
    MotionSequence mirrored = m_document->motion();
    std::vector<int> clamped;
    for (MotionSequence::Keyframe& keyframe : mirrored.keyframes) {
        const JointMirror::Result result = m_mirror->mirror(keyframe.angles);
        keyframe.angles = result.angles;
        // The PWM values are recomputed from the mirrored angles, so they don't keep the values of
        // the unmirrored pose.
        keyframe.pwm = JointCalibration::instance()->anglesToPwm(result.angles);
        // A channel held in several keyframes shows up here several times; clampedNote removes the
        // repeats.
        clamped.insert(clamped.end(), result.clampedChannels.begin(), result.clampedChannels.end());
    }
    m_document->replaceMotion(mirrored, tr("Mirror Motion"));
    emit motionEdited();
    emit statusMessage(
        tr("Mirrored the motion left ↔ right (%1 keyframes).").arg(mirrored.keyframes.size()) +
        clampedNote(clamped));
}

void PoseTools::applyPose(const JointAngleArray& angles, const QString& what, const QString& done,
                          const std::vector<int>& clamped)
{
    const std::optional<int> keyframe = selectedKeyframe();
    // With no valid keyframe the pose only goes to the sliders and the document is left alone, so
    // motionEdited is not emitted.
    if (!keyframe) {
        m_sliders.setPose(angles);
        emit statusMessage(tr("%1 onto the sliders.").arg(done) + clampedNote(clamped));
        return;
    }
    m_document->setKeyframePose(*keyframe, angles, what);
    emit motionEdited();
    emit statusMessage(tr("%1 into keyframe %2.").arg(done).arg(*keyframe) + clampedNote(clamped));
}

QString PoseTools::clampedNote(const std::vector<int>& channels)
{
    if (channels.empty())
        return QString();
    QStringList names;
    // The set removes repeats and sorts by channel number: channels {3, 1, 3} name channel 1 and
    // then channel 3.
    for (const int channel : std::set<int>(channels.begin(), channels.end()))
        names << channelDisplayName(channel);
    return tr(" Held at the joint limits: %1.").arg(names.join(QStringLiteral(", ")));
}

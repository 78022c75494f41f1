/*
 * Holds the edited motion and its file path, and turns each edit into a MotionEditCommand on
 * m_history that carries the full state before and after. Each editing method copies m_motion,
 * changes the copy and pushes it; the command's first redo assigns the new state without emitting
 * restored, while later undo and redo go through restore, which does emit it. The undo stack's
 * clean flag is the modified flag, sent on as modifiedChanged. m_lastSynthesised and m_chosenName
 * record whether the motion is an unedited synthesis and whether the user named it.
 */
#include "views/MotionDocument.h"

#include "motion/KeyframeTiming.h"
#include "robot/JointCalibration.h"
#include "views/MotionEditCommand.h"

#include <algorithm>

namespace {

// Snapshots are small (a generated gait is some tens of kilobytes); this bounds the
// history of a long session.
constexpr int kHistoryLimit = 200;

} // namespace

MotionDocument::MotionDocument(QObject* parent) : QObject(parent)
{
    m_history.setUndoLimit(kHistoryLimit);
    // The signal is inverted: a clean stack means an unmodified motion.
    connect(&m_history, &QUndoStack::cleanChanged, this,
            [this](bool clean) { emit modifiedChanged(!clean); });
}

// The history empties itself as it goes; that is not the work being saved or undone.
MotionDocument::~MotionDocument()
{
    disconnect(&m_history, nullptr, this, nullptr);
}

void MotionDocument::reset(const MotionSequence& motion, const QString& filePath)
{
    m_motion = motion;
    m_filePath = filePath;
    m_lastSynthesised.reset();
    m_chosenName.reset();
    // Clearing the stack also returns it to the clean state, so the fresh motion reads as
    // unmodified.
    m_history.clear();
}

void MotionDocument::markSaved(const MotionSequence& saved, const QString& filePath)
{
    m_motion = saved;
    m_filePath = filePath;
    // The current index becomes clean, so undoing from here marks the motion modified again.
    m_history.setClean();
}

bool MotionDocument::isKeyframe(int index) const
{
    return index >= 0 && index < static_cast<int>(m_motion.keyframes.size());
}

void MotionDocument::push(const QString& text, const MotionSequence& after, int gesture)
{
    // An edit passes no file path on either side, so undoing or redoing it never changes
    // m_filePath.
    m_history.push(new MotionEditCommand(*this, text, {m_motion, std::nullopt},
                                         {after, std::nullopt}, gesture));
}

void MotionDocument::assign(const State& state)
{
    m_motion = state.motion;
    // A state without a path leaves the current file as it is.
    if (state.filePath)
        m_filePath = *state.filePath;
}

void MotionDocument::restore(const State& state)
{
    assign(state);
    emit restored();
}

int MotionDocument::addKeyframe(int timeMs, const JointAngleArray& angles,
                                const std::string& easing)
{
    MotionSequence after = m_motion;
    // push runs the command's first redo, which assigns after to m_motion, so the returned index
    // matches the motion now held.
    const int index = after.addKeyframe(timeMs, angles, easing);
    push(tr("Add Keyframe"), after);
    return index;
}

bool MotionDocument::removeKeyframe(int index)
{
    if (!isKeyframe(index))
        return false;
    MotionSequence after = m_motion;
    after.removeKeyframe(index);
    push(tr("Delete Keyframe"), after);
    return true;
}

// The keyframe keeps its time and curve; the stored PWM follows the angles as on adding.
bool MotionDocument::updateKeyframePose(int index, const JointAngleArray& angles, int gesture)
{
    return setKeyframePose(index, angles, tr("Update Keyframe"), gesture);
}

void MotionDocument::setDuration(int durationMs)
{
    // Setting the value the motion already has would leave an empty step in the history, so it
    // returns early.
    if (m_motion.durationMs == durationMs)
        return;
    MotionSequence after = m_motion;
    after.durationMs = durationMs;
    push(tr("Change Duration"), after);
}

void MotionDocument::setLoop(bool loop)
{
    if (m_motion.loop == loop)
        return;
    MotionSequence after = m_motion;
    after.loop = loop;
    // All loop toggles share one gesture number, so they merge; ticking on and then off again
    // makes the merged step obsolete, and the stack drops it.
    push(loop ? tr("Turn Loop On") : tr("Turn Loop Off"), after, kLoopGesture);
}

bool MotionDocument::setMusic(const MusicReference& music)
{
    if (m_motion.music == music)
        return false;
    MotionSequence after = m_motion;
    after.music = music;
    push(music.isEmpty() ? tr("Remove Music") : tr("Set Music"), after);
    return true;
}

void MotionDocument::replaceBySynthesised(const MotionSequence& motion, const QString& what)
{
    m_history.push(new MotionEditCommand(*this, tr("Synthesize %1").arg(what),
                                         {m_motion, m_filePath}, {motion, QString()}));
    m_lastSynthesised = motion;
    // A name chosen before the synthesis does not belong to the new motion.
    m_chosenName.reset();
}

bool MotionDocument::hasChosenName() const
{
    // The check compares against the current name, so an undo past the rename makes it false
    // again.
    return m_chosenName && *m_chosenName == m_motion.name;
}

bool MotionDocument::isUneditedSynthesis() const
{
    // Saving gives the motion a path, and any edit or undo changes m_motion, so either one ends
    // the unedited synthesis.
    return m_filePath.isEmpty() && m_lastSynthesised && m_motion == *m_lastSynthesised;
}

bool MotionDocument::setProperties(const std::string& name, const std::string& description,
                                   bool loop)
{
    if (m_motion.name == name && m_motion.description == description && m_motion.loop == loop)
        return false;
    // Example: changing only the name is named "Rename Motion", while changing the name and the
    // loop is named "Change Motion Properties".
    const bool onlyRenamed = m_motion.description == description && m_motion.loop == loop;
    if (m_motion.name != name)
        m_chosenName = name;
    MotionSequence after = m_motion;
    after.name = name;
    after.description = description;
    after.loop = loop;
    push(onlyRenamed ? tr("Rename Motion") : tr("Change Motion Properties"), after);
    return true;
}

bool MotionDocument::setKeyframePose(int index, const JointAngleArray& angles, const QString& what,
                                     int gesture)
{
    if (!isKeyframe(index))
        return false;
    MotionSequence after = m_motion;
    MotionSequence::Keyframe& keyframe = after.keyframes[index];
    keyframe.angles = angles;
    // The stored PWM is recomputed from the calibration, so a pose with the same angles can still
    // differ if the calibration has changed.
    keyframe.pwm = JointCalibration::instance()->anglesToPwm(angles);
    const MotionSequence::Keyframe& before = m_motion.keyframes[index];
    // An unchanged pose counts as success but adds no step, so repeated identical slider values do
    // not fill the history.
    if (keyframe.angles == before.angles && keyframe.pwm == before.pwm)
        return true;
    push(what, after, gesture);
    return true;
}

void MotionDocument::replaceMotion(const MotionSequence& motion, const QString& what)
{
    push(what, motion);
}

void MotionDocument::restoreUnsaved(const MotionSequence& motion, const QString& filePath)
{
    reset(motion, filePath);
    // With no clean state left, the motion stays modified even at the bottom of the fresh history,
    // and no undo can make it clean.
    m_history.resetClean();
}

bool MotionDocument::setKeyframeEasing(int index, const std::string& easing)
{
    if (!isKeyframe(index) || m_motion.keyframes[index].easing == easing)
        return false;
    MotionSequence after = m_motion;
    after.keyframes[index].easing = easing;
    push(tr("Change Easing"), after);
    return true;
}

bool MotionDocument::moveKeyframe(int index, int timeMs)
{
    const std::optional<int> allowed =
        KeyframeTiming::allowedTime(m_motion.keyframes, index, timeMs, m_motion.durationMs);
    // An empty result means the move is refused; a result equal to the current time would only add
    // an empty step.
    if (!allowed || *allowed == m_motion.keyframes[index].timeMs)
        return false;
    MotionSequence after = m_motion;
    after.keyframes[index].timeMs = *allowed;
    push(tr("Move Keyframe"), after);
    return true;
}

bool MotionDocument::shiftKeyframes(const std::vector<int>& indices, int deltaMs)
{
    const std::optional<int> allowed =
        KeyframeTiming::allowedShift(m_motion.keyframes, indices, deltaMs, m_motion.durationMs);
    // An allowed shift of 0 means the keyframes are already at a limit.
    if (!allowed || *allowed == 0)
        return false;
    MotionSequence after = m_motion;
    for (const int i : indices)
        after.keyframes[std::size_t(i)].timeMs += *allowed;
    push(tr("Move %1 Keyframes").arg(indices.size()), after);
    return true;
}

bool MotionDocument::removeKeyframes(const std::vector<int>& indices)
{
    // Every index is validated before anything changes, so one bad index leaves the motion and
    // history untouched.
    if (indices.empty() ||
        !std::all_of(indices.begin(), indices.end(), [this](int i) { return isKeyframe(i); }))
        return false;
    MotionSequence after = m_motion;
    // From the back, so the indices still to go stay valid.
    for (auto i = indices.rbegin(); i != indices.rend(); ++i)
        after.removeKeyframe(*i);
    push(tr("Delete %1 Keyframes").arg(indices.size()), after);
    return true;
}

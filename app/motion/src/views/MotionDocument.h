#pragma once

#include "motion/MotionSequence.h"
#include "robot/RobotTypes.h"

#include <QObject>
#include <QString>
#include <QUndoStack>

#include <optional>
#include <string>
#include <vector>

// The motion being edited, the file it belongs to and the history of its changes. Every
// change goes through here as one undoable step; the modified flag is "not at the state
// last loaded or saved", so undoing back to it makes the motion clean again.
class MotionDocument : public QObject
{
    Q_OBJECT

public:
    // What one step of the history sets. Only a synthesis changes the file: an edit keeps
    // whichever file the motion was last loaded from or saved to.
    struct State
    {
        MotionSequence motion;
        std::optional<QString> filePath;
    };

    explicit MotionDocument(QObject* parent = nullptr);
    ~MotionDocument() override;

    const MotionSequence& motion() const { return m_motion; }
    // Empty while the motion has no file of its own.
    const QString& filePath() const { return m_filePath; }
    bool isModified() const { return !m_history.isClean(); }
    QUndoStack* history() { return &m_history; }

    // Starts a fresh history: nothing to undo, nothing unsaved.
    void reset(const MotionSequence& motion, const QString& filePath);
    // The motion as written: the same, with its song's path rebased for the file. Rebasing is
    // no edit, so nothing goes into the history.
    void markSaved(const MotionSequence& saved, const QString& filePath);

    // Index of the keyframe at timeMs, as MotionSequence::addKeyframe.
    int addKeyframe(int timeMs, const JointAngleArray& angles, const std::string& easing);
    bool removeKeyframe(int index);
    // Successive updates with the same non-zero gesture number (one slider drag) are one
    // step; a pose the keyframe already holds adds no step.
    bool updateKeyframePose(int index, const JointAngleArray& angles, int gesture = 0);
    void setDuration(int durationMs);
    // Toggles in a row are one step: ticking and unticking again leaves none.
    void setLoop(bool loop);
    // A synthesised motion replaces the edited one and has no file yet.
    void replaceBySynthesised(const MotionSequence& motion, const QString& what);
    // The motion is what the last synthesis made, unedited: another click makes it again.
    bool isUneditedSynthesis() const;
    // The motion carries a name the user gave it since it was loaded, made or synthesised.
    bool hasChosenName() const;
    // False when nothing differs, so no empty step enters the history.
    bool setProperties(const std::string& name, const std::string& description, bool loop);
    // As updateKeyframePose, named in the history after the edit that made the pose.
    bool setKeyframePose(int index, const JointAngleArray& angles, const QString& what,
                         int gesture = 0);
    // A whole new motion from an edit of every keyframe; the file stays.
    void replaceMotion(const MotionSequence& motion, const QString& what);
    // Work recovered after a crash: a fresh history, and unsaved until it is saved.
    void restoreUnsaved(const MotionSequence& motion, const QString& filePath);
    // False, and no step, when the index is no keyframe or the curve is already set.
    bool setKeyframeEasing(int index, const std::string& easing);
    // Moves the keyframe as near to timeMs as KeyframeTiming allows, keeping the order;
    // false, and no step, when it cannot move or would stay where it is.
    bool moveKeyframe(int index, int timeMs);
    // Shifts the keyframes `indices` (ascending) together by as near deltaMs as
    // KeyframeTiming allows, as one step; false, and no step, when they cannot move.
    bool shiftKeyframes(const std::vector<int>& indices, int deltaMs);
    // The song the motion plays to (empty: none); false, and no step, when it is already set.
    bool setMusic(const MusicReference& music);
    // Removes the keyframes `indices` (ascending) as one step; false when one is no keyframe.
    bool removeKeyframes(const std::vector<int>& indices);

signals:
    // Undo or redo put another state in place. A direct edit does not emit it: its caller
    // shows the result the way that edit calls for.
    void restored();
    void modifiedChanged(bool modified);

private:
    friend class MotionEditCommand;

    bool isKeyframe(int index) const;
    void push(const QString& text, const MotionSequence& after, int gesture = 0);
    // Slider gestures count up from 1.
    static constexpr int kLoopGesture = -1;
    void assign(const State& state);
    void restore(const State& state);

    MotionSequence m_motion;
    QString m_filePath;
    std::optional<MotionSequence> m_lastSynthesised;
    std::optional<std::string> m_chosenName;
    QUndoStack m_history;
};

#pragma once

#include "motion/PoseText.h"

#include <QObject>
#include <QString>

#include <vector>

class MotionDocument;
class TimelineWidget;

// Edits of several selected keyframes at once: each is one undoable step of the motion,
// and the same keyframes stay selected afterwards.
class KeyframeSelectionEdits : public QObject
{
    Q_OBJECT

public:
    KeyframeSelectionEdits(MotionDocument* document, TimelineWidget* timeline, QObject* parent);

    void shift(const std::vector<int>& indices, int deltaMs);
    void remove(const std::vector<int>& indices);
    // The selected keyframes as clipboard text, timed from the first of them.
    void copySelected();
    // Keyframes from the clipboard at the playhead; false when it holds none.
    bool pasteFromClipboard();
    // At atMs, or earlier so the last lands at the end; refused when they do not fit at all.
    // Each pose is held to the joint limits; keyframes already at those times are replaced.
    void paste(const std::vector<PoseText::CopiedKeyframe>& copied, int atMs);

signals:
    // The motion changed by a direct edit; the window shows it.
    void motionEdited();
    void statusMessage(const QString& text);

private:
    MotionDocument* m_document;
    TimelineWidget* m_timeline;
};

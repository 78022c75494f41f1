/*
 * Carries out edits on the timeline's selected keyframes against the MotionDocument. Shift and
 * delete arrive as timeline requests, while copy and paste go through the system clipboard as
 * PoseText. Each successful edit emits motionEdited and then a statusMessage, and shift and paste
 * reselect the affected keyframes afterwards.
 */
#include "views/KeyframeSelectionEdits.h"

#include "views/MotionDocument.h"
#include "views/PoseTools.h"
#include "views/TimelineWidget.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>

KeyframeSelectionEdits::KeyframeSelectionEdits(MotionDocument* document, TimelineWidget* timeline,
                                               QObject* parent)
    : QObject(parent), m_document(document), m_timeline(timeline)
{
    connect(timeline, &TimelineWidget::keyframesShiftRequested, this,
            &KeyframeSelectionEdits::shift);
    connect(timeline, &TimelineWidget::keyframesDeleteRequested, this,
            &KeyframeSelectionEdits::remove);
}

// The order of keyframes never changes in a shift, so the indices still name them.
void KeyframeSelectionEdits::shift(const std::vector<int>& indices, int deltaMs)
{
    // The primary selection and the first keyframe's time are read before the shift, so the
    // selection can be restored and the real move measured. The indices must not be empty.
    const int primary = m_timeline->selectedKeyframe();
    const int before = m_document->motion().keyframes[std::size_t(indices.front())].timeMs;
    if (!m_document->shiftKeyframes(indices, deltaMs)) {
        emit statusMessage(tr("The selected keyframes cannot move there: a neighbour or an end "
                              "of the motion is in the way."));
        return;
    }
    // Reports how far the first keyframe actually moved rather than the requested deltaMs.
    const int moved = m_document->motion().keyframes[std::size_t(indices.front())].timeMs - before;
    emit motionEdited();
    m_timeline->selectKeyframes(indices, primary);
    emit statusMessage(tr("Moved %1 keyframes by %2 ms").arg(indices.size()).arg(moved));
}

void KeyframeSelectionEdits::remove(const std::vector<int>& indices)
{
    if (!m_document->removeKeyframes(indices))
        return;
    emit motionEdited();
    emit statusMessage(tr("Deleted %1 keyframes").arg(indices.size()));
}

void KeyframeSelectionEdits::copySelected()
{
    const std::vector<int>& indices = m_timeline->selectedKeyframes();
    const std::vector<MotionSequence::Keyframe>& keyframes = m_document->motion().keyframes;
    if (indices.empty())
        return;
    // Offsets are relative to the first selected keyframe: keyframes at 400, 700 and 1000 ms copy
    // as 0, 300 and 600. The last offset is reported as the span.
    const int firstMs = keyframes[std::size_t(indices.front())].timeMs;
    std::vector<PoseText::CopiedKeyframe> copied;
    for (const int index : indices) {
        const MotionSequence::Keyframe& keyframe = keyframes[std::size_t(index)];
        copied.push_back({keyframe.timeMs - firstMs, keyframe.easing, keyframe.angles});
    }
    QGuiApplication::clipboard()->setText(PoseText::keyframesToText(copied));
    emit statusMessage(
        tr("Copied %1 keyframes spanning %2 ms.").arg(copied.size()).arg(copied.back().offsetMs));
}

bool KeyframeSelectionEdits::pasteFromClipboard()
{
    const std::optional<std::vector<PoseText::CopiedKeyframe>> copied =
        PoseText::keyframesFromText(QGuiApplication::clipboard()->text());
    // Returns false when the clipboard text does not parse as keyframes, so the caller can tell
    // that nothing was pasted.
    if (!copied)
        return false;
    paste(*copied, m_timeline->currentTime());
    return true;
}

void KeyframeSelectionEdits::paste(const std::vector<PoseText::CopiedKeyframe>& copied, int atMs)
{
    const MotionSequence& motion = m_document->motion();
    // The span is the last copied offset. A set longer than the motion fits nowhere, and the
    // motion is left unchanged.
    const int spanMs = copied.back().offsetMs;
    if (spanMs > motion.durationMs) {
        emit statusMessage(tr("The %1 copied keyframes span %2 ms, more than the motion's "
                              "%3 ms: lengthen the motion to paste them.")
                               .arg(copied.size())
                               .arg(spanMs)
                               .arg(motion.durationMs));
        return;
    }
    // The start is pulled back so the last keyframe stays within the motion. With a 2000 ms
    // motion, a 600 ms span and atMs 1800, the start becomes 1400 and the keyframes land from 1400
    // to 2000.
    const int startMs = std::clamp(atMs, 0, motion.durationMs - spanMs);
    MotionSequence pasted = motion;
    std::vector<int> indices;
    std::vector<int> clamped;
    for (const PoseText::CopiedKeyframe& keyframe : copied) {
        // Angles are held to the joint limits on the way in, and the clamped channels collect in
        // clamped for the closing note.
        pasted.addKeyframe(startMs + keyframe.offsetMs,
                           PoseText::heldToLimits(keyframe.angles, clamped), keyframe.easing);
    }
    // Indices only settle once every keyframe is in.
    for (const PoseText::CopiedKeyframe& keyframe : copied) {
        const auto found = std::find_if(pasted.keyframes.begin(), pasted.keyframes.end(),
                                        [&](const MotionSequence::Keyframe& k) {
                                            return k.timeMs == startMs + keyframe.offsetMs;
                                        });
        indices.push_back(static_cast<int>(found - pasted.keyframes.begin()));
    }
    // Keyframes that landed on an existing time do not add to the count. If 5 existing plus 3
    // copied leave 7, then 1 was replaced.
    const int replaced =
        static_cast<int>(motion.keyframes.size() + copied.size() - pasted.keyframes.size());
    // The whole modified copy reaches the document in a single replaceMotion call labelled "Paste
    // Keyframes".
    m_document->replaceMotion(pasted, tr("Paste Keyframes"));
    emit motionEdited();
    m_timeline->selectKeyframes(indices, indices.front());
    QString text = tr("Pasted %1 keyframes at %2 ms").arg(copied.size()).arg(startMs);
    if (startMs != atMs)
        text += tr(", moved back so the last one ends the motion");
    if (replaced > 0)
        text += tr(", replacing %1 keyframes at the same times").arg(replaced);
    emit statusMessage(text + QLatin1Char('.') + PoseTools::clampedNote(clamped));
}

#include "views/KeyframeSelectionEdits.h"

#include "views/MotionDocument.h"
#include "views/TimelineWidget.h"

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
    const int primary = m_timeline->selectedKeyframe();
    const int before = m_document->motion().keyframes[std::size_t(indices.front())].timeMs;
    if (!m_document->shiftKeyframes(indices, deltaMs)) {
        emit statusMessage(tr("The selected keyframes cannot move there: a neighbour or an end "
                              "of the motion is in the way."));
        return;
    }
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

#include "views/MotionEditCommand.h"

#include <utility>

namespace {

constexpr int kGestureStepId = 1;

} // namespace

MotionEditCommand::MotionEditCommand(MotionDocument& document, const QString& text,
                                     MotionDocument::State before, MotionDocument::State after,
                                     int gesture)
    : QUndoCommand(text), m_document(document), m_before(std::move(before)),
      m_after(std::move(after)), m_gesture(gesture)
{}

void MotionEditCommand::undo()
{
    m_document.restore(m_before);
}

void MotionEditCommand::redo()
{
    if (!m_done) {
        m_done = true;
        m_document.assign(m_after);
        return;
    }
    m_document.restore(m_after);
}

int MotionEditCommand::id() const
{
    return m_gesture == 0 ? -1 : kGestureStepId;
}

// The stack asks only for a step with the same id, which is always one of these.
bool MotionEditCommand::mergeWith(const QUndoCommand* other)
{
    const auto* next = static_cast<const MotionEditCommand*>(other);
    if (next->m_gesture != m_gesture)
        return false;
    m_after = next->m_after;
    // A gesture that ends where it began (a loop ticked and unticked) leaves no step, so
    // the document is back at its saved state when it was there before.
    setObsolete(m_after.motion == m_before.motion && m_after.filePath == m_before.filePath);
    return true;
}

#include "views/MotionEditCommand.h"

#include <utility>

MotionEditCommand::MotionEditCommand(MotionDocument& document, const QString& text,
                                     MotionDocument::State before, MotionDocument::State after)
    : QUndoCommand(text), m_document(document), m_before(std::move(before)),
      m_after(std::move(after))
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

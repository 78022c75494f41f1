#pragma once

#include "views/MotionDocument.h"

#include <QUndoCommand>

// One step of a motion's history. It keeps the whole state before and after, so undo and
// redo give back exactly what was there, whatever the edit was.
class MotionEditCommand : public QUndoCommand
{
public:
    MotionEditCommand(MotionDocument& document, const QString& text, MotionDocument::State before,
                      MotionDocument::State after);

    void undo() override;
    void redo() override;

private:
    MotionDocument& m_document;
    MotionDocument::State m_before;
    MotionDocument::State m_after;
    // The first redo is the edit itself, which its caller shows.
    bool m_done = false;
};

#pragma once

#include "views/MotionDocument.h"

#include <QUndoCommand>

// One step of a motion's history. It keeps the whole state before and after, so undo and
// redo give back exactly what was there, whatever the edit was. The steps of one gesture
// (a slider drag, numbered by the caller) merge into one; gesture 0 never merges.
class MotionEditCommand : public QUndoCommand
{
public:
    MotionEditCommand(MotionDocument& document, const QString& text, MotionDocument::State before,
                      MotionDocument::State after, int gesture = 0);

    void undo() override;
    void redo() override;
    int id() const override;
    bool mergeWith(const QUndoCommand* other) override;

private:
    MotionDocument& m_document;
    MotionDocument::State m_before;
    MotionDocument::State m_after;
    int m_gesture = 0;
    // The first redo is the edit itself, which its caller shows.
    bool m_done = false;
};

#pragma once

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

signals:
    // The motion changed by a direct edit; the window shows it.
    void motionEdited();
    void statusMessage(const QString& text);

private:
    MotionDocument* m_document;
    TimelineWidget* m_timeline;
};

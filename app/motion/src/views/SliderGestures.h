#pragma once

#include <QObject>

class QAbstractSlider;

// Numbers what the user does to a set of sliders, so that the edits of one gesture can be
// one undo step: a drag of the handle from press to release is one gesture; every other
// change (a key, a click on the groove, a value set from a typed box) is one of its own.
class SliderGestures : public QObject
{
    Q_OBJECT

public:
    explicit SliderGestures(QObject* parent = nullptr);

    void watch(QAbstractSlider* slider);
    // The gesture a change of this slider belongs to; never 0.
    int gestureOf(const QAbstractSlider* slider);

private:
    int m_last = 0;
};

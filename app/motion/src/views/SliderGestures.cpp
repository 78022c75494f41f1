/*
 * A handle press starts a new gesture number shared by changes while held; other changes each take
 * a fresh one.
 */
#include "views/SliderGestures.h"

#include <QAbstractSlider>

SliderGestures::SliderGestures(QObject* parent) : QObject(parent) {}

void SliderGestures::watch(QAbstractSlider* slider)
{
    connect(slider, &QAbstractSlider::sliderPressed, this, [this] { ++m_last; });
}

int SliderGestures::gestureOf(const QAbstractSlider* slider)
{
    return slider->isSliderDown() ? m_last : ++m_last;
}

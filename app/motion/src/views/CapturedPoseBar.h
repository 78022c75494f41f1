#pragma once

#include <QFrame>

class QPushButton;

// Above the joint sliders while a captured pose waits to be stored: says so, and offers
// to discard it. Hidden otherwise.
class CapturedPoseBar : public QFrame
{
    Q_OBJECT

public:
    explicit CapturedPoseBar(QWidget* parent = nullptr);

signals:
    void discardRequested();
};

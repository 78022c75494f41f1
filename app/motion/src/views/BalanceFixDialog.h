#pragma once

#include "motion/BalanceFix.h"

#include <QDialog>

class QCheckBox;
class QTreeWidget;

// Shows what Fix Balance would change before it does: per keyframe the centre of mass's
// margin before and after and each leg joint's move, with joints named as the window names
// them; keyframes that cannot reach the margin are named, and their best poses are taken
// only when the user ticks that.
class BalanceFixDialog : public QDialog
{
    Q_OBJECT

public:
    BalanceFixDialog(const BalanceFix::MotionResult& preview, const MotionSequence& motion,
                     QWidget* parent = nullptr);

    bool takeBestPoses() const;

private:
    void addKeyframe(int index, int timeMs, const BalanceFix::Result& result);

    QTreeWidget* m_changes = nullptr;
    QCheckBox* m_takeBest = nullptr;
};

#pragma once

#include "motion/MotionFeasibility.h"
#include "motion/MotionSequence.h"
#include "robot/StaticBalance.h"

#include <QWidget>

#include <memory>
#include <vector>

// Painted strip of the timeline: time ticks, one diamond per keyframe and the playhead.
// A click near a diamond selects that keyframe; anywhere else it scrubs. With a balance
// model, keyframes whose pose would tip over are drawn in the warning colour; with a
// feasibility check, segments a servo cannot follow are underlined in it.
class TimelineTrackWidget : public QWidget
{
    Q_OBJECT

public:
    // Clicks within this many pixels of a diamond's centre pick the keyframe.
    static constexpr int kHitRadiusPx = 12;
    static constexpr int kMarginPx = 8;
    // Upper bound of tick marks drawn per repaint, whatever the duration.
    static constexpr int kMaxTicks = 200;

    explicit TimelineTrackWidget(QWidget* parent = nullptr);

    void setDuration(int ms);
    void setPlayhead(int ms);
    void setKeyframes(const std::vector<MotionSequence::Keyframe>& keyframes);
    void setSelectedKeyframe(int index);
    void setBalanceModel(std::shared_ptr<const StaticBalance> balance);
    void setFeasibilityCheck(std::shared_ptr<const MotionFeasibility> feasibility);

    int duration() const { return m_durationMs; }
    int playhead() const { return m_playheadMs; }
    int selectedKeyframe() const { return m_selectedIndex; }
    // The keyframe's pose has its centre of mass outside the support polygon.
    bool isKeyframeUnstable(int index) const;
    bool hasFeasibilityCheck() const { return bool(m_feasibility); }
    const std::vector<FeasibilityIssue>& feasibilityIssues() const { return m_issues; }

    // Pixel column of a time on the current width.
    int timeToX(int timeMs) const;
    static int tickIntervalMs(int durationMs);

signals:
    void keyframeClicked(int index, int timeMs);
    void trackClicked(int timeMs);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int usableWidth() const;
    void judgeKeyframes();
    void checkFeasibility();

    int m_durationMs = 1000;
    int m_playheadMs = 0;
    int m_selectedIndex = -1;
    std::vector<MotionSequence::Keyframe> m_keyframes;
    std::shared_ptr<const StaticBalance> m_balance;
    std::vector<bool> m_unstable;
    std::shared_ptr<const MotionFeasibility> m_feasibility;
    std::vector<FeasibilityIssue> m_issues;
};

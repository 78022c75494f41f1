#pragma once

#include "motion/MotionFeasibility.h"
#include "motion/MotionSequence.h"
#include "robot/StaticBalance.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

// Painted strip of the timeline: time ticks, one diamond per keyframe and the playhead.
// A click near a diamond selects that keyframe; anywhere else it scrubs. Dragging a diamond
// shows it at the time it would take (KeyframeTiming) and asks for that time on release;
// Escape drops the drag. With a balance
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
    // A looping motion is also checked across its wrap.
    void setLoop(bool loop);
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
    // A drag ended at another time than the keyframe had.
    void keyframeDragged(int index, int timeMs);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Drag
    {
        int index = -1;
        int pressX = 0;
        int fromMs = 0;
        int toMs = 0;
        // Only past the platform's drag distance does a press become a drag.
        bool moving = false;
    };

    int usableWidth() const;
    void endDrag();
    // Where a diamond is drawn: the dragged one at the time it would take.
    int shownTime(int index) const;
    void judgeKeyframes();
    void checkFeasibility();

    int m_durationMs = 1000;
    bool m_loop = false;
    int m_playheadMs = 0;
    int m_selectedIndex = -1;
    std::vector<MotionSequence::Keyframe> m_keyframes;
    std::shared_ptr<const StaticBalance> m_balance;
    std::vector<bool> m_unstable;
    std::shared_ptr<const MotionFeasibility> m_feasibility;
    std::vector<FeasibilityIssue> m_issues;
    std::optional<Drag> m_drag;
};

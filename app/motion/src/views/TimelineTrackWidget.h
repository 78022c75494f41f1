#pragma once

#include "motion/MotionFeasibility.h"
#include "motion/MotionSequence.h"
#include "robot/StaticBalance.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Painted strip of the timeline: time ticks, one diamond per keyframe and the playhead.
// A click near a diamond selects that keyframe; anywhere else it scrubs to the 10 ms grid.
// Shift- or Ctrl-click adds a keyframe to the selection or takes it out; dragging over
// empty track selects the keyframes it spans. Dragging a diamond shows it (and the rest
// of the selection) where it would go (KeyframeTiming) and asks for that on release;
// Escape drops the drag. The strip shows a window of the motion: all of it until zoomed
// in (Ctrl+wheel about the pointer); the wheel alone then scrolls. With a balance
// model, keyframes whose pose would tip over are drawn in the warning colour; with a
// feasibility check, segments a servo cannot follow are underlined in it. A beat grid is
// drawn behind the keyframes; a time snap, when set, decides where a dragged keyframe goes.
class TimelineTrackWidget : public QWidget
{
    Q_OBJECT

public:
    // Clicks within this many pixels of a diamond's centre pick the keyframe.
    static constexpr int kHitRadiusPx = 12;
    static constexpr int kMarginPx = 8;
    // Upper bound of tick marks drawn per repaint, whatever the duration.
    static constexpr int kMaxTicks = 200;
    // Beat lines closer than this are thinned out to every bar's first beat.
    static constexpr int kMinBeatSpacingPx = 4;
    static constexpr int kBeatsPerBar = 4;

    // Where a requested time lands (for instance the nearest beat); none leaves it alone.
    using TimeSnap = std::function<double(double)>;

    explicit TimelineTrackWidget(QWidget* parent = nullptr);

    void setDuration(int ms);
    // A looping motion is also checked across its wrap.
    void setLoop(bool loop);
    void setPlayhead(int ms);
    // Where the physics preview saw the robot fall, drawn as a marked line; nothing clears it.
    void setFallMarker(std::optional<int> ms);
    void setKeyframes(const std::vector<MotionSequence::Keyframe>& keyframes);
    void setSelectedKeyframe(int index);
    void setBalanceModel(std::shared_ptr<const StaticBalance> balance);
    void setFeasibilityCheck(std::shared_ptr<const MotionFeasibility> feasibility);
    // Beat times in ms, ascending; empty draws no grid.
    void setBeatTimes(std::vector<double> beatsMs);
    const std::vector<double>& beatTimes() const { return m_beatsMs; }
    void setTimeSnap(TimeSnap snap) { m_snap = std::move(snap); }
    double snapped(double timeMs) const { return m_snap ? m_snap(timeMs) : timeMs; }

    int duration() const { return m_durationMs; }
    int playhead() const { return m_playheadMs; }
    int selectedKeyframe() const { return m_selectedIndex; }
    // Every selected keyframe, ascending; the one selectedKeyframe() names among them.
    const std::vector<int>& selectedKeyframes() const { return m_selection; }
    // `primary` is added to the selection when it is not in it.
    void setSelectedKeyframes(std::vector<int> indices, int primary);

    // The shown window of the motion, in ms.
    double viewStart() const { return m_viewStartMs; }
    double viewSpan() const;
    bool isFitAll() const { return m_fitAll; }
    void fitAll();
    void setViewStart(double startMs);
    // factor > 1 zooms in; the time at anchorX stays at anchorX.
    void zoomAt(double factor, int anchorX);
    // Scrolls as little as shows timeMs.
    void ensureVisible(int timeMs);
    // Time under a pixel column, not limited to the motion.
    double timeAt(double x) const;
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
    // A drag of several selected keyframes ended elsewhere: shift them all by deltaMs.
    void keyframesDragged(const std::vector<int>& indices, int deltaMs);
    // Shift/Ctrl-click taking a keyframe out, or a rubber band, changed the selection.
    void selectionChanged();
    // The shown window moved or zoomed.
    void viewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void drawFallMarker(QPainter& painter);
    void drawBeatGrid(QPainter& painter);
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct Drag
    {
        int index = -1;
        int pressX = 0;
        int fromMs = 0;
        int toMs = 0;
        // Only past the platform's drag distance does a press become a drag.
        bool moving = false;
        // Every keyframe that moves along; the grabbed one is among them.
        std::vector<int> group;
        // A plain press on a keyframe of a larger selection keeps it for a drag; without
        // one, the release leaves that keyframe selected alone.
        bool collapseOnClick = false;
    };
    struct RubberBand
    {
        int pressX = 0;
        int toX = 0;
        std::vector<int> before;
        bool moving = false;
    };

    int usableWidth() const;
    void pressKeyframe(int hit, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int px);
    void pressTrack(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int px, double timeMs);
    void dragTo(int px);
    void stretchRubberBand(int px);
    void endDrag();
    bool isSelected(int index) const;
    void setView(double startMs, double spanMs);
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
    std::optional<RubberBand> m_band;
    std::vector<int> m_selection;
    bool m_fitAll = true;
    double m_viewStartMs = 0.0;
    double m_viewSpanMs = 1000.0;
    std::optional<int> m_fallMs;
    std::vector<double> m_beatsMs;
    TimeSnap m_snap;
};

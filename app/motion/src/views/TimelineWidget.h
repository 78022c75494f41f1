#pragma once

#include "motion/MotionFeasibility.h"
#include "motion/MotionSequence.h"
#include "robot/StaticBalance.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DurationSpinBox;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollBar;
class QSlider;
class TimelineRulerWidget;
class TimelineTrackWidget;

// Transport and timeline strip. It edits nothing itself: every user action becomes a
// signal, and the owner calls the setters back.
class TimelineWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TimelineWidget(QWidget* parent = nullptr);

    void setDuration(int ms);
    void setTime(int ms);
    void setKeyframes(const std::vector<MotionSequence::Keyframe>& keyframes);
    // Marks keyframes whose pose would tip over on the track.
    void setBalanceModel(std::shared_ptr<const StaticBalance> balance);
    // Checks the keyframes after every change and reports the outcome.
    void setFeasibilityCheck(std::shared_ptr<const MotionFeasibility> feasibility);
    const std::vector<FeasibilityIssue>& feasibilityIssues() const;
    // Marks where the physics preview saw the robot fall; nothing clears the mark.
    void setFallMarker(std::optional<int> ms);
    // The beat grid drawn on the track, in ms.
    void setBeatTimes(std::vector<double> beatsMs);
    // Where added, dragged and typed keyframe times land; none leaves them as asked.
    void setTimeSnap(std::function<double(double)> snap);
    // The strip under the track that shows what plays along (the music).
    void addLaneUnderTrack(QWidget* lane);
    TimelineTrackWidget* track() const { return m_track; }
    void setPlaying(bool playing);
    void setLoop(bool loop);
    bool isLoop() const;
    void setSyncToRobot(bool sync);
    bool isSyncToRobot() const;

    int duration() const { return m_durationMs; }
    int currentTime() const { return m_currentTimeMs; }
    bool isPlaying() const { return m_playing; }
    int selectedKeyframe() const { return m_selectedIndex; }
    // The selected keyframe when the playhead stands on it, else -1.
    int selectedKeyframeAtPlayhead() const;
    // Selects a keyframe (or none, for an index that is not one) without emitting anything.
    void selectKeyframe(int index);
    // Moves the playhead as a scrub does: shown at once, then timeChanged.
    void scrubTo(int timeMs);
    // Every selected keyframe, ascending; selectedKeyframe() is the one the fields show.
    const std::vector<int>& selectedKeyframes() const { return m_selection; }
    // Selects these keyframes with `primary` shown in the fields, without emitting anything.
    void selectKeyframes(const std::vector<int>& indices, int primary);
    // Zoom of the track about the playhead, and back to the whole motion.
    void zoomIn();
    void zoomOut();
    void fitAll();
    // Brings the part of the motion that starts at fromMs into view with the playhead there,
    // selecting the keyframe that stands there as a click on it does.
    void showSegment(int fromMs);

    static QString formatTimeLabel(int timeMs, int durationMs);
    // A motion file's curve name as the easing box shows it.
    static QString easingDisplayName(const std::string& easing);

signals:
    void timeChanged(int timeMs);
    void durationChanged(int durationMs);
    void playToggled(bool playing);
    void stopClicked();
    void loopToggled(bool loop);
    void syncToRobotToggled(bool sync);
    void addKeyframeRequested(int timeMs);
    void deleteKeyframeRequested(int keyframeIndex);
    void updateKeyframeRequested(int keyframeIndex);
    void keyframeSelected(int keyframeIndex);
    // The user chose a curve (a motion file's easing name) for the selected keyframe.
    void keyframeEasingRequested(int keyframeIndex, const QString& easing);
    // The user typed a time for the selected keyframe or dragged it on the track.
    void keyframeMoveRequested(int keyframeIndex, int timeMs);
    // Several selected keyframes to move together by deltaMs (a drag or a typed time).
    void keyframesShiftRequested(const std::vector<int>& keyframeIndices, int deltaMs);
    // Delete with several keyframes selected.
    void keyframesDeleteRequested(const std::vector<int>& keyframeIndices);
    // Typed duration that was not taken, with the reason.
    void durationInputRejected(const QString& reason);
    // After every change of keyframes, duration or loop, with a feasibility check set.
    void feasibilityChecked(const std::vector<FeasibilityIssue>& issues);

public slots:
    void onSliderValueChanged(int value);
    void onPlayBtnClicked();
    void onStopBtnClicked();
    void onLoopCheckToggled(bool checked);
    void onSyncCheckToggled(bool checked);
    void onAddKeyframeBtnClicked();
    void onDeleteKeyframeBtnClicked();
    void onUpdateKeyframeBtnClicked();
    void onTrackKeyframeClicked(int index, int timeMs);
    void onDurationSpinChanged(double val);

private slots:
    void onTrackClicked(int timeMs);
    void onEasingActivated(int comboIndex);
    void onKeyframeTimeEdited(double seconds);
    void onTrackSelectionChanged();
    void showView();

private:
    void setupUi();
    QHBoxLayout* createKeyframeControls();
    void applyDurationToViews();
    void showDurationInBox();
    // Moves slider, playhead and label to a time without emitting anything.
    void showTime(int ms);
    void clearSelection();
    void dropSelectionOffPlayhead();
    // Buttons, curve and time of the selected keyframe, or disabled without one.
    void showSelection();
    void updateTimeLabel();
    int snappedTime(int timeMs) const;
    void zoomAboutPlayhead(double factor);
    void reportFeasibility();

    int m_durationMs = 1600;
    int m_currentTimeMs = 0;
    bool m_playing = false;
    int m_selectedIndex = -1;
    std::vector<int> m_selection;
    std::vector<MotionSequence::Keyframe> m_keyframes;

    QPushButton* m_playBtn = nullptr;
    QPushButton* m_stopBtn = nullptr;
    QCheckBox* m_loopCheck = nullptr;
    QCheckBox* m_syncCheck = nullptr;
    QPushButton* m_addKeyframeBtn = nullptr;
    QPushButton* m_deleteKeyframeBtn = nullptr;
    QPushButton* m_updateKeyframeBtn = nullptr;
    QComboBox* m_easingCombo = nullptr;
    QDoubleSpinBox* m_keyframeTimeBox = nullptr;
    DurationSpinBox* m_durationSpin = nullptr;
    QLabel* m_timeLabel = nullptr;
    TimelineTrackWidget* m_track = nullptr;
    TimelineRulerWidget* m_ruler = nullptr;
    QScrollBar* m_scrollBar = nullptr;
    QPushButton* m_fitButton = nullptr;
    QSlider* m_slider = nullptr;
};

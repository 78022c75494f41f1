/*
 * Builds the timeline panel and keeps it in agreement with the motion. It holds its own copies of
 * the duration, the current time, the keyframes and the selection, and mirrors them into the
 * slider, the track strip, the scroll bar and the keyframe fields. Programmatic updates run with
 * signals blocked, so only user input reaches the handlers. Edits are not applied to the keyframes
 * here: they leave as request signals, and new keyframes arrive only through setKeyframes, which
 * also clears the selection. Every time change passes through showTime, which clamps it, moves the
 * slider, playhead and label, and drops the selection once the playhead leaves the selected
 * keyframe.
 */
#include "views/TimelineWidget.h"

#include "views/DurationSpinBox.h"
#include "views/StudioTheme.h"
#include "views/TimelineRulerWidget.h"
#include "views/TimelineTrackWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>

namespace {

using StudioTheme::WidgetStyle;

constexpr int kMinDurationMs = 10;
// Durations set from the box never drop below 100 ms, while setDuration accepts anything down to
// kMinDurationMs.
constexpr int kMinEditedDurationMs = 100;
// Ctrl+plus doubles the zoom and Ctrl+minus halves it; zoomAt treats factors above 1 as zooming
// in.
constexpr double kZoomKeyFactor = 2.0;

} // namespace

// "cubic_in_out" -> "Cubic In Out"
QString TimelineWidget::easingDisplayName(const std::string& easing)
{
    // Skipping empty parts keeps word[0] valid: a doubled, leading or trailing underscore yields
    // no empty word, and an empty name gives an empty string. Only first letters change, and the
    // rest of each word stays as it is.
    QStringList words = QString::fromStdString(easing).split(QLatin1Char('_'), Qt::SkipEmptyParts);
    for (QString& word : words)
        word[0] = word[0].toUpper();
    return words.join(QLatin1Char(' '));
}

TimelineWidget::TimelineWidget(QWidget* parent) : QWidget(parent)
{
    setupUi();
}

void TimelineWidget::setupUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(4);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);

    m_playBtn = new QPushButton(QStringLiteral("▶ Play"), this);
    m_playBtn->setFixedWidth(80);
    m_playBtn->setStyleSheet(StudioTheme::style(WidgetStyle::TimelinePlay));
    connect(m_playBtn, &QPushButton::clicked, this, &TimelineWidget::onPlayBtnClicked);
    row->addWidget(m_playBtn);

    m_stopBtn = new QPushButton(QStringLiteral("⏹ Stop"), this);
    m_stopBtn->setFixedWidth(75);
    m_stopBtn->setStyleSheet(StudioTheme::style(WidgetStyle::TimelineStop));
    connect(m_stopBtn, &QPushButton::clicked, this, &TimelineWidget::onStopBtnClicked);
    row->addWidget(m_stopBtn);

    m_loopCheck = new QCheckBox(QStringLiteral("🔁 Loop"), this);
    // The box is checked before it is connected, so no toggled signal reaches onLoopCheckToggled
    // while m_track does not exist yet; the track takes this state when it is created below.
    m_loopCheck->setChecked(true);
    connect(m_loopCheck, &QCheckBox::toggled, this, &TimelineWidget::onLoopCheckToggled);
    row->addWidget(m_loopCheck);

    m_syncCheck = new QCheckBox(QStringLiteral("⚡ Sync to Robot"), this);
    m_syncCheck->setToolTip(
        QStringLiteral("Live-stream current timeline pose to connected robot via MQTT"));
    connect(m_syncCheck, &QCheckBox::toggled, this, &TimelineWidget::onSyncCheckToggled);
    row->addWidget(m_syncCheck);

    row->addSpacing(16);

    m_addKeyframeBtn = new QPushButton(QStringLiteral("+ Add Keyframe"), this);
    m_addKeyframeBtn->setToolTip(QStringLiteral("Insert keyframe at current timeline position"));
    connect(m_addKeyframeBtn, &QPushButton::clicked, this,
            &TimelineWidget::onAddKeyframeBtnClicked);
    row->addWidget(m_addKeyframeBtn);

    m_deleteKeyframeBtn = new QPushButton(QStringLiteral("- Delete Keyframe"), this);
    m_deleteKeyframeBtn->setToolTip(QStringLiteral("Remove selected keyframe"));
    m_deleteKeyframeBtn->setEnabled(false);
    connect(m_deleteKeyframeBtn, &QPushButton::clicked, this,
            &TimelineWidget::onDeleteKeyframeBtnClicked);
    row->addWidget(m_deleteKeyframeBtn);

    m_updateKeyframeBtn = new QPushButton(QStringLiteral("⟳ Update Keyframe"), this);
    m_updateKeyframeBtn->setToolTip(
        QStringLiteral("Give the selected keyframe the pose of the joint sliders"));
    m_updateKeyframeBtn->setEnabled(false);
    connect(m_updateKeyframeBtn, &QPushButton::clicked, this,
            &TimelineWidget::onUpdateKeyframeBtnClicked);
    row->addWidget(m_updateKeyframeBtn);

    row->addSpacing(12);

    auto* durationLabel = new QLabel(QStringLiteral("Duration:"), this);
    durationLabel->setStyleSheet(StudioTheme::style(WidgetStyle::TimelineCaption));
    row->addWidget(durationLabel);

    m_durationSpin = new DurationSpinBox(this);
    // Set before the valueChanged connection, so the initial value does not run
    // onDurationSpinChanged or emit durationChanged.
    m_durationSpin->setValue(m_durationMs / 1000.0);
    m_durationSpin->setToolTip(
        QStringLiteral("Total motion sequence duration in seconds (0.1s to %1s)")
            .arg(m_durationSpin->textFromValue(m_durationSpin->maximum())));
    m_durationSpin->setStyleSheet(StudioTheme::style(WidgetStyle::TimelineTimeField));
    // Wide enough for the longest duration a motion file can hold.
    m_durationSpin->setFixedWidth(std::max(75, m_durationSpin->sizeHint().width()));
    connect(m_durationSpin, &QDoubleSpinBox::valueChanged, this,
            &TimelineWidget::onDurationSpinChanged);
    connect(m_durationSpin, &DurationSpinBox::inputRejected, this,
            &TimelineWidget::durationInputRejected);
    row->addWidget(m_durationSpin);

    row->addStretch();

    m_timeLabel = new QLabel(this);
    m_timeLabel->setStyleSheet(StudioTheme::style(WidgetStyle::TimelineTime));
    row->addWidget(m_timeLabel);
    layout->addLayout(row);
    // The keyframe controls must exist before showSelection runs at the end of this method, which
    // enables them and fills them in.
    layout->addLayout(createKeyframeControls());

    m_track = new TimelineTrackWidget(this);
    m_track->setDuration(m_durationMs);
    m_track->setLoop(m_loopCheck->isChecked());
    connect(m_track, &TimelineTrackWidget::keyframeClicked, this,
            &TimelineWidget::onTrackKeyframeClicked);
    connect(m_track, &TimelineTrackWidget::trackClicked, this, &TimelineWidget::onTrackClicked);
    connect(m_track, &TimelineTrackWidget::keyframeDragged, this,
            &TimelineWidget::keyframeMoveRequested);
    connect(m_track, &TimelineTrackWidget::keyframesDragged, this,
            &TimelineWidget::keyframesShiftRequested);
    connect(m_track, &TimelineTrackWidget::selectionChanged, this,
            &TimelineWidget::onTrackSelectionChanged);
    connect(m_track, &TimelineTrackWidget::viewChanged, this, &TimelineWidget::showView);
    m_ruler = new TimelineRulerWidget(m_track, this);
    layout->addWidget(m_ruler);
    layout->addWidget(m_track);

    m_scrollBar = new QScrollBar(Qt::Horizontal, this);
    m_scrollBar->setObjectName(QStringLiteral("timelineScrollBar"));
    // Shown only when zoomed in; the strip keeps its height either way.
    QSizePolicy keepRoom = m_scrollBar->sizePolicy();
    // The hidden bar keeps its room, so zooming in or fitting all does not change the track's
    // height.
    keepRoom.setRetainSizeWhenHidden(true);
    m_scrollBar->setSizePolicy(keepRoom);
    // The bar's value is a view start in ms, using the range showView sets. Using m_track as the
    // context object disconnects the lambda once the track is destroyed.
    connect(m_scrollBar, &QScrollBar::valueChanged, m_track,
            [this](int value) { m_track->setViewStart(value); });
    layout->addWidget(m_scrollBar);

    m_slider = new QSlider(Qt::Horizontal, this);
    // One slider step per millisecond, from 0 to the duration.
    m_slider->setRange(0, m_durationMs);
    m_slider->setValue(0);
    m_slider->setStyleSheet(StudioTheme::style(WidgetStyle::TimelineScrubber));
    connect(m_slider, &QSlider::valueChanged, this, &TimelineWidget::onSliderValueChanged);
    layout->addWidget(m_slider);

    // Brings everything into the empty initial state: no selection, so Delete, Update, the easing
    // combo and the time box start disabled.
    showSelection();
    showView();
    updateTimeLabel();
}

// The selected keyframe's curve and time, in a row of their own under the buttons: the
// button row has no room left at the window's initial width.
QHBoxLayout* TimelineWidget::createKeyframeControls()
{
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // Captures row by reference; it is called only while this method runs.
    const auto addLabelled = [&](const QString& label, QWidget* control) {
        auto* caption = new QLabel(label, this);
        caption->setStyleSheet(StudioTheme::style(WidgetStyle::TimelineCaption));
        row->addWidget(caption);
        row->addWidget(control);
    };

    m_easingCombo = new QComboBox(this);
    m_easingCombo->setObjectName(QStringLiteral("keyframeEasingCombo"));
    m_easingCombo->setToolTip(
        QStringLiteral("Curve of the segment that ends at the selected keyframe"));
    // Each item shows the display name and carries the format's own name as data, which findData
    // in showSelection and onEasingActivated rely on.
    for (const std::string& easing : MotionSequence::easingNames())
        m_easingCombo->addItem(easingDisplayName(easing), QString::fromStdString(easing));
    // activated fires only for the user's picks, not for setCurrentIndex in showSelection, so
    // showing a keyframe sends no easing request.
    connect(m_easingCombo, &QComboBox::activated, this, &TimelineWidget::onEasingActivated);
    addLabelled(QStringLiteral("Keyframe Easing:"), m_easingCombo);

    m_keyframeTimeBox = new QDoubleSpinBox(this);
    m_keyframeTimeBox->setObjectName(QStringLiteral("keyframeTimeBox"));
    m_keyframeTimeBox->setToolTip(
        QStringLiteral("Time of the selected keyframe in seconds, to 10 ms"));
    QLocale display = m_keyframeTimeBox->locale();
    // Times are shown and typed with no group separator, so a long time reads as 3600.00 s instead
    // of 3,600.00 s.
    display.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    m_keyframeTimeBox->setLocale(display);
    m_keyframeTimeBox->setDecimals(2);
    m_keyframeTimeBox->setSingleStep(0.01);
    m_keyframeTimeBox->setSuffix(QStringLiteral(" s"));
    m_keyframeTimeBox->setStyleSheet(StudioTheme::style(WidgetStyle::TimelineTimeField));
    // Only a committed time moves the keyframe, not every keystroke on the way.
    m_keyframeTimeBox->setKeyboardTracking(false);
    // Wide enough for the latest time a motion file can hold.
    m_keyframeTimeBox->setRange(0.0, INT_MAX / 1000.0);
    m_keyframeTimeBox->setFixedWidth(std::max(75, m_keyframeTimeBox->sizeHint().width()));
    connect(m_keyframeTimeBox, &QDoubleSpinBox::valueChanged, this,
            &TimelineWidget::onKeyframeTimeEdited);
    addLabelled(QStringLiteral("Keyframe Time:"), m_keyframeTimeBox);
    row->addStretch();

    m_fitButton = new QPushButton(QStringLiteral("Fit All"), this);
    m_fitButton->setToolTip(
        QStringLiteral("Show the whole motion (Ctrl+0); Ctrl+wheel or Ctrl+plus/minus zoom"));
    connect(m_fitButton, &QPushButton::clicked, this, &TimelineWidget::fitAll);
    row->addWidget(m_fitButton);
    return row;
}

// Example: 125034 ms gives 2 minutes, 125 − 120 = 5 seconds and 34 ms, so "02:05.034". Minutes are
// not wrapped into hours and grow past two digits after 99.
QString TimelineWidget::formatTimeLabel(int timeMs, int durationMs)
{
    const auto part = [](int t) {
        const int minutes = t / 60000;
        const int seconds = t / 1000 - 60 * minutes;
        return QStringLiteral("%1:%2.%3")
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(seconds, 2, 10, QLatin1Char('0'))
            .arg(t % 1000, 3, 10, QLatin1Char('0'));
    };
    return part(timeMs) + QStringLiteral(" / ") + part(durationMs);
}

void TimelineWidget::updateTimeLabel()
{
    m_timeLabel->setText(formatTimeLabel(m_currentTimeMs, m_durationMs));
}

// Called after every duration change, from outside or from the box.
void TimelineWidget::applyDurationToViews()
{
    {
        // setRange can clamp the slider's value; blocked, that clamp does not run
        // onSliderValueChanged and emit timeChanged.
        const QSignalBlocker blocker(m_slider);
        m_slider->setRange(0, m_durationMs);
    }
    m_track->setDuration(m_durationMs);
    // The time box's maximum depends on the duration, so the selection is shown again.
    showSelection();
    showView();
    updateTimeLabel();
    // Listeners hear the track's issues again once the track has the new duration.
    reportFeasibility();
}

void TimelineWidget::reportFeasibility()
{
    // Without a check nothing is emitted, so listeners keep whatever they last received.
    if (m_track->hasFeasibilityCheck())
        emit feasibilityChecked(m_track->feasibilityIssues());
}

void TimelineWidget::showTime(int ms)
{
    // Example: with a 2000 ms motion, 2500 becomes 2000 and −40 becomes 0.
    m_currentTimeMs = std::clamp(ms, 0, m_durationMs);
    {
        const QSignalBlocker blocker(m_slider);
        m_slider->setValue(m_currentTimeMs);
    }
    m_track->setPlayhead(m_currentTimeMs);
    updateTimeLabel();
    dropSelectionOffPlayhead();
}

// Paste, Update and the sliders act on the selected keyframe: once the playhead leaves it,
// the keyframe is no longer selected, on the track and in the fields alike.
void TimelineWidget::dropSelectionOffPlayhead()
{
    // Indexing is in range because selectKeyframes drops unknown indices and setKeyframes clears
    // the selection whenever the keyframes are replaced.
    if (m_selectedIndex >= 0 && m_keyframes[std::size_t(m_selectedIndex)].timeMs != m_currentTimeMs)
        clearSelection();
}

void TimelineWidget::clearSelection()
{
    m_selectedIndex = -1;
    m_selection.clear();
    showSelection();
}

void TimelineWidget::showSelection()
{
    const bool selected = m_selectedIndex >= 0;
    // The track adds the primary when it is missing and reports its selection ascending; taking
    // that list back keeps both sides identical, which the binary search in onTrackKeyframeClicked
    // depends on.
    m_track->setSelectedKeyframes(m_selection, m_selectedIndex);
    m_selection = m_track->selectedKeyframes();
    m_deleteKeyframeBtn->setEnabled(selected);
    m_updateKeyframeBtn->setEnabled(selected);
    m_easingCombo->setEnabled(selected);
    m_keyframeTimeBox->setEnabled(selected);
    // Blocked so that filling in the combo and the box does not run onKeyframeTimeEdited and emit
    // a move request for a value the user never typed.
    const QSignalBlocker comboBlocker(m_easingCombo);
    const QSignalBlocker boxBlocker(m_keyframeTimeBox);
    if (!selected) {
        m_easingCombo->setCurrentIndex(-1);
        // Shown while the box stands at its minimum.
        m_keyframeTimeBox->setSpecialValueText(QStringLiteral("–"));
        // Setting the box to its minimum makes it show the dash.
        m_keyframeTimeBox->setValue(m_keyframeTimeBox->minimum());
        return;
    }
    const MotionSequence::Keyframe& keyframe = m_keyframes[std::size_t(m_selectedIndex)];
    // A curve the format does not know behaves as the default one.
    const int known = m_easingCombo->findData(QString::fromStdString(keyframe.easing));
    m_easingCombo->setCurrentIndex(
        known >= 0 ? known : m_easingCombo->findData(QStringLiteral("cubic_in_out")));
    // Cleared while a keyframe is selected, or a keyframe at 0 s would show as the dash.
    m_keyframeTimeBox->setSpecialValueText(QString());
    // A keyframe past the end (the duration was shortened) still shows its own time.
    m_keyframeTimeBox->setMaximum(std::max(m_durationMs, keyframe.timeMs) / 1000.0);
    m_keyframeTimeBox->setValue(keyframe.timeMs / 1000.0);
}

int TimelineWidget::selectedKeyframeAtPlayhead() const
{
    // Returns −1 unless the selected keyframe sits exactly at the current time.
    if (m_selectedIndex < 0 || m_keyframes[std::size_t(m_selectedIndex)].timeMs != m_currentTimeMs)
        return -1;
    return m_selectedIndex;
}

void TimelineWidget::selectKeyframe(int index)
{
    selectKeyframes({}, index);
}

void TimelineWidget::selectKeyframes(const std::vector<int>& indices, int primary)
{
    // Out-of-range indices are dropped. Example: with 5 keyframes, indices {4, 2, 9} and primary
    // −1 select {4, 2} and make 2 the primary, the smallest left.
    const auto isKeyframe = [this](int i) { return i >= 0 && i < int(m_keyframes.size()); };
    m_selection.clear();
    std::copy_if(indices.begin(), indices.end(), std::back_inserter(m_selection), isKeyframe);
    m_selectedIndex = isKeyframe(primary) ? primary : -1;
    if (m_selectedIndex < 0 && !m_selection.empty())
        m_selectedIndex = *std::min_element(m_selection.begin(), m_selection.end());
    showSelection();
}

void TimelineWidget::onTrackSelectionChanged()
{
    // keyframeSelected is emitted only when the primary changes to another keyframe; losing the
    // primary or keeping it emits nothing.
    const int before = m_selectedIndex;
    m_selection = m_track->selectedKeyframes();
    m_selectedIndex = m_track->selectedKeyframe();
    showSelection();
    if (m_selectedIndex >= 0 && m_selectedIndex != before)
        emit keyframeSelected(m_selectedIndex);
}

void TimelineWidget::showView()
{
    const bool zoomed = !m_track->isFitAll();
    m_scrollBar->setVisible(zoomed);
    m_fitButton->setEnabled(zoomed);
    // Example: a 10000 ms motion viewed 2500 ms wide gives a range of 0 to 7500, a page of 2500
    // and a single step of 250.
    const int span = int(std::lround(m_track->viewSpan()));
    // Blocked so that setting the value does not call setViewStart back on the track, which emits
    // viewChanged and runs this method again.
    const QSignalBlocker blocker(m_scrollBar);
    m_scrollBar->setRange(0, std::max(m_durationMs - span, 0));
    m_scrollBar->setPageStep(span);
    m_scrollBar->setSingleStep(std::max(span / 10, 1));
    m_scrollBar->setValue(int(std::lround(m_track->viewStart())));
}

void TimelineWidget::zoomAboutPlayhead(double factor)
{
    // Anchoring at the playhead's column keeps its time in place. ensureVisible then scrolls it
    // into view when it was outside the shown window before the zoom.
    m_track->zoomAt(factor, m_track->timeToX(m_currentTimeMs));
    m_track->ensureVisible(m_currentTimeMs);
}

void TimelineWidget::zoomIn()
{
    zoomAboutPlayhead(kZoomKeyFactor);
}

void TimelineWidget::zoomOut()
{
    zoomAboutPlayhead(1.0 / kZoomKeyFactor);
}

void TimelineWidget::fitAll()
{
    m_track->fitAll();
}

void TimelineWidget::showSegment(int fromMs)
{
    // If a keyframe starts exactly at fromMs it is selected as if clicked; otherwise the playhead
    // moves there and any selection off it is dropped.
    m_track->ensureVisible(std::clamp(fromMs, 0, m_durationMs));
    const auto at = std::find_if(m_keyframes.begin(), m_keyframes.end(),
                                 [fromMs](const auto& k) { return k.timeMs == fromMs; });
    if (at == m_keyframes.end()) {
        scrubTo(fromMs);
        return;
    }
    onTrackKeyframeClicked(int(at - m_keyframes.begin()), fromMs);
}

void TimelineWidget::scrubTo(int timeMs)
{
    showTime(timeMs);
    // Emits the clamped time, not the one asked for.
    emit timeChanged(m_currentTimeMs);
}

void TimelineWidget::onEasingActivated(int comboIndex)
{
    if (m_selectedIndex < 0)
        return;
    emit keyframeEasingRequested(m_selectedIndex, m_easingCombo->itemData(comboIndex).toString());
    // Re-reads the combo from m_keyframes, so it shows the easing the keyframe has once the owner
    // has handled the request.
    showSelection();
}

// Whatever the owner made of the request, the box shows the time the keyframe has.
void TimelineWidget::onKeyframeTimeEdited(double seconds)
{
    if (m_selectedIndex < 0)
        return;
    // Example: 1.234 s becomes 1234 ms and then whatever the snap makes of it. With several
    // keyframes selected, all shift by the primary's change: primary at 1000 ms, typed 1.5 s, so
    // +500 ms each.
    const int timeMs = snappedTime(int(std::lround(seconds * 1000.0)));
    if (m_selection.size() > 1)
        emit keyframesShiftRequested(m_selection,
                                     timeMs - m_keyframes[std::size_t(m_selectedIndex)].timeMs);
    else
        emit keyframeMoveRequested(m_selectedIndex, timeMs);
    showSelection();
}

void TimelineWidget::showDurationInBox()
{
    const QSignalBlocker blocker(m_durationSpin);
    m_durationSpin->setValue(m_durationMs / 1000.0);
}

void TimelineWidget::setDuration(int ms)
{
    // Accepts durations down to 10 ms, below the 100 ms an edit in the box may set.
    m_durationMs = std::max(ms, kMinDurationMs);
    showDurationInBox();
    applyDurationToViews();
}

// While playing, the view follows the playhead a page at a time.
void TimelineWidget::setTime(int ms)
{
    // Stays in the current page while paused; during playback ensureVisible brings the playhead
    // back into view.
    showTime(ms);
    if (m_playing)
        m_track->ensureVisible(m_currentTimeMs);
}

void TimelineWidget::setKeyframes(const std::vector<MotionSequence::Keyframe>& keyframes)
{
    // The old selection may name other keyframes now, so it is cleared rather than kept.
    m_keyframes = keyframes;
    m_track->setKeyframes(keyframes);
    clearSelection();
    reportFeasibility();
}

void TimelineWidget::setBalanceModel(std::shared_ptr<const StaticBalance> balance)
{
    m_track->setBalanceModel(std::move(balance));
}

void TimelineWidget::setFeasibilityCheck(std::shared_ptr<const MotionFeasibility> feasibility)
{
    m_track->setFeasibilityCheck(std::move(feasibility));
    // Emits whatever issues the track then holds, with or without a check, unlike
    // reportFeasibility.
    emit feasibilityChecked(m_track->feasibilityIssues());
}

const std::vector<FeasibilityIssue>& TimelineWidget::feasibilityIssues() const
{
    return m_track->feasibilityIssues();
}

void TimelineWidget::setFallMarker(std::optional<int> ms)
{
    m_track->setFallMarker(ms);
}

void TimelineWidget::setBeatTimes(std::vector<double> beatsMs)
{
    m_track->setBeatTimes(std::move(beatsMs));
}

void TimelineWidget::setTimeSnap(std::function<double(double)> snap)
{
    m_track->setTimeSnap(std::move(snap));
}

void TimelineWidget::addLaneUnderTrack(QWidget* lane)
{
    // Assumes the layout is the vertical one setupUi made. Each lane goes directly under the
    // track, so a later lane sits above earlier ones and every lane stays above the scroll bar.
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->insertWidget(column->indexOf(m_track) + 1, lane);
}

int TimelineWidget::snappedTime(int timeMs) const
{
    // The snap works in double ms; the result is rounded to a whole millisecond.
    return int(std::lround(m_track->snapped(timeMs)));
}

void TimelineWidget::setPlaying(bool playing)
{
    m_playing = playing;
    // Changes only the button; playToggled is emitted by onPlayBtnClicked, not here.
    m_playBtn->setText(playing ? QStringLiteral("⏸ Pause") : QStringLiteral("▶ Play"));
    m_playBtn->setStyleSheet(playing ? StudioTheme::style(WidgetStyle::TimelinePause)
                                     : StudioTheme::style(WidgetStyle::TimelinePlay));
}

void TimelineWidget::setLoop(bool loop)
{
    // toggled fires only on a real change, which then runs onLoopCheckToggled and emits
    // loopToggled; setting the current state emits nothing.
    m_loopCheck->setChecked(loop);
}

bool TimelineWidget::isLoop() const
{
    return m_loopCheck->isChecked();
}

void TimelineWidget::setSyncToRobot(bool sync)
{
    // A real change emits syncToRobotToggled through onSyncCheckToggled.
    m_syncCheck->setChecked(sync);
}

bool TimelineWidget::isSyncToRobot() const
{
    return m_syncCheck->isChecked();
}

void TimelineWidget::onSliderValueChanged(int value)
{
    // Every other slider update is signal-blocked, so this runs only for the user's own drags and
    // steps; the range keeps the value inside the motion.
    m_currentTimeMs = value;
    m_track->setPlayhead(value);
    updateTimeLabel();
    dropSelectionOffPlayhead();
    emit timeChanged(value);
}

void TimelineWidget::onPlayBtnClicked()
{
    setPlaying(!m_playing);
    emit playToggled(m_playing);
}

void TimelineWidget::onStopBtnClicked()
{
    setPlaying(false);
    // The stop handler rewinds first, so listeners to stopClicked and timeChanged find the
    // playhead already at 0.
    showTime(0);
    emit stopClicked();
    emit timeChanged(0);
}

void TimelineWidget::onLoopCheckToggled(bool checked)
{
    m_track->setLoop(checked);
    reportFeasibility();
    emit loopToggled(checked);
}

void TimelineWidget::onSyncCheckToggled(bool checked)
{
    emit syncToRobotToggled(checked);
}

void TimelineWidget::onAddKeyframeBtnClicked()
{
    // The new keyframe goes to the snapped playhead time, which may differ from the playhead
    // itself.
    emit addKeyframeRequested(snappedTime(m_currentTimeMs));
}

void TimelineWidget::onDeleteKeyframeBtnClicked()
{
    if (m_selectedIndex < 0)
        return;
    // With several keyframes selected all of them are asked for at once; the selection is cleared
    // either way because its indices go stale after a deletion.
    if (m_selection.size() > 1)
        emit keyframesDeleteRequested(m_selection);
    else
        emit deleteKeyframeRequested(m_selectedIndex);
    clearSelection();
}

void TimelineWidget::onUpdateKeyframeBtnClicked()
{
    if (m_selectedIndex >= 0)
        emit updateKeyframeRequested(m_selectedIndex);
}

// A click with Shift or Ctrl, or on a keyframe of a larger selection, keeps the rest
// selected; the clicked one is the one the fields show.
void TimelineWidget::onTrackKeyframeClicked(int index, int timeMs)
{
    const std::vector<int>& onTrack = m_track->selectedKeyframes();
    // The track's list is ascending, which binary_search needs. Example: with {1, 3, 5} selected,
    // clicking 3 keeps all three and clicking 4 selects 4 alone.
    const bool kept = std::binary_search(onTrack.begin(), onTrack.end(), index);
    m_selection = kept ? onTrack : std::vector<int>{index};
    m_selectedIndex = index;
    showSelection();
    // showTime follows showSelection, so the selection survives when timeMs is the keyframe's own
    // time; at any other time dropSelectionOffPlayhead clears it again.
    showTime(timeMs);
    emit keyframeSelected(index);
    emit timeChanged(timeMs);
}

void TimelineWidget::onTrackClicked(int timeMs)
{
    showTime(timeMs);
    emit timeChanged(timeMs);
}

void TimelineWidget::onDurationSpinChanged(double val)
{
    // Example: stepping down to 0.05 s gives 50 ms, clamped to 100; the box still reads 0.05, so
    // it is rewritten to 0.10 with its signals blocked.
    const double ms = std::round(val * 1000.0);
    m_durationMs = int(std::clamp(ms, double(kMinEditedDurationMs), double(INT_MAX)));
    if (std::round(m_durationSpin->value() * 1000.0) != m_durationMs)
        showDurationInBox(); // stepped below the shortest duration an edit may set
    applyDurationToViews();
    emit durationChanged(m_durationMs);
}

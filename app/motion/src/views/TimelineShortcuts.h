#pragma once

#include <QObject>
#include <QString>

#include <vector>

class QShortcut;
class QWidget;
class TimelineWidget;

// The editor's keys, anywhere in the window: Space plays or pauses, Home goes to the start,
// Left and Right step the playhead one player frame, K adds a keyframe at the playhead and
// Delete deletes the selected ones; Ctrl++ and Ctrl+- zoom the track about the playhead and
// Ctrl+0 shows the whole motion. A key that the focused control uses itself (any key in
// a text or number box, the arrows and Home on a slider, list or combo box) stays with it.
class TimelineShortcuts : public QObject
{
    Q_OBJECT

public:
    TimelineShortcuts(QWidget* window, TimelineWidget* timeline);

    // Whether a widget with keyboard focus takes this key as its own.
    static bool focusUsesKey(const QWidget* focus, int key);

private:
    void add(int key, const QString& description, bool autoRepeat,
             void (TimelineShortcuts::*action)());
    void followFocus(QWidget* focus);
    void playOrPause();
    void goToStart();
    void stepBack();
    void stepForward();
    void addKeyframe();
    void deleteKeyframe();
    void zoomIn();
    void zoomOut();
    void fitAll();

    TimelineWidget* m_timeline;
    std::vector<QShortcut*> m_shortcuts;
};

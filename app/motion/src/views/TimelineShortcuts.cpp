/*
 * Creates window-wide QShortcuts that forward to TimelineWidget's slots, and keeps them from
 * taking keys that the focused control needs. Each key is registered through add, which parents
 * the shortcut to the window and records it in m_shortcuts. On every application focus change,
 * followFocus enables or disables each recorded shortcut according to focusUsesKey. The
 * constructor also calls followFocus once, so the focus that exists at construction is respected
 * before any change happens.
 */
#include "views/TimelineShortcuts.h"

#include "motion/MotionPlayer.h"
#include "views/TimelineWidget.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>

// Both this object and its shortcuts are children of the window, so they are deleted along with
// it.
TimelineShortcuts::TimelineShortcuts(QWidget* window, TimelineWidget* timeline)
    : QObject(window), m_timeline(timeline)
{
    add(Qt::Key_Space, tr("Play or pause"), false, &TimelineShortcuts::playOrPause);
    add(Qt::Key_Home, tr("Go to the start"), false, &TimelineShortcuts::goToStart);
    // Stepping and zooming repeat while their key is held; play, go to start, add, delete and fit
    // fire once per press.
    add(Qt::Key_Left, tr("Step the playhead back one frame"), true, &TimelineShortcuts::stepBack);
    add(Qt::Key_Right, tr("Step the playhead on one frame"), true, &TimelineShortcuts::stepForward);
    add(Qt::Key_K, tr("Add a keyframe at the playhead"), false, &TimelineShortcuts::addKeyframe);
    add(Qt::Key_Delete, tr("Delete the selected keyframes"), false,
        &TimelineShortcuts::deleteKeyframe);
    // Ctrl+= is Ctrl++ on keyboards where plus needs Shift.
    for (const Qt::Key zoomIn : {Qt::Key_Plus, Qt::Key_Equal})
        add((Qt::CTRL | zoomIn).toCombined(), tr("Zoom the timeline in"), true,
            &TimelineShortcuts::zoomIn);
    add((Qt::CTRL | Qt::Key_Minus).toCombined(), tr("Zoom the timeline out"), true,
        &TimelineShortcuts::zoomOut);
    add((Qt::CTRL | Qt::Key_0).toCombined(), tr("Show the whole motion"), false,
        &TimelineShortcuts::fitAll);
    // this is the connection's context object, so the connection ends when this object is
    // destroyed.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { followFocus(now); });
    followFocus(QApplication::focusWidget());
}

void TimelineShortcuts::add(int key, const QString& description, bool autoRepeat,
                            void (TimelineShortcuts::*action)())
{
    // The shortcut is parented to the window rather than to this object, so the window's shortcut
    // list finds it.
    auto* shortcut = new QShortcut(QKeySequence(key), parent());
    // The Help menu's shortcut list reads it.
    shortcut->setWhatsThis(description);
    shortcut->setContext(Qt::WindowShortcut);
    shortcut->setAutoRepeat(autoRepeat);
    connect(shortcut, &QShortcut::activated, this, action);
    m_shortcuts.push_back(shortcut);
}

bool TimelineShortcuts::focusUsesKey(const QWidget* focus, int key)
{
    if (!focus)
        return false;
    // Text and number boxes claim every key, including K, Delete and Space.
    if (qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus) ||
        qobject_cast<const QTextEdit*>(focus) || qobject_cast<const QPlainTextEdit*>(focus))
        return true;
    const bool moves = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Home;
    if (qobject_cast<const QAbstractSlider*>(focus))
        return moves;
    if (qobject_cast<const QComboBox*>(focus) || qobject_cast<const QAbstractItemView*>(focus))
        return moves || key == Qt::Key_Space;
    return false;
}

// A disabled shortcut lets its key through to the focused control.
void TimelineShortcuts::followFocus(QWidget* focus)
{
    for (QShortcut* shortcut : m_shortcuts)
        shortcut->setEnabled(!focusUsesKey(focus, shortcut->key()[0].key()));
}

void TimelineShortcuts::playOrPause()
{
    m_timeline->onPlayBtnClicked();
}

void TimelineShortcuts::goToStart()
{
    m_timeline->scrubTo(0);
}

void TimelineShortcuts::stepBack()
{
    // The playhead moves by one player tick; what happens before 0 is left to scrubTo.
    m_timeline->scrubTo(m_timeline->currentTime() - MotionPlayer::kTickMs);
}

void TimelineShortcuts::stepForward()
{
    m_timeline->scrubTo(m_timeline->currentTime() + MotionPlayer::kTickMs);
}

void TimelineShortcuts::addKeyframe()
{
    m_timeline->onAddKeyframeBtnClicked();
}

void TimelineShortcuts::deleteKeyframe()
{
    m_timeline->onDeleteKeyframeBtnClicked();
}

void TimelineShortcuts::zoomIn()
{
    m_timeline->zoomIn();
}

void TimelineShortcuts::zoomOut()
{
    m_timeline->zoomOut();
}

void TimelineShortcuts::fitAll()
{
    m_timeline->fitAll();
}

/*
 * Puts the window's geometry and the Grounded button's checked state back from the studio settings
 * when constructed, and writes both back when the window gets a close event. Being parented to the
 * window and filtering its events, the object lives exactly as long as the window it watches.
 */
#include "views/WindowMemory.h"

#include "views/StudioSettings.h"

#include <QAbstractButton>
#include <QEvent>
#include <QWidget>

namespace {

const QString kGeometryKey = QStringLiteral("window/geometry");
const QString kGroundedKey = QStringLiteral("window/grounded");

} // namespace

WindowMemory::WindowMemory(QWidget* window, QAbstractButton* grounded)
    : QObject(window), m_window(window), m_grounded(grounded)
{
    const QSettings settings = studioSettings();
    // With no saved geometry the value is an empty byte array, which restoreGeometry rejects,
    // leaving the window at its default size and place.
    m_window->restoreGeometry(settings.value(kGeometryKey).toByteArray());
    m_grounded->setChecked(settings.value(kGroundedKey, false).toBool());
    window->installEventFilter(this);
}

bool WindowMemory::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Close) {
        QSettings settings = studioSettings();
        settings.setValue(kGeometryKey, m_window->saveGeometry());
        settings.setValue(kGroundedKey, m_grounded->isChecked());
    }
    // The event is passed on unchanged, so the close still goes ahead.
    return QObject::eventFilter(watched, event);
}

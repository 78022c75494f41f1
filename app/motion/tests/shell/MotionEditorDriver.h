#pragma once

// A studio window driven the way a user edits a motion: files written to and loaded from
// the library, the timeline scrubbed, keyframes picked on the track, the Edit menu and its
// keys; and the motion compared whole, as the document holds it and the player plays it.

#include "StudioTestSupport.h"
#include "motion/MotionSequence.h"

#include <QKeyCombination>
#include <QString>

#include <string>

class QAction;
class QMenu;
class QMimeData;
class QWidget;

namespace studio_test {

// The window's title, without and with unsaved work.
inline const QString kTitle = QStringLiteral("Kolvanto Motion & Gait Studio v2.2.2");
inline const QString kModifiedTitle = kTitle + QStringLiteral(" *");

QString userMotionPath(const QString& fileName);
// Three keyframes with different curves; channel 3 rises and channel 9 falls.
MotionSequence baseMotion();
// What a motion is once it went through a file: PWM kept, angles derived from it.
MotionSequence asStored(const MotionSequence& motion);
std::string jsonText(const MotionSequence& motion);

struct DropResult
{
    bool enterAccepted = false;
    bool dropAccepted = false;
};

// Drags data over the window and drops it there, as the window system delivers it; what
// the drop asked for has run when this returns.
DropResult dropOnto(QWidget& window, QMimeData& data);

class Editor
{
public:
    // Shortcuts reach an active window only.
    Editor();

    bool activate();

    QString writeFile(const MotionSequence& motion, const QString& fileName);
    void loadFromLibrary(const QString& path);
    void scrubTo(int timeMs);
    void selectKeyframeAt(int timeMs);
    QAction* editAction(const QString& text);
    QMenu* recentMenu();
    // The File → Recent Files entry whose text starts so, as listed when the menu opens.
    QAction* recentAction(const QString& textPrefix);
    // The keys go to a joint slider, as when the user has just posed the robot. A dialog
    // that closed may have taken the activation with it.
    void press(QKeyCombination keys);
    // The edited motion; the player plays the same keyframes with the same loop flag.
    std::string shownMotion();
    // The timeline shows the motion's keyframes, length and loop flag.
    void expectTimelineShows(const MotionSequence& motion);

    OfflineSettings settings;
    Studio studio;
};

} // namespace studio_test

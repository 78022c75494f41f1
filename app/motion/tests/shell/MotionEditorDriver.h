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

namespace studio_test {

QString userMotionPath(const QString& fileName);
// Three keyframes with different curves; channel 3 rises and channel 9 falls.
MotionSequence baseMotion();
// What a motion is once it went through a file: PWM kept, angles derived from it.
MotionSequence asStored(const MotionSequence& motion);
std::string jsonText(const MotionSequence& motion);

// A link that never connects, so nothing waits for a broker.
struct OfflineSettings
{
    OfflineSettings();
};

class Editor
{
public:
    // Shortcuts reach an active window only.
    Editor();

    QString writeFile(const MotionSequence& motion, const QString& fileName);
    void loadFromLibrary(const QString& path);
    void scrubTo(int timeMs);
    void selectKeyframeAt(int timeMs);
    QAction* editAction(const QString& text);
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

/*
 * Helpers for the studio editor tests: they build motions, save them in the user motion folder,
 * and drive the studio window through the library, timeline, menus and keyboard. Editor wraps the
 * studio fixture and tries to activate its window when constructed, because clicks and key presses
 * need an active window. shownMotion checks that the document's motion and the player's copy agree
 * before returning JSON, and expectTimelineShows checks the timeline against a motion.
 */
#include "MotionEditorDriver.h"

#include "MosquittoBroker.h"
#include "motion/MotionLibrary.h"
#include "motion/MotionPlayer.h"
#include "views/MotionDocument.h"
#include "views/MotionLibraryWidget.h"
#include "views/TimelineTrackWidget.h"
#include "views/TimelineWidget.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QJsonDocument>
#include <QMenu>
#include <QMimeData>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace studio_test {

QString userMotionPath(const QString& fileName)
{
    // The folder is created first so that saving into it works on a fresh profile.
    const QString dir = MotionLibrary::instance()->defaultUserDir();
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + fileName;
}

// The pose is carried forward, so the keyframe at 1200 ms keeps joint 9 at -0.3 and changes only
// joint 3, to 0.1.
MotionSequence baseMotion()
{
    MotionSequence motion;
    motion.name = "Base";
    motion.description = "Three keyframes";
    motion.durationMs = 1200;
    motion.loop = false;
    JointAngleArray pose{};
    motion.addKeyframe(0, pose, "linear");
    pose[3] = 0.4;
    pose[9] = -0.3;
    motion.addKeyframe(600, pose, "cubic_in");
    pose[3] = 0.1;
    motion.addKeyframe(1200, pose, "cubic_out");
    return motion;
}

// Gives the motion as it reads back from its JSON form, for comparing with what the editor loads
// from a file.
MotionSequence asStored(const MotionSequence& motion)
{
    MotionSequence stored;
    stored.fromJson(motion.toJson());
    return stored;
}

std::string jsonText(const MotionSequence& motion)
{
    return QJsonDocument(motion.toJson()).toJson().toStdString();
}

DropResult dropOnto(QWidget& window, QMimeData& data)
{
    // The drop point is the window's centre.
    const QPoint at(window.width() / 2, window.height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
    // Posted events that the drop may queue are delivered before the result is read.
    QCoreApplication::sendPostedEvents();
    // Acceptance of the enter event and of the drop are reported separately.
    return {enter.isAccepted(), drop.isAccepted()};
}

Editor::Editor()
{
    if (!activate())
        qWarning("studio window did not become active");
}

bool Editor::activate()
{
    studio.window().activateWindow();
    return QTest::qWaitForWindowActive(&studio.window());
}

QString Editor::writeFile(const MotionSequence& motion, const QString& fileName)
{
    const QString path = userMotionPath(fileName);
    EXPECT_TRUE(motion.saveToFile(path.toStdString()));
    return path;
}

void Editor::loadFromLibrary(const QString& path)
{
    auto* library = studio.window().findChild<MotionLibraryWidget*>();
    library->refresh();
    library->selectFile(path);
    // If the library did not select the file, the assertion returns early and Load is never
    // clicked.
    ASSERT_EQ(library->selectedFilePath(), path);
    studio.click(QStringLiteral("📂 Load"));
}

void Editor::scrubTo(int timeMs)
{
    studio.timeline()->findChild<QSlider*>()->setValue(timeMs);
}

void Editor::selectKeyframeAt(int timeMs)
{
    auto* track = studio.timeline()->findChild<TimelineTrackWidget*>();
    // Clicks at the x position of the given time, halfway down the track.
    QTest::mouseClick(track, Qt::LeftButton, Qt::NoModifier,
                      QPoint(track->timeToX(timeMs), track->height() / 2));
}

QAction* Editor::editAction(const QString& text)
{
    return studio.menuAction(QStringLiteral("&Edit"), text);
}

QMenu* Editor::recentMenu()
{
    QAction* entry = studio.menuAction(QStringLiteral("&File"), QStringLiteral("&Recent Files"));
    return entry ? entry->menu() : nullptr;
}

QAction* Editor::recentAction(const QString& textPrefix)
{
    QMenu* recent = recentMenu();
    if (!recent)
        return nullptr;
    // Emitting aboutToShow lets the menu build any entries it creates on showing before they are
    // searched.
    emit recent->aboutToShow();
    for (QAction* action : recent->actions()) {
        if (action->text().startsWith(textPrefix))
            return action;
    }
    return nullptr;
}

void Editor::press(QKeyCombination keys)
{
    ASSERT_TRUE(activate());
    QWidget* target = studio.jointSlider(0);
    QTest::keyClick(target, keys.key(), keys.keyboardModifiers());
}

std::string Editor::shownMotion()
{
    const MotionSequence& edited = studio.window().findChild<MotionDocument*>()->motion();
    const MotionSequence& played = studio.player()->sequence();
    // The player keeps loop separately, so the edited motion's loop is set to the player's before
    // the JSON is compared, and loop is then checked on its own.
    EXPECT_EQ(jsonText(played), jsonText([&] {
                  MotionSequence m = edited;
                  m.loop = played.loop;
                  return m;
              }()));
    EXPECT_EQ(studio.player()->loop(), edited.loop);
    return jsonText(edited);
}

void Editor::expectTimelineShows(const MotionSequence& motion)
{
    // The timeline length is never below 10 ms, so a motion with a duration of 0 is expected to
    // show 10.
    EXPECT_EQ(studio.timeline()->duration(), std::max(motion.durationMs, 10));
    EXPECT_EQ(studio.timelineCheck(QStringLiteral("🔁 Loop"))->isChecked(), motion.loop);
    EXPECT_EQ(studio.player()->loop(), motion.loop);
}

} // namespace studio_test

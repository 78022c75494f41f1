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
#include <QDir>
#include <QJsonDocument>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace studio_test {

QString userMotionPath(const QString& fileName)
{
    const QString dir = MotionLibrary::instance()->defaultUserDir();
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + fileName;
}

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

OfflineSettings::OfflineSettings()
{
    writeLinkSettings({kolvanto::test::freeLoopbackPort(), QStringLiteral("offline"), false, 20});
}

Editor::Editor()
{
    studio.window().activateWindow();
    if (!QTest::qWaitForWindowActive(&studio.window()))
        qWarning("studio window did not become active");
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
    QTest::mouseClick(track, Qt::LeftButton, Qt::NoModifier,
                      QPoint(track->timeToX(timeMs), track->height() / 2));
}

QAction* Editor::editAction(const QString& text)
{
    return studio.menuAction(QStringLiteral("&Edit"), text);
}

void Editor::press(QKeyCombination keys)
{
    studio.window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&studio.window()));
    QWidget* target = studio.jointSlider(0);
    QTest::keyClick(target, keys.key(), keys.keyboardModifiers());
}

std::string Editor::shownMotion()
{
    const MotionSequence& edited = studio.window().findChild<MotionDocument*>()->motion();
    const MotionSequence& played = studio.player()->sequence();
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
    EXPECT_EQ(studio.timeline()->duration(), std::max(motion.durationMs, 10));
    EXPECT_EQ(studio.timelineCheck(QStringLiteral("🔁 Loop"))->isChecked(), motion.loop);
    EXPECT_EQ(studio.player()->loop(), motion.loop);
}

} // namespace studio_test

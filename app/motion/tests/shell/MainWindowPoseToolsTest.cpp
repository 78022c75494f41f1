// Pose tools through the real window: a pose copied from one keyframe and pasted into
// another, text that is no pose, and mirroring a motion left <-> right, each an undoable
// step compared as whole motions.

#include "MosquittoBroker.h"
#include "StudioTestSupport.h"
#include "gait/ParametricGait.h"
#include "motion/MotionLibrary.h"
#include "motion/MotionPlayer.h"
#include "motion/PoseText.h"
#include "robot/Angles.h"
#include "robot/RobotChannels.h"
#include "robot/JointCalibration.h"
#include "views/MotionDocument.h"
#include "views/MotionLibraryWidget.h"
#include "views/TimelineTrackWidget.h"
#include "views/TimelineWidget.h"

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QRegularExpression>
#include <QSlider>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace studio_test;

namespace {

std::string jsonText(const MotionSequence& motion)
{
    return QJsonDocument(motion.toJson()).toJson().toStdString();
}

// Three keyframes with different poses: the left arm raised in the middle one.
MotionSequence armMotion()
{
    MotionSequence motion;
    motion.name = "Arm";
    motion.durationMs = 1200;
    JointAngleArray pose{};
    motion.addKeyframe(0, pose, "linear");
    pose[channel::kLeftShoulderPitch] = -1.0;
    pose[channel::kLeftShoulderRoll] = 0.8;
    pose[channel::kLeftElbow] = 0.5;
    motion.addKeyframe(600, pose, "cubic_in");
    pose[channel::kHeadYaw] = 0.3;
    motion.addKeyframe(1200, pose, "cubic_out");
    MotionSequence stored;
    stored.fromJson(motion.toJson());
    return stored;
}

// Where two motions differ, keyframe and channel, as PWM and angle; empty when they are equal.
std::string difference(const MotionSequence& a, const MotionSequence& b)
{
    if (jsonText(a) == jsonText(b))
        return {};
    if (a.keyframes.size() != b.keyframes.size())
        return "keyframe count " + std::to_string(a.keyframes.size()) + " vs " +
               std::to_string(b.keyframes.size());
    std::string out;
    for (std::size_t k = 0; k < a.keyframes.size(); ++k) {
        for (int ch = 0; ch < kServoCount; ++ch) {
            if (a.keyframes[k].pwm[ch] == b.keyframes[k].pwm[ch])
                continue;
            out += "keyframe " + std::to_string(k) + " channel " + std::to_string(ch) + ": " +
                   std::to_string(a.keyframes[k].pwm[ch]) + " (" +
                   std::to_string(a.keyframes[k].angles[ch]) + " rad) vs " +
                   std::to_string(b.keyframes[k].pwm[ch]) + " (" +
                   std::to_string(b.keyframes[k].angles[ch]) + " rad)\n";
        }
    }
    return out.empty() ? "same keyframes, other fields" : out;
}

QStringList presetFiles()
{
    const QDir dir(qEnvironmentVariable("KOLVANTO_SOURCE_DIR") +
                   QStringLiteral("/app/motion/motions"));
    QStringList paths;
    for (const QString& name : dir.entryList({QStringLiteral("*.kmo.json")}, QDir::Files))
        paths << dir.filePath(name);
    return paths;
}

class MainWindowPoseToolsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeOfflineSettings();
        studio = std::make_unique<Studio>();
        studio->window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&studio->window()));
    }

    const MotionSequence& edited() const
    {
        return studio->window().findChild<MotionDocument*>()->motion();
    }

    void load(const MotionSequence& motion, const QString& fileName)
    {
        const QString dir = MotionLibrary::instance()->defaultUserDir();
        QDir().mkpath(dir);
        const QString path = dir + QLatin1Char('/') + fileName;
        ASSERT_TRUE(motion.saveToFile(path.toStdString()));
        auto* library = studio->window().findChild<MotionLibraryWidget*>();
        library->refresh();
        library->selectFile(path);
        ASSERT_EQ(library->selectedFilePath(), path);
        studio->click(QStringLiteral("📂 Load"));
        ASSERT_EQ(jsonText(edited()), jsonText(motion));
    }

    void selectKeyframeAt(int timeMs)
    {
        auto* track = studio->timeline()->findChild<TimelineTrackWidget*>();
        QTest::mouseClick(track, Qt::LeftButton, Qt::NoModifier,
                          QPoint(track->timeToX(timeMs), track->height() / 2));
        ASSERT_GE(studio->timeline()->selectedKeyframe(), 0);
    }

    // The keys as a user presses them, with a joint slider focused.
    void press(QKeyCombination keys)
    {
        QTest::keyClick(studio->jointSlider(0), keys.key(), keys.keyboardModifiers());
    }

    QAction* editAction(const QString& text) const
    {
        return studio->menuAction(QStringLiteral("&Edit"), text);
    }

    // A field of the gait panel, found by the label a user reads beside it.
    QDoubleSpinBox* panelField(const QString& label) const
    {
        for (QLabel* shown : studio->window().findChildren<QLabel*>()) {
            if (shown->text() == label)
                return qobject_cast<QDoubleSpinBox*>(shown->buddy());
        }
        return nullptr;
    }

    void synthesizeGait()
    {
        QTest::mouseClick(qobject_cast<QAbstractButton*>(studio->widget("synthesizeGaitButton")),
                          Qt::LeftButton);
    }

    std::unique_ptr<Studio> studio;
};

TEST_F(MainWindowPoseToolsTest, EditMenuOffersThePoseToolsWithTheirKeys)
{
    const struct
    {
        const char* text;
        QKeySequence keys;
    } rows[] = {{"&Copy Pose", QKeySequence(QStringLiteral("Ctrl+C"))},
                {"&Paste Pose", QKeySequence(QStringLiteral("Ctrl+V"))},
                {"Mirror P&ose", QKeySequence()},
                {"&Mirror Motion", QKeySequence()}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        QAction* action = editAction(QString::fromUtf8(row.text));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->shortcut(), row.keys);
        EXPECT_TRUE(action->isEnabled());
    }
}

// Ctrl+C on the middle keyframe, Ctrl+V on the first: the first takes the middle one's
// pose and keeps its time and curve; undo and redo give back each whole motion.
TEST_F(MainWindowPoseToolsTest, PoseCopiedFromOneKeyframePastesIntoAnotherAsOneStep)
{
    const MotionSequence base = armMotion();
    load(base, QStringLiteral("pose_copy.kmo.json"));
    selectKeyframeAt(600);
    press(Qt::CTRL | Qt::Key_C);
    const std::optional<JointAngleArray> copied =
        PoseText::fromText(QGuiApplication::clipboard()->text());
    ASSERT_TRUE(copied);
    EXPECT_EQ(*copied, base.keyframes[1].angles);

    selectKeyframeAt(0);
    press(Qt::CTRL | Qt::Key_V);
    MotionSequence expected = base;
    expected.keyframes[0].angles = base.keyframes[1].angles;
    expected.keyframes[0].pwm = base.keyframes[1].pwm;
    EXPECT_EQ(jsonText(edited()), jsonText(expected));
    EXPECT_EQ(studio->status(), QStringLiteral("Pasted the pose into keyframe 0."));
    EXPECT_EQ(studio->player()->sequence().keyframes[0].angles, base.keyframes[1].angles)
        << "the player plays the pasted pose";

    QAction* undo = editAction(QStringLiteral("&Undo"));
    QAction* redo = editAction(QStringLiteral("&Redo"));
    EXPECT_EQ(undo->text(), QStringLiteral("&Undo Paste Pose"));
    undo->trigger();
    EXPECT_EQ(jsonText(edited()), jsonText(base));
    EXPECT_FALSE(undo->isEnabled()) << "the paste was one step";
    redo->trigger();
    EXPECT_EQ(jsonText(edited()), jsonText(expected));
}

// With no keyframe selected the pose comes from and goes to the sliders, and the motion
// stays as it was; the sliders' pose pasted into a keyframe is then one step again.
TEST_F(MainWindowPoseToolsTest, WithoutASelectedKeyframeThePoseGoesThroughTheSliders)
{
    const MotionSequence base = armMotion();
    load(base, QStringLiteral("pose_sliders.kmo.json"));
    studio->jointSlider(channel::kRightKneePitch)->setValue(450);
    press(Qt::CTRL | Qt::Key_C);
    EXPECT_EQ(studio->status(), QStringLiteral("Copied the sliders' pose."));
    const std::optional<JointAngleArray> copied =
        PoseText::fromText(QGuiApplication::clipboard()->text());
    ASSERT_TRUE(copied);
    EXPECT_DOUBLE_EQ((*copied)[channel::kRightKneePitch], 45.0 * kDegToRad);

    selectKeyframeAt(1200);
    press(Qt::CTRL | Qt::Key_V);
    MotionSequence expected = base;
    expected.keyframes[2].angles = *copied;
    expected.keyframes[2].pwm = JointCalibration::instance()->anglesToPwm(*copied);
    EXPECT_EQ(jsonText(edited()), jsonText(expected));

    // The edit left no keyframe selected: a pasted pose lands on the sliders only.
    ASSERT_LT(studio->timeline()->selectedKeyframe(), 0);
    JointAngleArray raised = base.keyframes[1].angles;
    QGuiApplication::clipboard()->setText(PoseText::toText(raised));
    press(Qt::CTRL | Qt::Key_V);
    EXPECT_EQ(jsonText(edited()), jsonText(expected));
    EXPECT_EQ(studio->jointSlider(channel::kLeftShoulderPitch)->value(),
              int(std::lround(raised[channel::kLeftShoulderPitch] * kRadToDeg * 10)));
    EXPECT_EQ(studio->status(), QStringLiteral("Pasted the pose onto the sliders."));

    // Mirrored on the sliders, the raised arm is the right one; the motion stays.
    editAction(QStringLiteral("Mirror P&ose"))->trigger();
    EXPECT_EQ(studio->jointSlider(channel::kRightShoulderPitch)->value(),
              int(std::lround(raised[channel::kLeftShoulderPitch] * kRadToDeg * 10)));
    EXPECT_EQ(studio->jointSlider(channel::kLeftShoulderPitch)->value(), 0);
    EXPECT_EQ(studio->jointSlider(channel::kRightShoulderRoll)->value(),
              int(std::lround(-raised[channel::kLeftShoulderRoll] * kRadToDeg * 10)));
    EXPECT_EQ(jsonText(edited()), jsonText(expected));
}

// Text that is no pose, or a pose of another robot's joints, leaves everything as it was.
TEST_F(MainWindowPoseToolsTest, ClipboardTextThatIsNoPoseIsIgnored)
{
    const MotionSequence base = armMotion();
    load(base, QStringLiteral("pose_text.kmo.json"));
    const QString pose = PoseText::toText(base.keyframes[1].angles);
    const struct
    {
        const char* name;
        QString text;
    } cases[] = {
        {"plain text", QStringLiteral("left arm up")},
        {"a motion file", QString::fromUtf8(QJsonDocument(base.toJson()).toJson())},
        {"a joint missing",
         QString(pose).replace(QStringLiteral("head_yaw_joint"), QStringLiteral("neck"))},
        {"an angle that is text",
         QString(pose).replace(QRegularExpression(QStringLiteral("\"head_yaw_joint\": [^,\\n]+")),
                               QStringLiteral("\"head_yaw_joint\": \"up\""))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        selectKeyframeAt(0);
        QGuiApplication::clipboard()->setText(c.text);
        press(Qt::CTRL | Qt::Key_V);
        EXPECT_EQ(studio->status(), QStringLiteral("The clipboard holds no pose to paste."));
        EXPECT_EQ(jsonText(edited()), jsonText(base));
        EXPECT_FALSE(editAction(QStringLiteral("&Undo"))->isEnabled());
    }
}

// A pose beyond this robot's joints is held at their limits, and the status says which.
TEST_F(MainWindowPoseToolsTest, PastedAngleBeyondAJointLimitIsHeldThere)
{
    load(armMotion(), QStringLiteral("pose_limit.kmo.json"));
    JointAngleArray wide{};
    wide[channel::kHeadYaw] = 3.0;
    QGuiApplication::clipboard()->setText(PoseText::toText(wide));
    selectKeyframeAt(600);
    press(Qt::CTRL | Qt::Key_V);
    EXPECT_NEAR(edited().keyframes[1].angles[channel::kHeadYaw],
                JointCalibration::instance()->getLimit(channel::kHeadYaw).upper, 1e-9);
    EXPECT_EQ(studio->status(), QStringLiteral("Pasted the pose into keyframe 1. Held at the "
                                               "joint limits: Head Yaw."));
}

// Mirror Pose on the middle keyframe: the raised left arm becomes a raised right arm.
TEST_F(MainWindowPoseToolsTest, MirrorPoseMovesTheRaisedArmToTheOtherSide)
{
    const MotionSequence base = armMotion();
    load(base, QStringLiteral("pose_mirror.kmo.json"));
    selectKeyframeAt(600);
    editAction(QStringLiteral("Mirror P&ose"))->trigger();
    const JointAngleArray& before = base.keyframes[1].angles;
    const JointAngleArray& after = edited().keyframes[1].angles;
    EXPECT_DOUBLE_EQ(after[channel::kRightShoulderPitch], before[channel::kLeftShoulderPitch]);
    EXPECT_DOUBLE_EQ(after[channel::kRightShoulderRoll], -before[channel::kLeftShoulderRoll]);
    EXPECT_DOUBLE_EQ(after[channel::kRightElbow], -before[channel::kLeftElbow]);
    EXPECT_DOUBLE_EQ(after[channel::kLeftShoulderPitch], before[channel::kRightShoulderPitch]);
    EXPECT_EQ(studio->status(), QStringLiteral("Mirrored the pose left ↔ right into keyframe 1."));
    EXPECT_EQ(edited().keyframes[0].angles, base.keyframes[0].angles) << "other keyframes stay";
    editAction(QStringLiteral("&Undo"))->trigger();
    EXPECT_EQ(jsonText(edited()), jsonText(base));
}

// Every preset, and a gait of each mode synthesised with the presets' stride and step
// height, mirrored twice are what they were; each mirror is one step of the history, and
// a motion that is not symmetric changes on the first.
TEST_F(MainWindowPoseToolsTest, MirroringAMotionTwiceGivesItBackForEveryPresetAndGait)
{
    QAction* mirror = editAction(QStringLiteral("&Mirror Motion"));
    QAction* undo = editAction(QStringLiteral("&Undo"));
    ASSERT_NE(mirror, nullptr);
    const QStringList presets = presetFiles();
    ASSERT_GE(presets.size(), 4);
    std::vector<std::pair<QString, std::function<void()>>> sources;
    for (const QString& path : presets) {
        sources.emplace_back(QFileInfo(path).fileName(), [this, path] {
            MotionSequence preset;
            ASSERT_TRUE(preset.loadFromFile(path.toStdString()));
            load(preset, QFileInfo(path).fileName());
        });
    }
    auto* modes = qobject_cast<QComboBox*>(studio->widget("gaitModeCombo"));
    ASSERT_NE(modes, nullptr);
    for (int i = 0; i < modes->count(); ++i) {
        // The balanced walks crouch into the right ankle's wider range (to -0.8727 rad, the
        // left stops at -0.7854), so their mirror is held at the left's limit by design.
        if (modes->itemText(i).startsWith(QStringLiteral("Balanced")))
            continue;
        sources.emplace_back(modes->itemText(i), [this, modes, i] {
            modes->setCurrentIndex(i);
            panelField(QStringLiteral("Stride Length:"))->setValue(30);
            panelField(QStringLiteral("Step Height:"))->setValue(15);
            synthesizeGait();
        });
    }
    QUndoStack* history = studio->window().findChild<MotionDocument*>()->history();
    for (const auto& [name, open] : sources) {
        SCOPED_TRACE(name.toStdString());
        open();
        const MotionSequence original = edited();
        const int stepsBefore = history->index();
        mirror->trigger();
        EXPECT_FALSE(studio->status().contains(QStringLiteral("Held at")))
            << studio->status().toStdString();
        const MotionSequence once = edited();
        EXPECT_EQ(jsonText(studio->player()->sequence()), jsonText(once)) << "the player follows";
        if (!name.startsWith(QStringLiteral("bow"))) {
            EXPECT_NE(jsonText(once), jsonText(original)) << "not a symmetric motion";
        }
        mirror->trigger();
        EXPECT_EQ(difference(edited(), original), "");
        EXPECT_EQ(history->index(), stepsBefore + 2);
        undo->trigger();
        EXPECT_EQ(difference(edited(), once), "");
        undo->trigger();
        EXPECT_EQ(difference(edited(), original), "");
    }
}

// The panel's default gait bends the right ankle to -0.8727 rad, past the left ankle's
// -0.7854: mirrored, the left ankle stops at its limit and the status names it. Mirrored
// back, that one channel keeps the limit and every other is what it was; undo gives the
// original whole.
TEST_F(MainWindowPoseToolsTest, MirroredGaitHoldsTheSmallerAnkleAtItsLimit)
{
    synthesizeGait();
    const MotionSequence original = edited();
    QAction* mirror = editAction(QStringLiteral("&Mirror Motion"));
    mirror->trigger();
    EXPECT_EQ(studio->status(),
              QStringLiteral("Mirrored the motion left ↔ right (%1 keyframes). Held at the joint "
                             "limits: Left Ankle Pitch.")
                  .arg(original.keyframes.size()));
    const double leftLimit = JointCalibration::instance()->getLimit(channel::kLeftAnklePitch).lower;
    for (const MotionSequence::Keyframe& keyframe : edited().keyframes)
        EXPECT_GE(keyframe.angles[channel::kLeftAnklePitch], leftLimit);

    mirror->trigger();
    MotionSequence expected = original;
    int held = 0;
    for (MotionSequence::Keyframe& keyframe : expected.keyframes) {
        double& angle = keyframe.angles[channel::kRightAnklePitch];
        if (angle >= leftLimit)
            continue;
        ++held;
        angle = leftLimit;
        keyframe.pwm = JointCalibration::instance()->anglesToPwm(keyframe.angles);
    }
    EXPECT_GT(held, 0);
    EXPECT_EQ(difference(edited(), expected), "");
    editAction(QStringLiteral("&Undo"))->trigger();
    editAction(QStringLiteral("&Undo"))->trigger();
    EXPECT_EQ(difference(edited(), original), "");
}

} // namespace

// Four keyframes over 3 s, each pose and curve its own, so a misplaced paste shows.
MotionSequence longMotion()
{
    MotionSequence motion;
    motion.name = "Long";
    motion.durationMs = 3000;
    JointAngleArray pose{};
    const struct
    {
        int timeMs;
        const char* easing;
        double elbow;
    } rows[] = {{0, "linear", 0.0},
                {400, "cubic_in", 0.6},
                {1000, "cubic_out", -0.4},
                {3000, "linear", 0.2}};
    for (const auto& row : rows) {
        pose[channel::kLeftElbow] = row.elbow;
        pose[channel::kHeadYaw] = row.timeMs / 10000.0;
        motion.addKeyframe(row.timeMs, pose, row.easing);
    }
    MotionSequence stored;
    stored.fromJson(motion.toJson());
    return stored;
}

// The keyframes at 400 and 1000 ms, Ctrl-clicked and copied, pasted at the playhead: two
// new keyframes keep their 600 ms apart, their poses and curves, as one step of the
// history, and the pasted ones are the selection.
TEST_F(MainWindowPoseToolsTest, SeveralKeyframesCopiedPasteAtThePlayheadAsOneStep)
{
    const MotionSequence base = longMotion();
    load(base, QStringLiteral("keyframes_copy.kmo.json"));
    selectKeyframeAt(400);
    auto* track = studio->timeline()->findChild<TimelineTrackWidget*>();
    QTest::mouseClick(track, Qt::LeftButton, Qt::ControlModifier,
                      QPoint(track->timeToX(1000), track->height() / 2));
    ASSERT_EQ(studio->timeline()->selectedKeyframes(), (std::vector<int>{1, 2}));
    press(Qt::CTRL | Qt::Key_C);
    EXPECT_EQ(studio->status(), QStringLiteral("Copied 2 keyframes spanning 600 ms."));
    ASSERT_FALSE(PoseText::fromText(QGuiApplication::clipboard()->text()))
        << "several keyframes are no single pose";

    studio->timeline()->scrubTo(2000);
    press(Qt::CTRL | Qt::Key_V);
    MotionSequence expected = base;
    MotionSequence::Keyframe first = base.keyframes[1];
    MotionSequence::Keyframe second = base.keyframes[2];
    first.timeMs = 2000;
    second.timeMs = 2600;
    expected.keyframes.insert(expected.keyframes.begin() + 3, {first, second});
    EXPECT_EQ(difference(edited(), expected), "");
    EXPECT_EQ(jsonText(studio->player()->sequence()), jsonText(expected)) << "the player follows";
    EXPECT_EQ(studio->timeline()->selectedKeyframes(), (std::vector<int>{3, 4}));
    EXPECT_EQ(studio->status(), QStringLiteral("Pasted 2 keyframes at 2000 ms."));

    QAction* undo = editAction(QStringLiteral("&Undo"));
    EXPECT_EQ(undo->text(), QStringLiteral("&Undo Paste Keyframes"));
    undo->trigger();
    EXPECT_EQ(jsonText(edited()), jsonText(base));
    EXPECT_FALSE(undo->isEnabled()) << "the paste was one step";
}

// Keyframes written by another studio (the text as it travels) near the end of the motion:
// moved back so the last lands on the end, or refused when they span more than the motion.
// An angle beyond a joint is held at its limit.
TEST_F(MainWindowPoseToolsTest, PastedKeyframesStayWithinTheMotion)
{
    const MotionSequence base = longMotion();
    const auto keyframeText = [](int offsetMs, double headYaw) {
        QString angles;
        for (int ch = 0; ch < kServoCount; ++ch) {
            const std::string name = JointCalibration::instance()->getCalibration(ch).name;
            angles += QStringLiteral("%1\"%2\": %3")
                          .arg(ch == 0 ? "" : ", ", QString::fromStdString(name))
                          .arg(ch == channel::kHeadYaw ? headYaw : 0.0);
        }
        return QStringLiteral("{\"offsetMs\": %1, \"easing\": \"linear\", \"anglesRad\": {%2}}")
            .arg(offsetMs)
            .arg(angles);
    };
    const auto clipboardText = [&](int spanMs, double headYaw) {
        return QStringLiteral("{\"kolvantoKeyframes\": 1, \"keyframes\": [%1, %2]}")
            .arg(keyframeText(0, 0.1), keyframeText(spanMs, headYaw));
    };
    const double headLimit = JointCalibration::instance()->getLimit(channel::kHeadYaw).upper;
    const struct
    {
        const char* name;
        int playheadMs;
        int spanMs;
        double headYaw;
        std::vector<int> expectedTimes; // of the pasted keyframes; none when refused
        const char* status;
    } cases[] = {
        {"fits", 1500, 500, 0.2, {1500, 2000}, "Pasted 2 keyframes at 1500 ms."},
        {"past the end",
         2800,
         500,
         0.2,
         {2500, 3000},
         "Pasted 2 keyframes at 2500 ms, moved back so the last one ends the motion, replacing "
         "1 keyframes at the same times."},
        {"beyond a joint",
         1500,
         500,
         9.0,
         {1500, 2000},
         "Pasted 2 keyframes at 1500 ms. Held at the joint limits: Head Yaw."},
        {"longer than the motion",
         0,
         3500,
         0.2,
         {},
         "The 2 copied keyframes span 3500 ms, more than the motion's 3000 ms: lengthen the "
         "motion to paste them."},
    };
    load(base, QStringLiteral("keyframes_paste.kmo.json"));
    QAction* undo = editAction(QStringLiteral("&Undo"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QGuiApplication::clipboard()->setText(clipboardText(c.spanMs, c.headYaw));
        studio->timeline()->scrubTo(c.playheadMs);
        press(Qt::CTRL | Qt::Key_V);
        EXPECT_EQ(studio->status(), QString::fromUtf8(c.status));
        std::vector<int> pastedTimes;
        for (const int index : studio->timeline()->selectedKeyframes())
            pastedTimes.push_back(edited().keyframes[std::size_t(index)].timeMs);
        if (c.expectedTimes.empty()) {
            EXPECT_EQ(jsonText(edited()), jsonText(base));
            continue;
        }
        ASSERT_EQ(pastedTimes, c.expectedTimes);
        EXPECT_EQ(edited().durationMs, base.durationMs);
        const MotionSequence::Keyframe& last =
            edited().keyframes[std::size_t(studio->timeline()->selectedKeyframes().back())];
        EXPECT_DOUBLE_EQ(last.angles[channel::kHeadYaw], std::min(c.headYaw, headLimit));
        undo->trigger();
        EXPECT_EQ(jsonText(edited()), jsonText(base)) << "one step";
    }
}

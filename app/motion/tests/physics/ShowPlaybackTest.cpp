// A show baked to a motion plays frame for frame as the show itself: the show evaluated
// from its clips (ShowTimeline) and the baked motion are streamed on the player's frame
// schedule, and every frame's PWM must match, as must the pose at every millisecond.

#include "ModelFiles.h"

#include "motion/ShowBaker.h"
#include "motion/ShowTimeline.h"
#include "physics/PlayerStream.h"
#include "robot/JointMirror.h"
#include "robot/RobotModel.h"
#include "robot/JointCalibration.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A hand-made motion in a folder beside the show, found through its relative path.
MotionSequence kneeBend()
{
    MotionSequence motion;
    JointAngleArray bent{};
    bent[2] = 0.8;
    bent[13] = 0.8;
    motion.addKeyframe(0, JointAngleArray{}, "linear");
    motion.addKeyframe(700, bent, "cubic_out");
    motion.addKeyframe(1500, JointAngleArray{}, "cubic_in");
    motion.durationMs = 1500;
    return motion;
}

// Every way clips meet: a gap crossed by a blend, a blend that cuts into the clip before,
// clips that touch, repeats, mirrored clips and clips listed out of order.
Show everyJoin()
{
    Show show;
    show.name = "Every join";
    show.clips = {
        {":/motions/wave.kmo.json", 0, 1, false, 0},
        {"moves/knee_bend.kmo.json", 3500, 3, false, 400},
        {":/motions/wave.kmo.json", 7600, 2, true, 900},
        {":/motions/bow.kmo.json", 13200, 1, false, 0},
        {"moves/knee_bend.kmo.json", 11000, 1, true, 150},
    };
    return show;
}

TEST(ShowPlaybackTest, ABakedShowPlaysFrameForFrameAsTheShow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("moves")));
    ASSERT_TRUE(kneeBend().saveToFile(
        dir.filePath(QStringLiteral("moves/knee_bend.kmo.json")).toStdString()));
    const JointCalibration& limits = *JointCalibration::instance();
    const auto model = RobotModel::loadShared(QStringLiteral(":/model/kolvanto.urdf"), limits);
    ASSERT_TRUE(model);
    const JointMirror mirror(*model);
    const Show show = everyJoin();
    const ShowMotions::Loader loader =
        ShowMotions::fileLoader(dir.filePath(QStringLiteral("every.kshow.json")));

    ShowBaker::Result baked = ShowBaker::bake(show, loader, mirror);
    ASSERT_TRUE(baked.ok) << baked.error;
    // Played as the file it becomes.
    const std::string bakedPath = dir.filePath(QStringLiteral("baked.kmo.json")).toStdString();
    ASSERT_TRUE(baked.motion.saveToFile(bakedPath));
    ASSERT_TRUE(baked.motion.loadFromFile(bakedPath));
    ShowMotions::Result prepared = ShowMotions::prepare(show, loader, mirror);
    ASSERT_TRUE(prepared.ok) << prepared.error;
    const ShowTimeline timeline(std::move(prepared.clips));
    ASSERT_EQ(timeline.durationMs(), baked.motion.durationMs);

    for (int rateHz : {20, 30, 50}) {
        const std::vector<PlayerStream::Frame> frames =
            PlayerStream::frames(baked.motion, limits, {rateHz, 1});
        const qint64 playedMs = PlayerStream::playedMs(baked.motion, {rateHz, 1});
        int compared = 0;
        for (const PlayerStream::Frame& frame : frames) {
            if (frame.timeMs >= playedMs)
                break;
            JointAngleArray angles{};
            ServoPwmArray pwm{};
            ASSERT_TRUE(timeline.evaluate(frame.timeMs, angles, pwm));
            ASSERT_EQ(frame.pwm, pwm) << rateHz << " Hz, frame at " << frame.timeMs << " ms";
            ++compared;
        }
        // At 20 Hz and above the throttle lets at least every third 20 ms tick through.
        EXPECT_GE(compared, playedMs / 60 - 1) << rateHz << " Hz";
    }
    for (qint64 t = -50; t <= timeline.durationMs() + 50; ++t) {
        JointAngleArray angles{};
        ServoPwmArray pwm{};
        ASSERT_TRUE(timeline.evaluate(t, angles, pwm));
        ASSERT_EQ(PlayerStream::limitedPwm(baked.motion, limits, std::max<qint64>(0, t)), pwm)
            << "at " << t << " ms";
    }
}

} // namespace

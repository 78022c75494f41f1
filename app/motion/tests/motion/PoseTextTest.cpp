// A pose as the clipboard carries it between studio windows.
#include "motion/PoseText.h"
#include "robot/RobotChannels.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace {

// Any angle comes back bit for bit, and the text names the joints and uses '.' (the suite
// runs this under a German locale too).
TEST(PoseText, EveryAngleComesBackExactly)
{
    // The fixed seed makes every run check the same 200 poses, with angles spanning more than a
    // full turn either way.
    std::mt19937 random(15);
    std::uniform_real_distribution<double> angle(-4.0, 4.0);
    for (int n = 0; n < 200; ++n) {
        JointAngleArray pose{};
        for (double& a : pose)
            a = angle(random);
        const QString text = PoseText::toText(pose);
        const std::optional<JointAngleArray> back = PoseText::fromText(text);
        ASSERT_TRUE(back) << text.toStdString();
        // Doubles are compared exactly here, so the text must carry enough digits for every angle
        // to round-trip.
        ASSERT_EQ(*back, pose);
    }
    JointAngleArray pose{};
    pose[channel::kHeadYaw] = 0.25;
    // Parsing the text as JSON checks its layout: angles sit under "anglesRad", keyed by joint
    // name.
    const QJsonObject written = QJsonDocument::fromJson(PoseText::toText(pose).toUtf8()).object();
    EXPECT_EQ(written.value("anglesRad").toObject().value("head_yaw_joint").toDouble(), 0.25);
    // 0.25 is exact in binary, so its shortest form must appear verbatim.
    EXPECT_TRUE(PoseText::toText(pose).contains(QStringLiteral("0.25")));
}

TEST(PoseText, TextThatIsNoPoseGivesNothing)
{
    JointAngleArray pose{};
    pose[channel::kLeftElbow] = 0.5;
    // Several cases below are this readable pose with one string replaced, so each differs from a
    // valid pose in a single way.
    const QString valid = PoseText::toText(pose);
    const struct
    {
        const char* name;
        QString text;
    } cases[] = {
        {"empty", QString()},
        {"plain words", QStringLiteral("raise the left arm")},
        {"a JSON array", QStringLiteral("[1, 2, 3]")},
        {"another version", QString(valid).replace(QStringLiteral("\"kolvantoPose\": 1"),
                                                   QStringLiteral("\"kolvantoPose\": 2"))},
        {"a joint missing", QString(valid).replace(QStringLiteral("left_elbow_joint"),
                                                   QStringLiteral("left_wrist_joint"))},
        {"an angle as text",
         QStringLiteral("{\"kolvantoPose\":1,\"anglesRad\":{\"left_elbow_joint\":\"0.5\"}}")},
    };
    // Every case must give an empty optional; the name labels any failure.
    for (const auto& c : cases)
        EXPECT_FALSE(PoseText::fromText(c.text)) << c.name;
    EXPECT_TRUE(PoseText::fromText(QStringLiteral("  \n") + valid)) << "surrounding space is fine";
}

} // namespace

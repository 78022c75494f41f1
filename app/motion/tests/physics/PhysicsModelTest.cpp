// The robot as the engine sees it: its mass summed from the URDF independently, and URDFs
// the engine or the preview cannot use.
#include "ModelFiles.h"
#include "PhysicsTestSupport.h"

#include "robot/JointCalibration.h"

#include <QFile>

#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace {

// A failed open only records a test failure and returns an empty array, so the parse assertion
// that follows fails instead.
QByteArray shippedUrdf()
{
    QFile file(QString::fromStdString(shippedModelPath("kolvanto.urdf")));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Maps each calibrated joint name to its servo channel. `RobotModel::fromUrdf` uses this to tie
// URDF joints to channels.
std::map<std::string, int> channelsByJoint()
{
    std::map<std::string, int> out;
    for (const auto& [ch, cal] : JointCalibration::instance()->getAllCalibrations())
        out[cal.name] = ch;
    return out;
}

TEST(PhysicsModelTest, TotalMassIsTheSumOfTheUrdfLinkMasses)
{
    pugi::xml_document doc;
    const QByteArray urdf = shippedUrdf();
    ASSERT_TRUE(doc.load_buffer(urdf.constData(), std::size_t(urdf.size())));
    double sum = 0.0;
    for (const pugi::xml_node link : doc.child("robot").children("link"))
        sum += QByteArray(link.child("inertial").child("mass").attribute("value").value())
                   .toDouble(); // C locale, whatever the desktop's

    // Rules out an empty or massless parse matching a model that also reports zero.
    ASSERT_GT(sum, 0.5);
    const auto model = shippedPhysics();
    ASSERT_TRUE(model);
    EXPECT_NEAR(model->totalMass(), sum, 1e-9);
}

TEST(PhysicsModelTest, UnusableRobotsAreRefusedWithAReason)
{
    QByteArray massless = shippedUrdf();
    // A moving link without mass or inertia has no dynamics; the engine refuses it.
    const QByteArray head = "<mass value=\"0.03\"/>\n      <inertia ixx=\"7.240e-06\" ixy=\"0\" "
                            "ixz=\"0\" iyy=\"6.850e-06\" iyz=\"0\" izz=\"7.610e-06\"/>";
    // Checks that the exact text is present, so the replacement below really changes the model
    // instead of silently leaving it intact.
    ASSERT_TRUE(massless.contains(head));
    // Both mass and inertia are replaced with a single zero mass.
    massless.replace(head, "<mass value=\"0\"/>");
    // A single massive link with a box collision but nothing the model treats as a foot.
    const QByteArray footless = "<robot><link name='a'><inertial><mass value='1'/></inertial>"
                                "<collision><geometry><box size='0.1 0.1 0.1'/></geometry>"
                                "</collision></link></robot>";
    struct Case
    {
        const char* what;
        QByteArray urdf;
        const char* reason;
    };
    const Case cases[] = {
        {"massless moving link", massless, "engine refuses"},
        {"no feet", footless, "no feet"},
    };
    for (const Case& c : cases) {
        std::string error;
        auto robot = RobotModel::fromUrdf(c.urdf, channelsByJoint(), &error);
        // `RobotModel` accepts both URDFs. The refusal and its reason must come from
        // `PhysicsModel::build`, whose empty braces mean default settings.
        ASSERT_TRUE(robot) << c.what << ": " << error;
        const auto model =
            PhysicsModel::build(std::make_shared<const RobotModel>(std::move(*robot)),
                                *JointCalibration::instance(), {}, &error);
        EXPECT_FALSE(model) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

} // namespace

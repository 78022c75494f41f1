/*
 * These tests check a 320×240 UrdfViewerWidget through its camera getters, its cameraChanged
 * signal and grabbed framebuffers. Drawing is judged by comparing pixels. projectRobotPoint
 * rebuilds the widget's projection from the five camera values so that a point in the robot frame
 * can be located on screen. Other checks compare renders taken with one feature switched off and
 * then on. frameSwapped counts check that repeated, unchanged inputs never repaint. The last test
 * compares renders with stored reference images, or rewrites those images when asked.
 */
#include "views/UrdfViewerWidget.h"

#include "ModelFiles.h"
#include "PollUntil.h"
#include "robot/RobotChannels.h"
#include "robot/JointCalibration.h"

#include <QApplication>
#include <QImage>
#include <QMatrix4x4>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

namespace {

// SetUp fixes the widget to this size, and projectRobotPoint assumes the same aspect ratio of
// 320/240.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// The field order matches the argument order of cameraChanged, which lastEmitted reads as
// arguments 0–4.
struct CameraValues
{
    float yaw, pitch, distance, panX, panY;
};

CameraValues cameraOf(const UrdfViewerWidget& v)
{
    return {v.cameraYaw(), v.cameraPitch(), v.cameraDistance(), v.cameraPanX(), v.cameraPanY()};
}

CameraValues lastEmitted(const QSignalSpy& spy)
{
    const QList<QVariant> args = spy.last();
    return {args[0].toFloat(), args[1].toFloat(), args[2].toFloat(), args[3].toFloat(),
            args[4].toFloat()};
}

void expectCamera(const CameraValues& actual, const CameraValues& expected)
{
    EXPECT_NEAR(actual.yaw, expected.yaw, 1e-4);
    EXPECT_NEAR(actual.pitch, expected.pitch, 1e-4);
    EXPECT_NEAR(actual.distance, expected.distance, 1e-5);
    EXPECT_NEAR(actual.panX, expected.panX, 1e-6);
    EXPECT_NEAR(actual.panY, expected.panY, 1e-6);
}

// Where a point of the robot frame lands on screen, from the camera description alone.
QPoint projectRobotPoint(const CameraValues& cam, QVector3D robot)
{
    QMatrix4x4 projection;
    projection.perspective(45.0f, float(kWidth) / kHeight, 0.01f, 10.0f);
    QMatrix4x4 view;
    view.translate(cam.panX, cam.panY, -cam.distance);
    view.rotate(cam.pitch, 1, 0, 0);
    view.rotate(cam.yaw, 0, 1, 0);
    // Robot axes are reordered into view axes: robot y becomes view x, robot z (up) becomes view
    // y, and robot x becomes view z.
    const QVector3D viewAxes(robot.y(), robot.z(), robot.x());
    const QVector3D ndc = projection.map(view.map(viewAxes));
    // Normalised device coordinates in [−1, 1] are mapped to pixels, with y flipped because image
    // rows run downwards. For example, ndc (0, 0) lands at (160, 120).
    return QPoint(int((ndc.x() + 1) / 2 * kWidth), int((1 - ndc.y()) / 2 * kHeight));
}

bool isArmourRed(QRgb c)
{
    // Red must exceed 80 and be more than twice both green and blue. For example, (200, 60, 50)
    // passes and (200, 110, 50) does not.
    return qRed(c) > 80 && qRed(c) > 2 * qGreen(c) && qRed(c) > 2 * qBlue(c);
}

bool isCyanTint(QRgb c)
{
    // Green must exceed red by more than 15, and blue must exceed red by more than 20.
    return qGreen(c) > qRed(c) + 15 && qBlue(c) > qRed(c) + 20;
}

bool nearColour(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

double differingFraction(const QImage& a, const QImage& b, int tolerance)
{
    // Images of different sizes count as entirely different.
    if (a.size() != b.size())
        return 1.0;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += nearColour(a.pixel(x, y), b.pixel(x, y), tolerance) ? 0 : 1;
    return double(differing) / (double(a.width()) * a.height());
}

// Pixels that were background without the ghost and show a cyan tint with it.
int newCyanPixels(const QImage& without, const QImage& with, QRgb background)
{
    int count = 0;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (nearColour(without.pixel(x, y), background, 3) && isCyanTint(with.pixel(x, y)))
                ++count;
    return count;
}

QRgb clearColour()
{
    // The components round to (10, 15, 29), the colour the tests expect to see where nothing is
    // drawn.
    return qRgb(qRound(0.039 * 255), qRound(0.059 * 255), qRound(0.114 * 255));
}

JointAngleArray armsForwardPose()
{
    JointAngleArray a{};
    a[5] = -1.4;  // left shoulder pitch
    a[10] = -1.4; // right shoulder pitch
    a[3] = -0.8;  // left hip pitch
    a[2] = 1.2;   // left knee
    return a;
}

// This subclass makes the protected resizeGL public so a test can call it directly with a zero
// height.
class ViewerProbe : public UrdfViewerWidget
{
public:
    using UrdfViewerWidget::resizeGL;
};

class ViewerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        viewer.setFixedSize(kWidth, kHeight);
        viewer.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    }

    // grabFramebuffer renders a frame. Converting it to RGB32 keeps pixel() comparisons consistent
    // across the renders and the reference files.
    QImage render() { return viewer.grabFramebuffer().convertToFormat(QImage::Format_RGB32); }

    // meanColumn stays −1 when switching the marker on changed no pixel.
    struct MarkerPixels
    {
        double meanColumn = -1;
        double meanRed = 0;
        double meanGreen = 0;
    };

    // The pixels that change when the centre-of-mass marker is switched on.
    MarkerPixels comMarkerPixels()
    {
        viewer.setShowCoM(false);
        const QImage without = render();
        viewer.setShowCoM(true);
        const QImage with = render();
        MarkerPixels marker;
        double sum = 0;
        int count = 0;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x)
                if (!nearColour(without.pixel(x, y), with.pixel(x, y), 8)) {
                    sum += x;
                    marker.meanRed += qRed(with.pixel(x, y));
                    marker.meanGreen += qGreen(with.pixel(x, y));
                    ++count;
                }
        if (count == 0)
            return marker;
        marker.meanColumn = sum / count;
        marker.meanRed /= count;
        marker.meanGreen /= count;
        return marker;
    }

    double comMarkerColumn() { return comMarkerPixels().meanColumn; }

    // This clears the three flags passed to setViewerConfig and hides both indicators. The later
    // pixel comparisons then see only the robot and the ghost against the background.
    void isolateRobot()
    {
        viewer.setViewerConfig(false, false, false, QStringLiteral("boxes"), 45.0);
        viewer.setShowCoM(false);
        viewer.setShowSupportPolygon(false);
    }

    ViewerProbe viewer;
};

TEST_F(ViewerTest, ConstructorDefaults)
{
    // These are the defaults: yaw 20°, pitch 15°, distance 0.45 and pan (0, 0.02), which
    // resetCamera and the "persp" preset also return to.
    expectCamera(cameraOf(viewer), {20.0f, 15.0f, 0.45f, 0.0f, 0.02f});
    EXPECT_EQ(viewer.minimumSizeHint(), QSize(200, 150));
    EXPECT_EQ(viewer.sizeHint(), QSize(480, 360));
    EXPECT_TRUE(viewer.showGhost());
    EXPECT_FALSE(viewer.hasTelemetry());
    EXPECT_EQ(viewer.jointPwm()[0], 135);
    EXPECT_EQ(viewer.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(viewer.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
}

TEST_F(ViewerTest, PresetsSetCameraAndEmit)
{
    const struct
    {
        const char* name;
        CameraValues expected;
    } cases[] = {
        {"front", {0, 0, 0.45f, 0, 0.02f}},   {"side", {-90, 0, 0.45f, 0, 0.02f}},
        {"top", {0, 89.9f, 0.45f, 0, 0.02f}}, {"back", {180, 0, 0.45f, 0, 0.02f}},
        {"persp", {20, 15, 0.45f, 0, 0.02f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting each case from a non-default camera forces the preset to overwrite all five
        // values. Each preset must then emit exactly once.
        viewer.syncCamera(33, -12, 1.7f, 0.3f, -0.2f);
        QSignalSpy spy(&viewer, &UrdfViewerWidget::cameraChanged);
        viewer.setViewPreset(QString::fromLatin1(c.name));
        expectCamera(cameraOf(viewer), c.expected);
        ASSERT_EQ(spy.count(), 1);
        expectCamera(lastEmitted(spy), c.expected);
    }
}

TEST_F(ViewerTest, UnknownPresetKeepsOrbitButResetsPan)
{
    const struct
    {
        const char* name;
    } cases[] = {{"Front"}, {"iso"}, {""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        viewer.syncCamera(33, -12, 1.7f, 0.3f, -0.2f);
        QSignalSpy spy(&viewer, &UrdfViewerWidget::cameraChanged);
        viewer.setViewPreset(QString::fromLatin1(c.name));
        // The names are matched case-sensitively, so "Front" counts as unknown. An unknown name
        // keeps yaw, pitch and distance, resets the pan to (0, 0.02), and still emits once.
        expectCamera(cameraOf(viewer), {33, -12, 1.7f, 0, 0.02f});
        EXPECT_EQ(spy.count(), 1);
    }
}

TEST_F(ViewerTest, SyncCameraNeverEmitsButResetDoes)
{
    QSignalSpy spy(&viewer, &UrdfViewerWidget::cameraChanged);
    viewer.syncCamera(10, 20, 0.8f, 0.01f, 0.03f);
    expectCamera(cameraOf(viewer), {10, 20, 0.8f, 0.01f, 0.03f});
    EXPECT_EQ(spy.count(), 0);
    viewer.resetCamera();
    expectCamera(cameraOf(viewer), {20, 15, 0.45f, 0, 0.02f});
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(ViewerTest, FollowerViewerTracksLeaderWithoutEcho)
{
    // Because syncCamera never emits, the follower copies the leader without sending a change
    // back. That breaks any leader–follower loop.
    UrdfViewerWidget follower;
    QObject::connect(&viewer, &UrdfViewerWidget::cameraChanged, &follower,
                     &UrdfViewerWidget::syncCamera);
    QSignalSpy followerSpy(&follower, &UrdfViewerWidget::cameraChanged);
    viewer.setViewPreset(QStringLiteral("side"));
    expectCamera(cameraOf(follower), cameraOf(viewer));
    EXPECT_EQ(followerSpy.count(), 0);
}

TEST_F(ViewerTest, MouseDragOrbitsAndPans)
{
    // Here is a worked orbit example: dragging from (100,100) to (120,90) gives dx = 20 and dy =
    // −10, so yaw 20 → 30 and pitch 15 → 10. Pitch is clamped to ±89, so 80 + 220/2 = 190 stops at
    // 89, and the top preset's 89.9 + 1 = 90.9 is pulled back to 89. Panning scales with distance.
    // At distance 1.0, dx = 50 gives panX 0.05 and dy = −20 raises panY by 0.02.
    const struct
    {
        const char* what;
        Qt::MouseButton button;
        QPoint from, to;
        CameraValues start;
        CameraValues expected;
    } cases[] = {
        // yaw += dx/2, pitch += dy/2
        {"orbit",
         Qt::LeftButton,
         {100, 100},
         {120, 90},
         {20, 15, 0.45f, 0, 0.02f},
         {20 + 10, 15 - 5, 0.45f, 0, 0.02f}},
        {"orbit stops at the top",
         Qt::LeftButton,
         {100, 10},
         {100, 230},
         {0, 80, 0.45f, 0, 0.02f},
         {0, 89, 0.45f, 0, 0.02f}},
        {"orbit stops at the bottom",
         Qt::LeftButton,
         {100, 230},
         {100, 10},
         {0, -80, 0.45f, 0, 0.02f},
         {0, -89, 0.45f, 0, 0.02f}},
        {"top preset pulled back inside",
         Qt::LeftButton,
         {100, 100},
         {100, 102},
         {0, 89.9f, 0.45f, 0, 0.02f},
         {0, 89, 0.45f, 0, 0.02f}},
        // panX += 0.001 * d * dx, panY -= 0.001 * d * dy
        {"pan right button",
         Qt::RightButton,
         {100, 100},
         {150, 80},
         {20, 15, 1.0f, 0, 0.02f},
         {20, 15, 1.0f, 0.05f, 0.02f + 0.02f}},
        {"pan middle button",
         Qt::MiddleButton,
         {100, 100},
         {90, 130},
         {20, 15, 0.5f, 0.01f, 0},
         {20, 15, 0.5f, 0.01f - 0.005f, -0.015f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        viewer.syncCamera(c.start.yaw, c.start.pitch, c.start.distance, c.start.panX, c.start.panY);
        const QImage before = render();
        QSignalSpy spy(&viewer, &UrdfViewerWidget::cameraChanged);
        QTest::mousePress(&viewer, c.button, Qt::NoModifier, c.from);
        QTest::mouseMove(&viewer, c.to);
        QTest::mouseRelease(&viewer, c.button, Qt::NoModifier, c.to);
        expectCamera(cameraOf(viewer), c.expected);
        // A drag may emit on both the move and the release, so only the last emission is checked
        // against the final camera.
        ASSERT_GE(spy.count(), 1);
        expectCamera(lastEmitted(spy), c.expected);
        // At least 0.1% of pixels must change by more than 8 per channel, so each move is shown
        // and not only stored.
        EXPECT_GT(differingFraction(before, render(), 8), 0.001);
    }
}

TEST_F(ViewerTest, MoveWithoutButtonChangesNothing)
{
    QSignalSpy spy(&viewer, &UrdfViewerWidget::cameraChanged);
    const CameraValues before = cameraOf(viewer);
    QTest::mouseMove(&viewer, QPoint(50, 50));
    QTest::mouseMove(&viewer, QPoint(150, 120));
    expectCamera(cameraOf(viewer), before);
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(ViewerTest, WheelZoomsWithinLimits)
{
    // Each 120-unit notch changes the distance by 0.05. Distance is clamped to 0.1 … 3.0, so 0.3
    // with ten notches in stops at 0.1.
    const struct
    {
        const char* what;
        float start;
        int notches; // positive: away from the user, zooms in
        float expected;
    } cases[] = {
        {"one notch in", 0.45f, 1, 0.40f},
        {"two notches out", 0.45f, -2, 0.55f},
        {"in stops at 0.1", 0.3f, 10, 0.1f},
        {"out stops at 3.0", 2.9f, -10, 3.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        viewer.syncCamera(20, 15, c.start, 0, 0.02f);
        const QImage before = render();
        QSignalSpy spy(&viewer, &UrdfViewerWidget::cameraChanged);
        const int step = c.notches > 0 ? 1 : -1;
        // The loop steps by the sign of notches, so it also counts down for negative values. It
        // never runs for zero.
        for (int i = 0; i != c.notches; i += step) {
            const QPointF pos(kWidth / 2.0, kHeight / 2.0);
            QWheelEvent wheel(pos, viewer.mapToGlobal(pos), QPoint(), QPoint(0, 120 * step),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&viewer, &wheel);
        }
        EXPECT_NEAR(viewer.cameraDistance(), c.expected, 1e-4);
        // There is one emission per notch even once the clamp is reached: ten notches into the 0.1
        // limit still emit ten times.
        EXPECT_EQ(spy.count(), std::abs(c.notches));
        EXPECT_GT(differingFraction(before, render(), 8), 0.001);
    }
}

TEST_F(ViewerTest, ZeroHeightProjectionUsesSquareAspect)
{
    // The context must be current for glGetFloatv to read this widget's fixed-function projection
    // matrix.
    viewer.makeCurrent();
    GLfloat m[16];
    viewer.resizeGL(200, 0);
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    // m[0] is the focal term divided by aspect and m[5] is the focal term. With height 0 the
    // aspect is taken as 1, so they are equal. At 200×100 the aspect is 2, so m[5] is twice m[0].
    EXPECT_FLOAT_EQ(m[0], m[5]);
    viewer.resizeGL(200, 100);
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    EXPECT_FLOAT_EQ(m[0] * 2, m[5]);
    // The real size is restored so later renders use the 320/240 aspect that projectRobotPoint
    // assumes.
    viewer.resizeGL(kWidth, kHeight);
    viewer.doneCurrent();
}

TEST_F(ViewerTest, BackgroundAndArmourWhereTheTorsoIs)
{
    const struct
    {
        const char* preset;
        QVector3D torsoPoint; // on the torso surface facing the camera, clear of the chest plate
    } cases[] = {
        {"front", {0.027f, 0, -0.03f}},
        {"side", {0.02f, 0, -0.03f}},
        {"back", {-0.027f, 0, -0.01f}},
    };
    // The ghost would tint the robot: before any report it stands in the same pose.
    viewer.setShowGhost(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        viewer.setViewPreset(QString::fromLatin1(c.preset));
        const QImage image = render();
        ASSERT_EQ(image.size(), QSize(kWidth, kHeight));
        // The top corners must show the background colour within 2 per channel.
        EXPECT_TRUE(nearColour(image.pixel(2, 2), clearColour(), 2));
        EXPECT_TRUE(nearColour(image.pixel(kWidth - 3, 2), clearColour(), 2));
        const QPoint p = projectRobotPoint(cameraOf(viewer), c.torsoPoint);
        ASSERT_TRUE(image.rect().contains(p));
        EXPECT_TRUE(isArmourRed(image.pixel(p)))
            << "pixel " << p.x() << "," << p.y() << " = " << std::hex << image.pixel(p);
    }
}

TEST_F(ViewerTest, FrontAndSideViewsDiffer)
{
    viewer.setViewPreset(QStringLiteral("front"));
    const QImage front = render();
    viewer.setViewPreset(QStringLiteral("side"));
    const QImage side = render();
    // At least 1% of pixels must differ by more than 16 per channel between the front and side
    // views.
    EXPECT_GT(differingFraction(front, side, 16), 0.01);
}

TEST_F(ViewerTest, GhostFollowsSwitchStandbyAndTelemetry)
{
    isolateRobot();
    viewer.setViewPreset(QStringLiteral("front"));
    viewer.setShowGhost(false);
    // This render, with the ghost off, is the baseline that every later newCyanPixels call
    // compares against.
    const QImage plain = render();

    // Before any report the ghost shows the standby pose.
    viewer.setStandbyAngles(armsForwardPose());
    viewer.setShowGhost(true);
    EXPECT_GT(newCyanPixels(plain, render(), clearColour()), 100);

    viewer.setShowGhost(false);
    EXPECT_EQ(newCyanPixels(plain, render(), clearColour()), 0);

    // A report equal to the plan hides the standby pose behind the robot for good.
    viewer.setShowGhost(true);
    const ServoValidArray allValid = [] {
        ServoValidArray v;
        v.fill(true);
        return v;
    }();
    viewer.setTelemetryJointAngles(JointAngleArray{}, allValid);
    EXPECT_TRUE(viewer.hasTelemetry());
    EXPECT_EQ(newCyanPixels(plain, render(), clearColour()), 0);

    viewer.setTelemetryJointAngles(armsForwardPose(), allValid);
    EXPECT_GT(newCyanPixels(plain, render(), clearColour()), 100);

    // Once telemetry has arrived, changing the standby pose no longer matters. The ghost still
    // shows the telemetry pose, which differs from the plan.
    viewer.setStandbyAngles(JointAngleArray{});
    EXPECT_GT(newCyanPixels(plain, render(), clearColour()), 100);
}

TEST_F(ViewerTest, CentreOfMassMarkerFollowsHipRollDifference)
{
    isolateRobot();
    viewer.setShowGhost(false);
    viewer.setViewPreset(QStringLiteral("front"));
    const struct
    {
        double leftHipRoll, rightHipRoll; // channels 4 and 11
        // For example, rolls of 0.8 and −0.8 differ by 1.6 rad, and 1.6 × 0.025 = 0.04 m. Equal
        // rolls give 0, whatever their size.
        float expectedY;                  // 0.025 m per radian of difference
    } cases[] = {
        {0.0, 0.0, 0.0f},
        {0.15, 0.15, 0.0f},
        {0.8, -0.8, 0.04f},
        {-0.8, 0.8, -0.04f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leftHipRoll);
        JointAngleArray pose{};
        pose[4] = c.leftHipRoll;
        pose[11] = c.rightHipRoll;
        viewer.setJointAngles(pose);
        const double column = comMarkerColumn();
        // Only the marker's mean column is compared, within 3 pixels. It is compared with a point
        // at the expected sideways offset and a fixed height of −0.178.
        const QPoint expected = projectRobotPoint(cameraOf(viewer), {0, c.expectedY, -0.178f});
        EXPECT_NEAR(column, expected.x(), 3.0);
    }
}

TEST_F(ViewerTest, BalanceModelPlacesAndColoursTheMarkerByTheComputedCentreOfMass)
{
    // The shipped description is loaded and wrapped in a StaticBalance. The viewer then computes
    // stability and the ground projection itself.
    const auto model = RobotModel::loadShared(
        QString::fromStdString(shippedModelPath("kolvanto.urdf")), *JointCalibration::instance());
    ASSERT_TRUE(model);
    const auto balance = std::make_shared<const StaticBalance>(model);
    viewer.setBalanceModel(balance);
    isolateRobot();
    viewer.setShowGhost(false);
    viewer.setViewPreset(QStringLiteral("front"));

    // Right sole lifted level off the ground; then the body leant over the left foot.
    JointAngleArray pose{};
    pose[channel::kRightHipPitch] = -0.6;
    pose[channel::kRightKneePitch] = 1.2;
    pose[channel::kRightAnklePitch] = -0.6;
    JointAngleArray shifted = pose;
    shifted[channel::kLeftHipRoll] = -0.2;
    shifted[channel::kLeftAnkleRoll] = 0.2;
    const struct
    {
        const JointAngleArray& angles;
        BalanceStability expected;
    } cases[] = {{pose, BalanceStability::Outside}, {shifted, BalanceStability::Stable}};
    for (const auto& c : cases) {
        viewer.setJointAngles(c.angles);
        ASSERT_EQ(viewer.balance().stability, c.expected);
        const Vec3 ground = viewer.balance().groundProjection;
        const MarkerPixels marker = comMarkerPixels();
        const QPoint expected = projectRobotPoint(
            cameraOf(viewer), {float(ground.x), float(ground.y), float(ground.z)});
        EXPECT_NEAR(marker.meanColumn, expected.x(), 3.0);
        // The marker is drawn mostly red when the centre of mass lies outside the support and
        // mostly green when the stance is stable.
        if (c.expected == BalanceStability::Outside)
            EXPECT_GT(marker.meanRed, marker.meanGreen);
        else
            EXPECT_GT(marker.meanGreen, marker.meanRed);
    }
    // Standing on one foot, the support polygon lies beside the marker, under the left sole.
    viewer.setShowCoM(false);
    viewer.setShowSupportPolygon(false);
    const QImage without = render();
    viewer.setShowSupportPolygon(true);
    // With the marker hidden, switching the support polygon on must still change at least 0.02% of
    // pixels.
    EXPECT_GT(differingFraction(without, render(), 8), 0.0002);
}

TEST_F(ViewerTest, GridAndIndicatorsFollowTheirSwitches)
{
    viewer.setViewPreset(QStringLiteral("persp"));
    const QImage full = render();
    // The same settings as the default render, except the first flag, which removes the grid and
    // must change more than 0.2% of pixels.
    viewer.setViewerConfig(false, true, false, QStringLiteral("boxes"), 45.0);
    const QImage noGrid = render();
    EXPECT_GT(differingFraction(full, noGrid, 8), 0.002);
    viewer.setShowCoM(false);
    viewer.setShowSupportPolygon(false);
    EXPECT_GT(differingFraction(noGrid, render(), 8), 0.0002);
}

TEST_F(ViewerTest, StoredValuesDoNotChangeTheDrawing)
{
    viewer.setViewPreset(QStringLiteral("front"));
    const QImage before = render();
    // Pulse widths, treadmill mode and validity flags are only stored. The render must stay within
    // 4 per channel on all but 0.05% of pixels.
    ServoPwmArray pwm;
    pwm.fill(40);
    ServoValidArray valid{};
    valid[3] = true;
    viewer.setJointPwm(pwm);
    viewer.setTreadmillMode(false);
    viewer.setTelemetryJointPwm(pwm, valid);
    EXPECT_EQ(viewer.jointPwm(), pwm);
    EXPECT_EQ(viewer.telemetryJointPwm(), pwm);
    EXPECT_EQ(viewer.telemetryValid(), valid);
    EXPECT_FALSE(viewer.treadmillMode());
    // The first report switches the ghost to the telemetry pose (all zero, as the plan).
    EXPECT_TRUE(viewer.hasTelemetry());
    EXPECT_LT(differingFraction(before, render(), 4), 0.0005);
}

std::shared_ptr<const StaticBalance> balanceFromUrdf(const QByteArray& urdf)
{
    // A joint-name-to-channel map is built from the calibrations, so the description's joints are
    // bound to servo channels.
    std::map<std::string, int> channelByJoint;
    for (const auto& [channel, calibration] : JointCalibration::instance()->getAllCalibrations())
        channelByJoint[calibration.name] = channel;
    std::optional<RobotModel> model = RobotModel::fromUrdf(urdf, channelByJoint);
    if (!model)
        return nullptr;
    return std::make_shared<const StaticBalance>(
        std::make_shared<const RobotModel>(std::move(*model)));
}

QByteArray shippedUrdf()
{
    return readTestFile(shippedModelPath("kolvanto.urdf"));
}

// The shipped description with one joint's origin moved.
QByteArray urdfWithJointOrigin(const char* joint, const char* from, const char* to)
{
    QByteArray urdf = shippedUrdf();
    const qsizetype at = urdf.indexOf(QByteArray("<joint name=\"") + joint);
    const qsizetype origin = urdf.indexOf(from, at);
    // If either the joint or its origin text is missing, an empty array is returned.
    // balanceFromUrdf then yields null and the test's ASSERT fails.
    if (at < 0 || origin < 0)
        return {};
    // Only the first occurrence of from after the joint's opening tag is replaced.
    return urdf.replace(origin, qsizetype(std::strlen(from)), to);
}

// Points on a link's box face towards +x (the front camera), inset from its corners.
std::vector<QVector3D> frontFacePoints(const RobotModel& model, const JointAngleArray& angles,
                                       const char* linkName)
{
    const std::vector<RigidTransform> poses = model.linkPoses(angles);
    std::vector<QVector3D> points;
    for (std::size_t i = 0; i < model.links().size(); ++i) {
        const RobotModel::Link& link = model.links()[i];
        // Links without a collision box are skipped. For a matching link, a 3×3 grid at ±30% of
        // the face size gives 9 points on the +x face.
        if (link.name != linkName || !link.collisionBox)
            continue;
        const RobotModel::Box& box = *link.collisionBox;
        for (const double sy : {-0.3, 0.0, 0.3})
            for (const double sz : {-0.3, 0.0, 0.3}) {
                const Vec3 local =
                    box.centre + Vec3{box.size.x / 2, sy * box.size.y, sz * box.size.z};
                const Vec3 p = poses[i].apply(local);
                points.emplace_back(float(p.x), float(p.y), float(p.z));
            }
    }
    return points;
}

TEST_F(ViewerTest, DrawsTheLinksOfTheDescriptionWhereItsKinematicsPutThem)
{
    // A shin longer than the shipped one: the foot must follow the description.
    const QByteArray longShin =
        urdfWithJointOrigin("left_ankle_pitch_joint", "xyz=\"0 0 -0.048\"", "xyz=\"0 0 -0.072\"");
    const struct
    {
        const char* what;
        QByteArray urdf;
    } cases[] = {
        {"visual boxes", longShin},
        {"collision boxes only",
         QString::fromUtf8(longShin)
             .remove(QRegularExpression(QStringLiteral("<visual>.*?</visual>"),
                                        QRegularExpression::DotMatchesEverythingOption))
             .toUtf8()},
    };
    const auto shipped = balanceFromUrdf(shippedUrdf());
    ASSERT_TRUE(shipped);
    isolateRobot();
    viewer.setShowGhost(false);
    viewer.syncCamera(0.0f, 0.0f, 0.6f, 0.0f, 0.02f); // the front, far enough for the feet
    JointAngleArray pose{};
    pose[channel::kLeftHipRoll] = 0.25; // the left leg out to the side, clear of the right
    viewer.setJointAngles(pose);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the first case keeps its visual elements. The non-greedy pattern strips each visual
        // block in the second case, leaving collision boxes to be drawn.
        ASSERT_EQ(c.urdf.contains("<visual>"), c.what == cases[0].what);
        const auto balance = balanceFromUrdf(c.urdf);
        ASSERT_TRUE(balance);
        viewer.setBalanceModel(balance);
        const QImage image = render();
        for (const char* link : {"left_knee_pitch_link", "left_ankle_pitch_link",
                                 "left_ankle_roll_link", "right_ankle_roll_link", "head_link"}) {
            SCOPED_TRACE(link);
            const std::vector<QVector3D> points = frontFacePoints(balance->model(), pose, link);
            ASSERT_EQ(points.size(), 9u);
            for (const QVector3D& point : points) {
                const QPoint p = projectRobotPoint(cameraOf(viewer), point);
                ASSERT_TRUE(image.rect().contains(p));
                EXPECT_FALSE(nearColour(image.pixel(p), clearColour(), 6))
                    << "pixel " << p.x() << "," << p.y() << " is background";
            }
        }
        // Where the shipped shin would have put the ankle, the longer shin leaves a gap.
        const QPoint shippedAnkle = projectRobotPoint(
            cameraOf(viewer), frontFacePoints(shipped->model(), pose, "left_ankle_pitch_link")[4]);
        EXPECT_TRUE(nearColour(image.pixel(shippedAnkle), clearColour(), 6));
    }
}

// Frames the view swaps while unchanged values are set again, each given time to paint.
int framesWhileRepeating(UrdfViewerWidget& viewer, const std::function<void()>& report)
{
    // Waiting first lets any repaint already pending land before the spy starts counting.
    kolvanto::test::pollFor(std::chrono::milliseconds(100));
    QSignalSpy swapped(&viewer, &QOpenGLWidget::frameSwapped);
    for (int i = 0; i < 5; ++i) {
        report();
        kolvanto::test::pollFor(std::chrono::milliseconds(30));
    }
    return int(swapped.count());
}

bool swapsAFrameAfter(UrdfViewerWidget& viewer, const std::function<void()>& change)
{
    QSignalSpy swapped(&viewer, &QOpenGLWidget::frameSwapped);
    change();
    // This returns true as soon as one frame has been swapped after the change.
    return kolvanto::test::pollUntil([&] { return swapped.count() > 0; });
}

TEST_F(ViewerTest, RepaintsOnlyWhenWhatIsDrawnChanges)
{
    viewer.setBalanceModel(balanceFromUrdf(shippedUrdf()));
    ServoValidArray allValid;
    allValid.fill(true);
    ServoPwmArray pwm;
    pwm.fill(150);
    const JointAngleArray bent = armsForwardPose();
    RigidTransform placed;
    placed.t = {0.01, 0, 0.15};
    viewer.setTelemetryJointAngles(bent, allValid);
    viewer.setTelemetryJointPwm(pwm, allValid);
    viewer.setJointAngles(bent);
    viewer.setBodyPlacement(placed);
    JointAngleArray moved = bent;
    moved[channel::kHeadYaw] = 0.3;
    RigidTransform lifted = placed;
    lifted.t.z += 0.01;
    const struct
    {
        const char* what;
        std::function<void()> same;
        std::function<void()> changed;
    } cases[] = {
        {"telemetry pose", [&] { viewer.setTelemetryJointAngles(bent, allValid); },
         [&] { viewer.setTelemetryJointAngles(moved, allValid); }},
        {"telemetry pulse widths", [&] { viewer.setTelemetryJointPwm(pwm, allValid); }, {}},
        {"planned pose", [&] { viewer.setJointAngles(bent); },
         [&] { viewer.setJointAngles(moved); }},
        {"standby behind telemetry", [&] { viewer.setStandbyAngles(bent); }, {}},
        {"body placement", [&] { viewer.setBodyPlacement(placed); },
         [&] { viewer.setBodyPlacement(lifted); }},
        {"ghost switch", [&] { viewer.setShowGhost(true); }, [&] { viewer.setShowGhost(false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases run in order, and each changed value persists into the next. For example, the
        // later cases see the head-yaw telemetry pose, and the ghost ends switched off.
        EXPECT_EQ(framesWhileRepeating(viewer, c.same), 0);
        if (c.changed) {
            EXPECT_TRUE(swapsAFrameAfter(viewer, c.changed));
        }
    }
}

// Reference screenshots: rewritten with KOLVANTO_UPDATE_REFERENCES=1. They were taken of
// the built-in figure; the shipped description must look the same.
TEST_F(ViewerTest, MatchesReferenceScreenshots)
{
    viewer.setBalanceModel(balanceFromUrdf(shippedUrdf()));
    const struct
    {
        const char* file;
        const char* preset;
        bool ghost;
    } cases[] = {
        {"viewer_front.png", "front", false},
        {"viewer_side.png", "side", false},
        {"viewer_top.png", "top", false},
        {"viewer_ghost.png", "persp", true},
    };
    // With the variable set to 1, each render is saved over its reference and no comparison is
    // made.
    const bool update = qEnvironmentVariableIntValue("KOLVANTO_UPDATE_REFERENCES") == 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        viewer.setViewPreset(QString::fromLatin1(c.preset));
        viewer.setShowGhost(c.ghost);
        if (c.ghost) {
            ServoValidArray valid;
            valid.fill(true);
            viewer.setTelemetryJointAngles(armsForwardPose(), valid);
        }
        const QImage image = render();
        const QString path = QStringLiteral(VIEWS_REFERENCE_DIR "/") + QLatin1String(c.file);
        if (update) {
            ASSERT_TRUE(image.save(path));
            continue;
        }
        const QImage reference(path);
        ASSERT_FALSE(reference.isNull()) << "missing " << path.toStdString();
        // The render must match the reference within 24 per channel on all but 1% of pixels.
        EXPECT_LT(differingFraction(image, reference.convertToFormat(QImage::Format_RGB32), 24),
                  0.01);
    }
}

} // namespace

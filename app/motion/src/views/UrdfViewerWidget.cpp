/*
 * Draws the robot in fixed-function OpenGL inside a QOpenGLWidget: the posed figure, an optional
 * translucent ghost, a grid, axes and balance markers, under a camera that the mouse orbits, pans
 * and zooms. Poses arrive through setters that skip unchanged values and call update(), and
 * paintGL draws only from the stored state. With a balance model set, each pose becomes a
 * PoseDrawing: link boxes placed by the model, plus its balance report. Without a model, a
 * built-in box figure is posed by walking joint chains under pushed matrices. The planned drawing
 * is rebuilt on every joint-angle change, while the ghost's is rebuilt lazily at paint time.
 */
#include "views/UrdfViewerWidget.h"

#include "robot/Angles.h"
#include "robot/RobotChannels.h"
#include "views/StudioTheme.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <iterator>

// Ghost tinting keys off COLOR_CHEST_GOLD. Built-in boxes are matched by pointer in ghostColour
// and described boxes by value in shownColour, so gold turns to ghost gold and every other colour
// turns to ghost cyan.
const float UrdfViewerWidget::COLOR_ARMOR_RED[3] = {0.84f, 0.23f, 0.18f};
const float UrdfViewerWidget::COLOR_CHEST_GOLD[3] = {0.86f, 0.68f, 0.48f};
const float UrdfViewerWidget::COLOR_SERVO_BLACK[3] = {0.16f, 0.17f, 0.20f};
const float UrdfViewerWidget::COLOR_REACTOR_CYAN[3] = {0.18f, 0.82f, 1.0f};
const float UrdfViewerWidget::COLOR_LENS_DARK[3] = {0.08f, 0.09f, 0.11f};
const float UrdfViewerWidget::COLOR_GHOST_CYAN[3] = {0.2f, 0.85f, 1.0f};
const float UrdfViewerWidget::COLOR_GHOST_GOLD[3] = {0.9f, 0.8f, 0.4f};

namespace {

// None leaves the link unrotated; the torso uses it, since it has no channel.
enum class Axis
{
    None,
    X,
    Y,
    Z
};

struct ViewerBox
{
    // Full edge lengths, centred on the point given by offset.
    float size[3];
    float offset[3];
    // Points at one of the static colour arrays; ghostColour compares this pointer, not the
    // values.
    const float* colour;
};

// Fixed capacity of ViewerJoint::boxes; only the first boxCount entries are drawn.
constexpr int kMaxBoxesPerLink = 3;
// Alpha used for every ghost box, built-in or described.
constexpr float kGhostAlpha = 0.4f;
// Height of the grid along the view's vertical axis; placeTorso lowers the robot's floor plane to
// it.
constexpr float kFloorHeight = -0.18f;

} // namespace

// One link of the box model: the joint that carries it (origin in the parent frame,
// rotation axis, channel on the left side and on the mirrored right side) and its boxes.
// Right-side links are the left ones with y negated.
struct ViewerJoint
{
    float origin[3];
    // Local axis the joint turns about, applied after the translation to origin.
    Axis axis;
    int channel;
    // Channel read when the chain is drawn as the right side; -1 means no rotation.
    int mirrorChannel;
    ViewerBox boxes[kMaxBoxesPerLink];
    // How many entries of boxes are used, at most kMaxBoxesPerLink.
    int boxCount;
};

namespace {

using V = UrdfViewerWidget;

// Torso box is slightly off the URDF (0.055 x 0.076 x 0.080) on purpose: it reads
// better on screen next to the chest plate.
const ViewerJoint kTorso[] = {
    {{0, 0, 0},
     Axis::None,
     -1,
     -1,
     {{{0.054f, 0.076f, 0.084f}, {0, 0, 0}, V::COLOR_ARMOR_RED},
      {{0.004f, 0.052f, 0.046f}, {0.029f, 0, 0.008f}, V::COLOR_CHEST_GOLD},
      {{0.003f, 0.020f, 0.020f}, {0.032f, 0, 0.012f}, V::COLOR_REACTOR_CYAN}},
     3},
};

// A single yaw joint placed on top of the torso, with the same channel on both sides because the
// head is drawn only once.
const ViewerJoint kHead[] = {
    {{0, 0, 0.046f},
     Axis::Z,
     channel::kHeadYaw,
     channel::kHeadYaw,
     {{{0.038f, 0.040f, 0.036f}, {0, 0, 0.020f}, V::COLOR_ARMOR_RED},
      {{0.003f, 0.024f, 0.024f}, {0.020f, 0, 0.022f}, V::COLOR_CHEST_GOLD},
      {{0.002f, 0.016f, 0.016f}, {0.022f, 0, 0.022f}, V::COLOR_LENS_DARK}},
     3},
};

// Shoulder pitch, shoulder roll and elbow, each origin relative to the previous joint, since
// drawChain accumulates transforms along the chain.
const ViewerJoint kArm[] = {
    {{0, 0.048f, 0.028f},
     Axis::Y,
     channel::kLeftShoulderPitch,
     channel::kRightShoulderPitch,
     {{{0.024f, 0.018f, 0.024f}, {0, 0.008f, 0}, V::COLOR_SERVO_BLACK}},
     1},
    {{0, 0.018f, 0},
     Axis::X,
     channel::kLeftShoulderRoll,
     channel::kRightShoulderRoll,
     {{{0.024f, 0.024f, 0.044f}, {0, 0, -0.022f}, V::COLOR_ARMOR_RED}},
     1},
    {{0, 0, -0.044f},
     Axis::X,
     channel::kLeftElbow,
     channel::kRightElbow,
     {{{0.022f, 0.022f, 0.044f}, {0, 0, -0.022f}, V::COLOR_ARMOR_RED},
      {{0.016f, 0.020f, 0.014f}, {0, 0, -0.048f}, V::COLOR_SERVO_BLACK}},
     2},
};

// Hip roll, hip pitch, knee, ankle pitch and ankle roll, chained from the torso downwards.
const ViewerJoint kLeg[] = {
    {{0, 0.028f, -0.042f},
     Axis::X,
     channel::kLeftHipRoll,
     channel::kRightHipRoll,
     {{{0.028f, 0.026f, 0.020f}, {0, 0, -0.009f}, V::COLOR_SERVO_BLACK}},
     1},
    {{0, 0, -0.018f},
     Axis::Y,
     channel::kLeftHipPitch,
     channel::kRightHipPitch,
     {{{0.026f, 0.028f, 0.048f}, {0, 0, -0.024f}, V::COLOR_SERVO_BLACK}},
     1},
    {{0, 0, -0.048f},
     Axis::Y,
     channel::kLeftKneePitch,
     channel::kRightKneePitch,
     {{{0.026f, 0.028f, 0.048f}, {0, 0, -0.024f}, V::COLOR_ARMOR_RED}},
     1},
    {{0, 0, -0.048f},
     Axis::Y,
     channel::kLeftAnklePitch,
     channel::kRightAnklePitch,
     {{{0.028f, 0.026f, 0.018f}, {0, 0, -0.008f}, V::COLOR_SERVO_BLACK}},
     1},
    {{0, 0, -0.016f},
     Axis::X,
     channel::kLeftAnkleRoll,
     channel::kRightAnkleRoll,
     {{{0.076f, 0.048f, 0.008f}, {0.010f, 0, -0.004f}, V::COLOR_ARMOR_RED}},
     1},
};

// Robot x -> view z, robot y -> view x, robot z -> view y (column-major).
const GLfloat kRobotToView[16] = {0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};

// Orbit camera: distance back from the target, yaw and pitch in degrees, and a pan in view units.
struct Camera
{
    float distance, yaw, pitch, panX, panY;
};

struct ViewPreset
{
    const char* name;
    Camera camera;
};

// The persp preset and resetCamera both use this camera; every preset shares its distance and pan.
const Camera kDefaultCamera = {0.45f, 20.0f, 15.0f, 0.0f, 0.02f};

const ViewPreset kViewPresets[] = {
    {"persp", kDefaultCamera},
    {"front", {0.45f, 0.0f, 0.0f, 0.0f, 0.02f}},
    {"side", {0.45f, -90.0f, 0.0f, 0.0f, 0.02f}},
    {"top", {0.45f, 0.0f, 89.9f, 0.0f, 0.02f}},
    {"back", {0.45f, 180.0f, 0.0f, 0.0f, 0.02f}},
};

// Support outlines: fixed footprints in the robot frame, just above the floor.
const float kFootOutlines[2][4][2] = {
    {{0.048f, 0.052f}, {-0.028f, 0.052f}, {-0.028f, 0.004f}, {0.048f, 0.004f}},
    {{0.048f, -0.004f}, {-0.028f, -0.004f}, {-0.028f, -0.052f}, {0.048f, -0.052f}},
};

// Event positions are floating point; rounding them gives whole-pixel deltas for the drag maths.
QPoint roundedPosition(const QPointF& p)
{
    return QPoint(int(std::lround(p.x())), int(std::lround(p.y())));
}

// Joint angles are in radians and glRotatef takes degrees, hence the conversion; Axis::None
// applies no rotation at all.
void rotateAbout(Axis axis, double angleRad)
{
    const GLfloat deg = GLfloat(angleRad * kRadToDeg);
    switch (axis) {
    case Axis::X:
        glRotatef(deg, 1, 0, 0);
        break;
    case Axis::Y:
        glRotatef(deg, 0, 1, 0);
        break;
    case Axis::Z:
        glRotatef(deg, 0, 0, 1);
        break;
    case Axis::None:
        break;
    }
}

} // namespace

UrdfViewerWidget::UrdfViewerWidget(QWidget* parent) : QOpenGLWidget(parent)
{
    // Both PWM arrays start at one fixed value, and no telemetry channel counts as valid until a
    // report says so.
    m_jointPwm.fill(135);
    m_telemetryPwm.fill(135);
    m_telemetryValid.fill(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// A compatibility profile at 2.1 is needed because drawing relies on glBegin, glRotatef and the
// matrix stack; the depth buffer serves GL_DEPTH_TEST.
QSurfaceFormat UrdfViewerWidget::requiredSurfaceFormat()
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    format.setDepthBufferSize(24);
    return format;
}

QSize UrdfViewerWidget::minimumSizeHint() const
{
    return QSize(200, 150);
}

QSize UrdfViewerWidget::sizeHint() const
{
    return QSize(480, 360);
}

namespace {

// Shared by every viewer in the process. When false, each setter stores its value and requests a
// repaint even when nothing changed.
bool g_skipUnchangedRedraws = true;

// Two empty transforms match and an empty one never matches a set one; otherwise rotation and
// translation must be exactly equal.
bool sameTransform(const std::optional<RigidTransform>& a, const std::optional<RigidTransform>& b)
{
    if (!a || !b)
        return a.has_value() == b.has_value();
    return a->r == b->r && a->t.x == b->t.x && a->t.y == b->t.y && a->t.z == b->t.z;
}

std::array<float, 3> rgbOf(const float* colour)
{
    return {colour[0], colour[1], colour[2]};
}

// The ghost tints a described robot as it tints the built-in figure: gold stays gold.
std::array<float, 3> shownColour(const std::array<float, 4>& colour, bool ghost)
{
    if (!ghost)
        return {colour[0], colour[1], colour[2]};
    const bool gold = std::equal(colour.begin(), colour.begin() + 3, V::COLOR_CHEST_GOLD);
    return rgbOf(gold ? V::COLOR_GHOST_GOLD : V::COLOR_GHOST_CYAN);
}

// A link described without visual boxes is drawn as its collision box.
std::vector<RobotModel::VisualBox> drawnBoxes(const RobotModel::Link& link)
{
    // Visual boxes win whenever there are any. A link with neither visual boxes nor a collision
    // box yields an empty list and draws nothing.
    if (!link.visualBoxes.empty() || !link.collisionBox)
        return link.visualBoxes;
    RobotModel::VisualBox box;
    box.origin = RigidTransform::translation(link.collisionBox->centre);
    box.size = link.collisionBox->size;
    const std::array<float, 3> red = rgbOf(V::COLOR_ARMOR_RED);
    box.colour = {red[0], red[1], red[2], 1.0f};
    return {box};
}

const float* ghostColour(const float* colour)
{
    return colour == V::COLOR_CHEST_GOLD ? V::COLOR_GHOST_GOLD : V::COLOR_GHOST_CYAN;
}

// Lays out the 3x3 rotation, read as row-major, and the translation as the 4x4 column-major matrix
// glMultMatrixd expects: r[0], r[3] and r[6] form the first column.
std::array<double, 16> columnMajorOf(const RigidTransform& t)
{
    const std::array<double, 9>& r = t.r;
    return {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0, r[2], r[5], r[8], 0, t.t.x, t.t.y, t.t.z, 1};
}

} // namespace

void UrdfViewerWidget::setSkipUnchangedRedraws(bool skip)
{
    g_skipUnchangedRedraws = skip;
}

// True, after storing, when value differs (or when unchanged values are not skipped).
template <typename T> bool UrdfViewerWidget::assignChanged(T& member, const T& value)
{
    if (g_skipUnchangedRedraws && member == value)
        return false;
    member = value;
    return true;
}

// A change recomputes the planned drawing and balance straight away, so balanceChanged fires on
// the edit rather than on the next paint.
void UrdfViewerWidget::setJointAngles(const JointAngleArray& angles)
{
    if (!assignChanged(m_jointAngles, angles))
        return;
    updateBalance();
    update();
}

// Both drawings depend on the model, so the planned one is rebuilt now and the ghost's is marked
// stale.
void UrdfViewerWidget::setBalanceModel(std::shared_ptr<const StaticBalance> balance)
{
    m_balanceModel = std::move(balance);
    updateBalance();
    ghostChanged();
    update();
}

void UrdfViewerWidget::updateBalance()
{
    // Without a model the drawing is empty and no signal is emitted.
    m_plannedDrawing = drawingOf(m_jointAngles, false);
    if (m_balanceModel)
        emit balanceChanged(m_plannedDrawing.balance);
}

void UrdfViewerWidget::setJointPwm(const ServoPwmArray& pwm)
{
    // Stored without a repaint.
    m_jointPwm = pwm;
}

void UrdfViewerWidget::setTelemetryJointAngles(const JointAngleArray& angles,
                                               const ServoValidArray& valid)
{
    m_telemetryValid = valid;
    // True only for the first report after construction, when the ghost switches from standby
    // angles to telemetry.
    const bool first = assignChanged(m_telemetryReceived, true);
    if (assignChanged(m_telemetryAngles, angles) || first)
        ghostChanged();
}

void UrdfViewerWidget::setTelemetryJointPwm(const ServoPwmArray& pwm, const ServoValidArray& valid)
{
    m_telemetryPwm = pwm;
    m_telemetryValid = valid;
    // The pulse widths are not drawn; only the first report moves the ghost to telemetry.
    if (assignChanged(m_telemetryReceived, true))
        ghostChanged();
}

void UrdfViewerWidget::setStandbyAngles(const JointAngleArray& angles)
{
    // Standby angles are what the ghost shows only until the first telemetry arrives, so later
    // changes need no redraw.
    if (assignChanged(m_standbyAngles, angles) && !m_telemetryReceived)
        ghostChanged();
}

const JointAngleArray& UrdfViewerWidget::ghostAngles() const
{
    return m_telemetryReceived ? m_telemetryAngles : m_standbyAngles;
}

void UrdfViewerWidget::ghostChanged()
{
    // Only marks the cached drawing stale; a hidden ghost costs no repaint until it is shown.
    m_ghostDrawingCurrent = false;
    if (m_showGhost || !g_skipUnchangedRedraws)
        update();
}

// Worked out when first drawn, so reports arriving faster than frames cost nothing.
const UrdfViewerWidget::PoseDrawing& UrdfViewerWidget::ghostDrawing()
{
    if (!m_ghostDrawingCurrent) {
        m_ghostDrawing = drawingOf(ghostAngles(), true);
        m_ghostDrawingCurrent = true;
    }
    return m_ghostDrawing;
}

void UrdfViewerWidget::setShowGhost(bool show)
{
    if (assignChanged(m_showGhost, show))
        update();
}

void UrdfViewerWidget::setShowCoM(bool show)
{
    if (assignChanged(m_showCoM, show))
        update();
}

void UrdfViewerWidget::setShowSupportPolygon(bool show)
{
    if (assignChanged(m_showSupportPolygon, show))
        update();
}

void UrdfViewerWidget::setGrounded(bool grounded)
{
    if (assignChanged(m_grounded, grounded))
        update();
}

void UrdfViewerWidget::setBodyPlacement(const std::optional<RigidTransform>& torso)
{
    if (g_skipUnchangedRedraws && sameTransform(m_bodyPlacement, torso))
        return;
    m_bodyPlacement = torso;
    update();
}

void UrdfViewerWidget::setTreadmillMode(bool enabled)
{
    // Stores the flag only; no repaint is requested.
    m_treadmillMode = enabled;
}

void UrdfViewerWidget::setViewerConfig(bool showGrid, bool showAxes, bool thirdFlag,
                                       const QString& renderStyle, double fieldOfViewDeg)
{
    m_showGrid = showGrid;
    m_showAxes = showAxes;
    m_thirdConfigFlag = thirdFlag;
    m_renderStyle = renderStyle;
    // The field of view is applied in resizeGL, where the projection is set.
    m_fieldOfView = fieldOfViewDeg;
    update();
}

void UrdfViewerWidget::resetCamera()
{
    m_distance = kDefaultCamera.distance;
    m_yaw = kDefaultCamera.yaw;
    m_pitch = kDefaultCamera.pitch;
    m_panX = kDefaultCamera.panX;
    m_panY = kDefaultCamera.panY;
    emitCameraChanged();
    update();
}

void UrdfViewerWidget::setViewPreset(const QString& name)
{
    // An unknown name leaves distance, yaw and pitch as they are; in either case the pan is reset
    // and the camera is reported.
    const auto found =
        std::find_if(std::begin(kViewPresets), std::end(kViewPresets),
                     [&](const ViewPreset& p) { return name == QLatin1String(p.name); });
    if (found != std::end(kViewPresets)) {
        m_distance = found->camera.distance;
        m_yaw = found->camera.yaw;
        m_pitch = found->camera.pitch;
    }
    m_panX = kDefaultCamera.panX;
    m_panY = kDefaultCamera.panY;
    emitCameraChanged();
    update();
}

// Takes another viewer's camera without emitting cameraChanged, so following a camera sends
// nothing back.
void UrdfViewerWidget::syncCamera(float yaw, float pitch, float distance, float panX, float panY)
{
    m_yaw = yaw;
    m_pitch = pitch;
    m_distance = distance;
    m_panX = panX;
    m_panY = panY;
    update();
}

void UrdfViewerWidget::emitCameraChanged()
{
    emit cameraChanged(m_yaw, m_pitch, m_distance, m_panX, m_panY);
}

void UrdfViewerWidget::initializeGL()
{
    initializeOpenGLFunctions();
    // Background colour of the viewport.
    glClearColor(0.039f, 0.059f, 0.114f, 1.0f);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    // With colour material on, each glColor call sets the ambient and diffuse material, so the
    // boxes take their colours under lighting.
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);

    // Given under an identity model-view, so the lights move with the camera.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const GLfloat light0Pos[] = {0.6f, 1.2f, 0.8f, 1.0f};
    const GLfloat light0Ambient[] = {0.35f, 0.35f, 0.4f, 1.0f};
    const GLfloat light0Diffuse[] = {0.85f, 0.85f, 0.85f, 1.0f};
    const GLfloat light1Pos[] = {-0.6f, -0.8f, -0.4f, 1.0f};
    const GLfloat light1Diffuse[] = {0.25f, 0.3f, 0.4f, 1.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, light0Pos);
    glLightfv(GL_LIGHT0, GL_AMBIENT, light0Ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, light0Diffuse);
    glLightfv(GL_LIGHT1, GL_POSITION, light1Pos);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, light1Diffuse);
    glShadeModel(GL_SMOOTH);
}

void UrdfViewerWidget::resizeGL(int w, int h)
{
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A zero height would divide by zero, so an aspect of 1 is used instead; the near and far
    // planes are 0.01 and 10 view units.
    const double aspect = h > 0 ? double(w) / double(h) : 1.0;
    gluPerspective(m_fieldOfView, aspect, 0.01, 10.0);
    glMatrixMode(GL_MODELVIEW);
}

void UrdfViewerWidget::paintGL()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    // Pulls the scene back by distance and shifts it by the pan, then pitches, then yaws, so yaw
    // turns the model about its own vertical before the tilt.
    glTranslatef(m_panX, m_panY, -m_distance);
    glRotatef(m_pitch, 1, 0, 0);
    glRotatef(m_yaw, 0, 1, 0);

    if (m_showGrid)
        drawGrid();
    if (m_showAxes)
        drawAxes(0.12f);

    // The planned pose is drawn opaque first, so the ghost can blend over it.
    drawRobot(m_jointAngles, m_plannedDrawing, false);

    if (m_showGhost) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Ghost faces are depth-tested but do not write depth, so translucent boxes neither hide
        // each other nor anything drawn after them.
        glDepthMask(GL_FALSE);
        drawRobot(ghostAngles(), ghostDrawing(), true);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }

    // Indicators are drawn last and only for the planned pose.
    if (m_showCoM || m_showSupportPolygon)
        drawBalanceIndicators(m_jointAngles);
}

void UrdfViewerWidget::mousePressEvent(QMouseEvent* event)
{
    m_lastMousePos = roundedPosition(event->position());
}

void UrdfViewerWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = roundedPosition(event->position());
    const int dx = pos.x() - m_lastMousePos.x();
    const int dy = pos.y() - m_lastMousePos.y();
    m_lastMousePos = pos;

    // Left drag orbits at 0.5 degrees per pixel, with pitch held within plus or minus 89. Right or
    // middle drag pans at a rate scaled by distance, so the scene follows the cursor at any zoom;
    // at distance 0.45 a 10 pixel drag pans 0.0045. Moves with no button pressed change nothing
    // and emit nothing.
    if (event->buttons() & Qt::LeftButton) {
        m_yaw += 0.5f * float(dx);
        m_pitch = std::clamp(m_pitch + 0.5f * float(dy), -89.0f, 89.0f);
    } else if (event->buttons() & (Qt::RightButton | Qt::MiddleButton)) {
        m_panX += 0.001f * m_distance * float(dx);
        m_panY -= 0.001f * m_distance * float(dy);
    } else {
        return;
    }
    emitCameraChanged();
    update();
}

void UrdfViewerWidget::wheelEvent(QWheelEvent* event)
{
    // angleDelta is in eighths of a degree, so one standard notch of 120 gives 15 degrees, or 1
    // step. Each step moves 0.05 closer, and the distance is kept between 0.1 and 3.0.
    const float steps = float(event->angleDelta().y()) * 0.125f / 15.0f;
    m_distance = std::clamp(m_distance - 0.05f * steps, 0.1f, 3.0f);
    emitCameraChanged();
    update();
}

void UrdfViewerWidget::drawGrid()
{
    // Lighting is off so the line colours show as given.
    glDisable(GL_LIGHTING);
    glBegin(GL_LINES);
    float x = -0.4f;
    // There are 21 lines each way from -0.4 to 0.4 at 0.04 spacing. The position accumulates in
    // float and never lands exactly on 0, so the centre line (i = 10) is found with a tolerance
    // and drawn in cyan.
    for (int i = 0; i <= 20; ++i, x += 0.04f) {
        if (std::fabs(x) < 0.001f)
            glColor4f(0.024f, 0.714f, 0.831f, 0.85f);
        else
            glColor4f(0.12f, 0.16f, 0.23f, 0.55f);
        glVertex3f(x, kFloorHeight, -0.4f);
        glVertex3f(x, kFloorHeight, 0.4f);
        glVertex3f(-0.4f, kFloorHeight, x);
        glVertex3f(0.4f, kFloorHeight, x);
    }
    glEnd();
    glEnable(GL_LIGHTING);
}

void UrdfViewerWidget::drawAxes(float length)
{
    glDisable(GL_LIGHTING);
    glLineWidth(2.0f);
    glBegin(GL_LINES);
    glColor3f(1.0f, 0.2f, 0.2f);
    // The axes are drawn in view coordinates from the floor origin, not in the robot frame.
    glVertex3f(0, kFloorHeight, 0);
    glVertex3f(length, kFloorHeight, 0);
    glColor3f(0.2f, 1.0f, 0.2f);
    glVertex3f(0, kFloorHeight, 0);
    glVertex3f(0, length + kFloorHeight, 0);
    glColor3f(0.2f, 0.5f, 1.0f);
    glVertex3f(0, kFloorHeight, 0);
    glVertex3f(0, kFloorHeight, length);
    glEnd();
    glLineWidth(1.0f);
    glEnable(GL_LIGHTING);
}

void UrdfViewerWidget::drawBox(float sx, float sy, float sz, float r, float g, float b, float a)
{
    // Builds a box centred on the current origin, one quad per face, with an outward normal on
    // each face for lighting.
    const float hx = sx / 2, hy = sy / 2, hz = sz / 2;
    glColor4f(r, g, b, a);
    glBegin(GL_QUADS);
    glNormal3f(1, 0, 0);
    glVertex3f(hx, -hy, -hz);
    glVertex3f(hx, hy, -hz);
    glVertex3f(hx, hy, hz);
    glVertex3f(hx, -hy, hz);
    glNormal3f(-1, 0, 0);
    glVertex3f(-hx, -hy, -hz);
    glVertex3f(-hx, -hy, hz);
    glVertex3f(-hx, hy, hz);
    glVertex3f(-hx, hy, -hz);
    glNormal3f(0, 1, 0);
    glVertex3f(-hx, hy, -hz);
    glVertex3f(-hx, hy, hz);
    glVertex3f(hx, hy, hz);
    glVertex3f(hx, hy, -hz);
    glNormal3f(0, -1, 0);
    glVertex3f(-hx, -hy, -hz);
    glVertex3f(hx, -hy, -hz);
    glVertex3f(hx, -hy, hz);
    glVertex3f(-hx, -hy, hz);
    glNormal3f(0, 0, 1);
    glVertex3f(-hx, -hy, hz);
    glVertex3f(hx, -hy, hz);
    glVertex3f(hx, hy, hz);
    glVertex3f(-hx, hy, hz);
    glNormal3f(0, 0, -1);
    glVertex3f(-hx, -hy, -hz);
    glVertex3f(-hx, hy, -hz);
    glVertex3f(hx, hy, -hz);
    glVertex3f(hx, -hy, -hz);
    glEnd();
}

void UrdfViewerWidget::drawUrdfBox(float sx, float sy, float sz, float ox, float oy, float oz,
                                   const float* rgb, float alpha)
{
    glPushMatrix();
    glTranslatef(ox, oy, oz);
    drawBox(sx, sy, sz, rgb[0], rgb[1], rgb[2], alpha);
    glPopMatrix();
}

void UrdfViewerWidget::drawLinkBoxes(const ViewerJoint& joint, bool rightSide, bool ghost)
{
    // The right side mirrors each box offset in y; sizes stay the same.
    const float ySign = rightSide ? -1.0f : 1.0f;
    for (int i = 0; i < joint.boxCount; ++i) {
        const ViewerBox& box = joint.boxes[i];
        const float* colour = ghost ? ghostColour(box.colour) : box.colour;
        drawUrdfBox(box.size[0], box.size[1], box.size[2], box.offset[0], ySign * box.offset[1],
                    box.offset[2], colour, ghost ? kGhostAlpha : 1.0f);
    }
}

void UrdfViewerWidget::drawChain(const ViewerJoint* chain, int count, bool rightSide,
                                 const JointAngleArray& angles, bool ghost)
{
    const float ySign = rightSide ? -1.0f : 1.0f;
    // A single push for the whole chain, so each joint's translation and rotation stack on the
    // previous joint's; the pop returns to the torso frame.
    glPushMatrix();
    for (int i = 0; i < count; ++i) {
        const ViewerJoint& joint = chain[i];
        glTranslatef(joint.origin[0], ySign * joint.origin[1], joint.origin[2]);
        // The same angle is applied on both sides; only the origin's y is negated for the mirror.
        const int channel = rightSide ? joint.mirrorChannel : joint.channel;
        if (channel >= 0)
            rotateAbout(joint.axis, angles[std::size_t(channel)]);
        drawLinkBoxes(joint, rightSide, ghost);
    }
    glPopMatrix();
}

void UrdfViewerWidget::drawBuiltInFigure(const JointAngleArray& angles, bool ghost)
{
    // The torso is drawn unrotated at the robot origin. Arms and legs are drawn twice, left and
    // then mirrored right, while the head is drawn once.
    drawLinkBoxes(kTorso[0], false, ghost);
    drawChain(kHead, int(std::size(kHead)), false, angles, ghost);
    for (const bool rightSide : {false, true}) {
        drawChain(kArm, int(std::size(kArm)), rightSide, angles, ghost);
        drawChain(kLeg, int(std::size(kLeg)), rightSide, angles, ghost);
    }
}

UrdfViewerWidget::PoseDrawing UrdfViewerWidget::drawingOf(const JointAngleArray& angles,
                                                          bool ghost) const
{
    PoseDrawing drawing;
    // No model leaves boxes empty, which makes drawRobot fall back to the built-in figure.
    if (!m_balanceModel)
        return drawing;
    drawing.balance = m_balanceModel->analyze(angles);
    const RobotModel& model = m_balanceModel->model();
    const std::vector<RigidTransform> linkPoses = model.linkPoses(angles);
    // Each link's boxes are placed by the link pose composed with the box's own origin, then
    // flattened to a column-major matrix once, so painting does only matrix multiplies.
    for (std::size_t i = 0; i < linkPoses.size(); ++i)
        for (const RobotModel::VisualBox& box : drawnBoxes(model.links()[i]))
            drawing.boxes.push_back({columnMajorOf(linkPoses[i] * box.origin),
                                     {float(box.size.x), float(box.size.y), float(box.size.z)},
                                     shownColour(box.colour, ghost)});
    return drawing;
}

void UrdfViewerWidget::drawPlacedBoxes(const std::vector<PlacedBox>& boxes, bool ghost)
{
    for (const PlacedBox& box : boxes) {
        glPushMatrix();
        glMultMatrixd(box.columnMajor.data());
        drawBox(box.size[0], box.size[1], box.size[2], box.colour[0], box.colour[1], box.colour[2],
                ghost ? kGhostAlpha : 1.0f);
        glPopMatrix();
    }
}

void UrdfViewerWidget::drawRobot(const JointAngleArray& angles, const PoseDrawing& drawing,
                                 bool ghost)
{
    // The robot frame is turned into view axes first, so everything inside draws in robot
    // coordinates.
    glPushMatrix();
    glMultMatrixf(kRobotToView);
    // An explicit body placement applies only to the planned figure. The ghost is grounded from
    // its own balance when grounding is on; otherwise the robot frame stays at the view origin.
    if (m_bodyPlacement && !ghost)
        placeTorso(*m_bodyPlacement);
    else if (m_grounded)
        standOnGround(drawing.balance);
    if (drawing.boxes.empty())
        drawBuiltInFigure(angles, ghost);
    else
        drawPlacedBoxes(drawing.boxes, ghost);
    glPopMatrix();
}

// Moves the robot frame so that the pose's support sole lies flat on the grid.
void UrdfViewerWidget::standOnGround(const BalanceReport& report)
{
    if (report.valid)
        placeTorso(report.torsoOnGround);
}

void UrdfViewerWidget::placeTorso(const RigidTransform& torsoOnFloor)
{
    // Takes the torso pose relative to a floor at height 0 and lowers it to the grid's height.
    const RigidTransform onGrid = RigidTransform::translation({0, 0, kFloorHeight}) * torsoOnFloor;
    glMultMatrixd(columnMajorOf(onGrid).data());
}

void UrdfViewerWidget::drawBalanceIndicators(const JointAngleArray& angles)
{
    glPushMatrix();
    glMultMatrixf(kRobotToView);
    // Grounds the markers with the same balance report so that they line up with the grounded
    // figure.
    if (m_grounded)
        standOnGround(balance());
    glDisable(GL_LIGHTING);
    glLineWidth(2.0f);
    // A valid report draws the model's centre of mass and support polygon; otherwise a rough
    // estimate is drawn from the angles.
    if (balance().valid)
        drawComputedBalance();
    else
        drawEstimatedBalance(angles);
    glLineWidth(1.0f);
    glEnable(GL_LIGHTING);
    glPopMatrix();
}

void UrdfViewerWidget::drawComputedBalance()
{
    // Lifted a little off the sole plane so the ground grid does not hide the lines.
    const Vec3 lift{0, 0, 0.001};
    if (m_showCoM) {
        const QColor colour = StudioTheme::balanceColour(balance().stability);
        // The dot sits on the ground projection, raised twice the lift, with a line from the
        // centre of mass down to it; its colour follows the stability the report gives.
        drawCoMMarker(balance().groundProjection + lift * 2.0, balance().centreOfMass,
                      balance().groundProjection, colour);
    }
    if (m_showSupportPolygon) {
        glColor4f(0.2f, 0.8f, 1.0f, 0.7f);
        glBegin(GL_LINE_LOOP);
        for (const Vec3& corner : balance().supportPolygon)
            glVertex3d(corner.x, corner.y, corner.z + lift.z);
        glEnd();
    }
}

void UrdfViewerWidget::drawEstimatedBalance(const JointAngleArray& angles)
{
    // Without a robot description: a lateral estimate from the hip roll difference only.
    const double comY = 0.025 * (angles[channel::kLeftHipRoll] - angles[channel::kRightHipRoll]);
    if (m_showCoM)
        drawCoMMarker({0, comY, -0.178}, {0, comY, 0}, {0, comY, kFloorHeight},
                      QColor::fromRgbF(0.2f, 1.0f, 0.4f));
    if (m_showSupportPolygon) {
        glColor4f(0.2f, 0.8f, 1.0f, 0.7f);
        for (const auto& outline : kFootOutlines) {
            glBegin(GL_LINE_LOOP);
            for (const auto& corner : outline)
                glVertex3f(corner[0], corner[1], -0.179f);
            glEnd();
        }
    }
}

void UrdfViewerWidget::drawCoMMarker(const Vec3& marker, const Vec3& lineFrom, const Vec3& lineTo,
                                     const QColor& colour)
{
    // The dot is drawn nearly opaque and the line fainter, both in the given colour.
    glPointSize(8.0f);
    glColor4f(colour.redF(), colour.greenF(), colour.blueF(), 0.9f);
    glBegin(GL_POINTS);
    glVertex3d(marker.x, marker.y, marker.z);
    glEnd();
    glColor4f(colour.redF(), colour.greenF(), colour.blueF(), 0.4f);
    glBegin(GL_LINES);
    glVertex3d(lineFrom.x, lineFrom.y, lineFrom.z);
    glVertex3d(lineTo.x, lineTo.y, lineTo.z);
    glEnd();
}

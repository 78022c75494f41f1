#pragma once

#include "robot/RobotTypes.h"
#include "robot/StaticBalance.h"

#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPoint>
#include <QString>
#include <QSurfaceFormat>

#include <array>
#include <memory>
#include <optional>
#include <vector>

struct ViewerJoint;

// OpenGL view of the robot as coloured boxes (the balance model's robot description, or a
// built-in figure without one), with an optional translucent ghost
// (the pose the robot last reported), floor grid, axes and balance indicators.
// The camera orbits, pans and zooms with the mouse and can follow another viewer.
class UrdfViewerWidget : public QOpenGLWidget, protected QOpenGLFunctions
{
    Q_OBJECT

public:
    explicit UrdfViewerWidget(QWidget* parent = nullptr);

    // What the fixed-function drawing needs; installed as the process default before the
    // application object exists.
    static QSurfaceFormat requiredSurfaceFormat();

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

    // Setters repaint only when what is drawn changes, so a robot reporting the same pose
    // again costs no frame.
    void setJointAngles(const JointAngleArray& angles);
    const JointAngleArray& jointAngles() const { return m_jointAngles; }
    // With a model the robot is drawn from its description's boxes, and the centre of mass and the
    // support polygon follow the planned pose; without one a fixed pair of footprints and a lateral
    // estimate are drawn.
    void setBalanceModel(std::shared_ptr<const StaticBalance> balance);
    // The balance of the planned pose; invalid without a model.
    const BalanceReport& balance() const { return m_plannedDrawing.balance; }
    void setJointPwm(const ServoPwmArray& pwm);
    void setTelemetryJointAngles(const JointAngleArray& angles, const ServoValidArray& valid);
    void setTelemetryJointPwm(const ServoPwmArray& pwm, const ServoValidArray& valid);
    void setStandbyAngles(const JointAngleArray& angles);
    void setShowGhost(bool show);
    void setShowCoM(bool show);
    void setShowSupportPolygon(bool show);
    // Off: the robot hangs from its torso, as it always has. On: each pose stands on its
    // support sole, flat on the grid (needs a balance model).
    void setGrounded(bool grounded);
    // Draws the torso where the physics preview put it (the floor at z = 0) instead of
    // hanging or standing the pose; nothing gives the view back to those.
    void setBodyPlacement(const std::optional<RigidTransform>& torso);
    void setTreadmillMode(bool enabled);
    void setViewerConfig(bool showGrid, bool showAxes, bool thirdFlag, const QString& renderStyle,
                         double fieldOfViewDeg);

    void resetCamera();
    void setViewPreset(const QString& name);

    float cameraYaw() const { return m_yaw; }
    float cameraPitch() const { return m_pitch; }
    float cameraDistance() const { return m_distance; }
    float cameraPanX() const { return m_panX; }
    float cameraPanY() const { return m_panY; }
    bool showGhost() const { return m_showGhost; }
    bool grounded() const { return m_grounded; }
    bool treadmillMode() const { return m_treadmillMode; }
    QString renderStyle() const { return m_renderStyle; }
    double fieldOfView() const { return m_fieldOfView; }
    const ServoPwmArray& jointPwm() const { return m_jointPwm; }
    const ServoPwmArray& telemetryJointPwm() const { return m_telemetryPwm; }
    const ServoValidArray& telemetryValid() const { return m_telemetryValid; }
    bool hasTelemetry() const { return m_telemetryReceived; }

    // Off, every setter repaints as before; kept so that benchmarks can compare both.
    static void setSkipUnchangedRedraws(bool skip);

    static const float COLOR_ARMOR_RED[3];
    static const float COLOR_CHEST_GOLD[3];
    static const float COLOR_SERVO_BLACK[3];
    static const float COLOR_REACTOR_CYAN[3];
    static const float COLOR_LENS_DARK[3];
    static const float COLOR_GHOST_CYAN[3];
    static const float COLOR_GHOST_GOLD[3];

public slots:
    void syncCamera(float yaw, float pitch, float distance, float panX, float panY);

signals:
    void cameraChanged(float yaw, float pitch, float distance, float panX, float panY);
    // After every planned pose, when a balance model is set.
    void balanceChanged(const BalanceReport& report);

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // One box ready to draw: its model-view matrix in the robot frame for one pose.
    struct PlacedBox
    {
        std::array<double, 16> columnMajor;
        std::array<float, 3> size;
        std::array<float, 3> colour;
    };
    // What a pose needs at paint time, worked out once per pose.
    struct PoseDrawing
    {
        std::vector<PlacedBox> boxes;
        BalanceReport balance;
    };

    void emitCameraChanged();
    template <typename T> bool assignChanged(T& member, const T& value);
    const JointAngleArray& ghostAngles() const;
    void ghostChanged();
    const PoseDrawing& ghostDrawing();
    PoseDrawing drawingOf(const JointAngleArray& angles, bool ghost) const;

    void drawGrid();
    void drawAxes(float length);
    void drawBox(float sx, float sy, float sz, float r, float g, float b, float a);
    void drawUrdfBox(float sx, float sy, float sz, float ox, float oy, float oz, const float* rgb,
                     float alpha);
    void drawRobot(const JointAngleArray& angles, const PoseDrawing& drawing, bool ghost);
    void drawBuiltInFigure(const JointAngleArray& angles, bool ghost);
    void drawPlacedBoxes(const std::vector<PlacedBox>& boxes, bool ghost);
    void drawBalanceIndicators(const JointAngleArray& angles);
    void drawComputedBalance();
    void drawEstimatedBalance(const JointAngleArray& angles);
    void drawCoMMarker(const Vec3& marker, const Vec3& lineFrom, const Vec3& lineTo,
                       const QColor& colour);
    void updateBalance();
    void standOnGround(const BalanceReport& report);
    void placeTorso(const RigidTransform& torsoOnFloor);
    void drawChain(const ViewerJoint* chain, int count, bool rightSide,
                   const JointAngleArray& angles, bool ghost);
    void drawLinkBoxes(const ViewerJoint& joint, bool rightSide, bool ghost);

    JointAngleArray m_jointAngles{};
    ServoPwmArray m_jointPwm{};
    JointAngleArray m_telemetryAngles{};
    ServoPwmArray m_telemetryPwm{};
    ServoValidArray m_telemetryValid{};
    bool m_telemetryReceived = false;
    JointAngleArray m_standbyAngles{};
    std::shared_ptr<const StaticBalance> m_balanceModel;
    PoseDrawing m_plannedDrawing;
    PoseDrawing m_ghostDrawing;
    bool m_ghostDrawingCurrent = false;

    bool m_showGhost = true;
    bool m_showCoM = true;
    bool m_showSupportPolygon = true;
    bool m_grounded = false;
    std::optional<RigidTransform> m_bodyPlacement;
    bool m_treadmillMode = true;
    bool m_showGrid = true;
    bool m_showAxes = true;
    bool m_thirdConfigFlag = false;
    QString m_renderStyle = QStringLiteral("boxes");
    double m_fieldOfView = 45.0;

    float m_distance = 0.45f;
    float m_yaw = 20.0f;
    float m_pitch = 15.0f;
    float m_panX = 0.0f;
    float m_panY = 0.02f;
    QPoint m_lastMousePos{0, 0};
};

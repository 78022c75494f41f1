#include "shell/StudioApplication.h"

#include "robot/RobotTypes.h"
#include "robot/UrdfLimits.h"
#include "views/UrdfViewerWidget.h"

#include <QApplication>
#include <QIcon>
#include <QMetaType>
#include <QSurfaceFormat>

// Outside any namespace: the macro declares the resource initialiser where it stands.
static void initialiseResources()
{
    Q_INIT_RESOURCE(motion_resources);
}

namespace {

// Telemetry crosses threads through queued connections, under either name.
void registerMetaTypes()
{
    qRegisterMetaType<ServoPwmArray>("ServoPwmArray");
    qRegisterMetaType<ServoValidArray>("ServoValidArray");
    qRegisterMetaType<ServoPwmArray>("std::array<int, 17>");
    qRegisterMetaType<ServoValidArray>("std::array<bool, 17>");
    qRegisterMetaType<JointAngleArray>("std::array<double, 17>");
}

void setIdentity(QApplication& app)
{
    QApplication::setOrganizationName("Kolvanto");
    QApplication::setApplicationName("KolvantoMotion");
    QApplication::setApplicationVersion("2.2.2");
    // Lets the desktop match the window to the installed menu entry and its icon.
    QGuiApplication::setDesktopFileName("com.orvane.kolvanto.motion");
    app.setWindowIcon(QIcon(":/icons/kolvanto_icon.png"));
}

} // namespace

namespace StudioApplication {

void prepareProcess()
{
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
    QSurfaceFormat::setDefaultFormat(UrdfViewerWidget::requiredSurfaceFormat());
}

bool initialise(QApplication& app)
{
    initialiseResources();
    registerMetaTypes();
    setIdentity(app);
    return UrdfLimits::instance()->init(":/model/kolvanto.urdf", ":/model/calibration.json");
}

} // namespace StudioApplication

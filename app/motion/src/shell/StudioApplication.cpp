#include "shell/StudioApplication.h"

#include "KolvantoVersion.h"
#include "robot/JointCalibration.h"
#include "robot/RobotTypes.h"
#include "shell/MainWindow.h"
#include "views/UrdfViewerWidget.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMetaType>
#include <QSurfaceFormat>

// Outside any namespace: the macro declares the resource initialiser where it stands.
static void initialiseResources()
{
    Q_INIT_RESOURCE(motion_resources);
}

namespace {

void setIdentity(QApplication& app)
{
    QApplication::setOrganizationName(kolvanto::version::kOrganizationName);
    QApplication::setApplicationName(kolvanto::version::kApplicationName);
    QApplication::setApplicationVersion(kolvanto::version::kName);
    // Lets the desktop match the window to the installed menu entry and its icon.
    QGuiApplication::setDesktopFileName(kolvanto::version::kApplicationId);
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
    registerRobotMetaTypes();
    setIdentity(app);
    return JointCalibration::instance()->init(":/model/kolvanto.urdf", ":/model/calibration.json");
}

void openCommandLineFiles(MainWindow& window, const QStringList& arguments)
{
    // The first argument is the program; Qt has already taken its own options out.
    for (const QString& argument : arguments.mid(1)) {
        if (!argument.startsWith(QLatin1Char('-')))
            window.loadMotionFile(QFileInfo(argument).absoluteFilePath());
    }
}

} // namespace StudioApplication

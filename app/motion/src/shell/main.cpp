#include "motion/MotionLibrary.h"
#include "robot/RobotTypes.h"
#include "robot/UrdfLimits.h"
#include "shell/MainWindow.h"
#include "shell/MessageHandler.h"
#include "shell/PresetGenerator.h"

#include <QApplication>
#include <QIcon>
#include <QMetaType>
#include <QSurfaceFormat>
#include <QtGlobal>

#include <cstring>
#include <iostream>

namespace {

bool hasArgument(int argc, char* argv[], const char* wanted)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], wanted) == 0) {
            return true;
        }
    }
    return false;
}

bool wantsHelp(int argc, char* argv[])
{
    return hasArgument(argc, argv, "--help") || hasArgument(argc, argv, "-h");
}

void printUsage(const char* programName)
{
    std::cout << "Usage: " << programName << " [OPTIONS]\n\n"
              << "Kolvanto Motion & Gait Studio\n\n"
              << "Options:\n"
              << "  --generate-presets   Regenerate all built-in motion files (.kmo.json)\n"
              << "  --help, -h           Show this help message\n"
              << std::endl;
}

void installDefaultSurfaceFormat()
{
    // The 3D views draw with the fixed-function pipeline.
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    format.setDepthBufferSize(24);
    QSurfaceFormat::setDefaultFormat(format);
}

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
    app.setWindowIcon(QIcon(":/icons/kolvanto_icon.png"));
}

// The window lives in this scope only, so it is gone before the application object.
int runStudio()
{
    MotionLibrary::instance()->init();
    MainWindow window(nullptr);
    window.show();
    return QApplication::exec();
}

} // namespace

int main(int argc, char* argv[])
{
    // Answered before anything touches the window system, so it works without a display.
    if (wantsHelp(argc, argv)) {
        printUsage(argv[0]);
        return 0;
    }

    qInstallMessageHandler(gracefulMessageHandler);

    const bool presetMode = hasArgument(argc, argv, "--generate-presets");
    if (presetMode) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
    installDefaultSurfaceFormat();

    QApplication app(argc, argv);
    Q_INIT_RESOURCE(motion_resources);
    registerMetaTypes();
    setIdentity(app);

    if (!UrdfLimits::instance()->init(":/model/kolvanto.urdf", ":/model/calibration.json")) {
        qWarning("Failed to initialize URDF limits from resources.");
    }

    if (presetMode) {
        return PresetGenerator::run();
    }
    return runStudio();
}

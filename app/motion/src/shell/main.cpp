/*
 * Starts the studio. Help is answered first. Then the message handler, the Qt application and the
 * resources are set up. With --generate-presets, the built-in motion files are regenerated on the
 * offscreen platform and the process exits with that run's code. Otherwise the main window opens
 * and the event loop runs.
 */
#include "motion/MotionLibrary.h"
#include "shell/MainWindow.h"
#include "shell/MessageHandler.h"
#include "shell/PresetGenerator.h"
#include "shell/StudioApplication.h"

#include <QApplication>
#include <QtGlobal>

#include <cstring>
#include <iostream>

namespace {

bool hasArgument(int argc, char* argv[], const char* wanted)
{
    // Index 0 is the program name. Matching is exact, so "--help=1" does not count as help.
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
              << "  --generate-presets   Regenerate all built-in motion files (.kmo.json);\n"
              << "                       exits 1 when one cannot be written\n"
              << "  --help, -h           Show this help message\n"
              << std::endl;
}

// The window lives in this scope only, so it is gone before the application object.
int runStudio()
{
    MotionLibrary::instance()->init();
    MainWindow window(nullptr);
    window.show();
    // Recovery is offered after show(), with the window already on screen.
    window.offerRecovery();
    StudioApplication::openCommandLineFiles(window, QCoreApplication::arguments());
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
        // Set before QApplication is constructed, which is when the platform is chosen; offscreen
        // lets the generator run without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    StudioApplication::prepareProcess();
    QApplication app(argc, argv);
    // A failure only warns; the studio or the generator still runs.
    if (!StudioApplication::initialise(app)) {
        qWarning("Failed to initialize URDF limits from resources.");
    }

    if (presetMode) {
        return PresetGenerator::run();
    }
    return runStudio();
}

#pragma once

#include <QStringList>

class MainWindow;
class QApplication;

// The process set-up every studio run shares (the program itself, its window tests and
// its start-up benchmark), so they all open the window the same way.
namespace StudioApplication {

// Before the application object exists: desktop OpenGL 2.1 compatibility, 24-bit depth.
void prepareProcess();
// Right after it exists: resources, array meta-types, identity, calibration and limits.
// False when the compiled-in robot description could not be read.
bool initialise(QApplication& app);
// Opens the motion and show files named on the command line (every argument that is not an
// option; relative to the current folder) in the shown window, one after the other.
void openCommandLineFiles(MainWindow& window, const QStringList& arguments);

} // namespace StudioApplication

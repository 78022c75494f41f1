#pragma once

// The sandbox of TestSandbox.h for a process that opens the studio's windows.

#include "TestSandbox.h"

#include "views/UrdfViewerWidget.h"

#include <QSurfaceFormat>

namespace kolvanto::test {

// Everything a process that shows widgets needs before its QApplication exists.
inline void prepareGuiTestProcess(const QString& sandboxRoot)
{
    if (!qEnvironmentVariableIsSet("LIBGL_ALWAYS_SOFTWARE"))
        qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    prepareTestProcess(sandboxRoot);
    QSurfaceFormat::setDefaultFormat(UrdfViewerWidget::requiredSurfaceFormat());
}

} // namespace kolvanto::test

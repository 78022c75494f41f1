// kolvanto_motion_export: the name "kolvanto_motion_tool export" had before the tool had
// subcommands; scripts keep working with the same options, messages and exit codes.

#include "ExportSubcommand.h"
#include "ToolSupport.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    Q_INIT_RESOURCE(motion_resources);
    MotionTool::setCommandName(QStringLiteral("kolvanto_motion_export"));
    return runExportSubcommand(app.arguments().mid(1));
}

#pragma once

// Keeps a process that opens the studio away from the user's files and the network:
// HOME and the XDG folders under a private root, and HTTP(S) to anything but loopback
// through a proxy port that nobody listens on, so the start-up update check fails at once.

#include "MosquittoBroker.h"

#include "views/UrdfViewerWidget.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QSurfaceFormat>

namespace kolvanto::test {

inline void useSandboxHome(const QString& root)
{
    const struct
    {
        const char* var;
        const char* sub;
    } dirs[] = {{"HOME", "home"},
                {"XDG_CONFIG_HOME", "config"},
                {"XDG_DATA_HOME", "data"},
                {"XDG_CACHE_HOME", "cache"},
                {"XDG_RUNTIME_DIR", "runtime"},
                {"TMPDIR", "tmp"}};
    for (const auto& d : dirs) {
        const QString path = root + QLatin1Char('/') + QLatin1String(d.sub);
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(d.var, path.toLocal8Bit());
    }
}

inline void blockOutgoingHttp()
{
    const QByteArray deadProxy = "http://127.0.0.1:" + QByteArray::number(freeLoopbackPort());
    for (const char* var : {"https_proxy", "HTTPS_PROXY", "http_proxy", "ALL_PROXY"})
        qputenv(var, deadProxy);
    // Loopback servers that tests start themselves stay reachable.
    qputenv("NO_PROXY", "127.0.0.1,localhost");
    qputenv("no_proxy", "127.0.0.1,localhost");
}

// Everything a test process that shows widgets needs before its QApplication exists.
inline void prepareGuiTestProcess(const QString& sandboxRoot)
{
    if (!qEnvironmentVariableIsSet("LIBGL_ALWAYS_SOFTWARE"))
        qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    useSandboxHome(sandboxRoot);
    blockOutgoingHttp();
    QStandardPaths::setTestModeEnabled(true);
    QSurfaceFormat::setDefaultFormat(UrdfViewerWidget::requiredSurfaceFormat());
}

} // namespace kolvanto::test

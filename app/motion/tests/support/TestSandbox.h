#pragma once

// Keeps a test process away from the user's files and the network: HOME and the XDG
// folders under a private root, and HTTP(S) to anything but loopback through a proxy port
// that nobody listens on, so an update check fails at once.

#include "MosquittoBroker.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>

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

// Everything a test process needs before its application object exists.
inline void prepareTestProcess(const QString& sandboxRoot)
{
    useSandboxHome(sandboxRoot);
    blockOutgoingHttp();
    QStandardPaths::setTestModeEnabled(true);
}

} // namespace kolvanto::test

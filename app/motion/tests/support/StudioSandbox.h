#pragma once

// Keeps a process that opens the studio away from the user's files and the network:
// HOME and the XDG folders under a private root, and HTTP(S) through a proxy port on
// loopback that nobody listens on, so the start-up update check fails at once.

#include "MosquittoBroker.h"

#include <QByteArray>
#include <QDir>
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
                {"XDG_CACHE_HOME", "cache"}};
    for (const auto& d : dirs) {
        const QString path = root + QLatin1Char('/') + QLatin1String(d.sub);
        QDir().mkpath(path);
        qputenv(d.var, path.toLocal8Bit());
    }
}

inline void blockOutgoingHttp()
{
    const QByteArray deadProxy = "http://127.0.0.1:" + QByteArray::number(freeLoopbackPort());
    for (const char* var : {"https_proxy", "HTTPS_PROXY", "http_proxy", "ALL_PROXY"})
        qputenv(var, deadProxy);
    qunsetenv("NO_PROXY");
    qunsetenv("no_proxy");
}

} // namespace kolvanto::test

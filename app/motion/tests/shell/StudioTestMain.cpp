// Main for the studio window tests: a private home and XDG folders so the user's settings
// and motions are never touched, update checks that cannot leave the machine, and the
// same process set-up the program performs before it opens its window.
#include "MosquittoBroker.h"
#include "motion/MotionLibrary.h"
#include "shell/StudioApplication.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void useSandboxHome(const QString& root)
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

// The window checks for updates at start; through a proxy port nobody listens on that
// check fails at once on loopback instead of reaching out.
void blockOutgoingHttp()
{
    const QByteArray deadProxy =
        "http://127.0.0.1:" + QByteArray::number(kolvanto::test::freeLoopbackPort());
    for (const char* var : {"https_proxy", "HTTPS_PROXY", "http_proxy", "ALL_PROXY"})
        qputenv(var, deadProxy);
    qunsetenv("NO_PROXY");
    qunsetenv("no_proxy");
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsSet("LIBGL_ALWAYS_SOFTWARE"))
        qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    qunsetenv("KOLVANTO_DISABLE_AUTO_MQTT");

    QTemporaryDir sandbox;
    if (!sandbox.isValid())
        return 2;
    useSandboxHome(sandbox.path());
    blockOutgoingHttp();
    QStandardPaths::setTestModeEnabled(true);

    StudioApplication::prepareProcess();
    // Qt's own file dialog, so a test can answer it like any other modal widget.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    if (!StudioApplication::initialise(app))
        return 2;
    MotionLibrary::instance()->init();
    return RUN_ALL_TESTS();
}

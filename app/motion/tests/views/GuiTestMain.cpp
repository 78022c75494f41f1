// Shared main for the editor view tests: a private home and XDG folders (so settings
// and motion folders of the real user are never touched), the same OpenGL surface
// format the program selects, then a QApplication around the test run.
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QStandardPaths>
#include <QSurfaceFormat>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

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

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsSet("LIBGL_ALWAYS_SOFTWARE"))
        qputenv("LIBGL_ALWAYS_SOFTWARE", "1");

    QTemporaryDir sandbox;
    if (!sandbox.isValid())
        return 2;
    useSandboxHome(sandbox.path());
#ifdef VIEWS_TEST_WITHOUT_SESSION_BUS
    // A session bus address that leads nowhere: no credential store can be reached.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kolvanto-test-bus");
#endif
    QStandardPaths::setTestModeEnabled(true);

    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(2, 1);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(24);
    QSurfaceFormat::setDefaultFormat(format);

    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

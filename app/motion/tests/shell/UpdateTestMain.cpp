// Shared main for the update window and dialog tests: a private home, XDG and temp
// folders so no real settings are touched, no automatic MQTT connection, then a
// QApplication.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QSurfaceFormat>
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

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir sandbox;
    if (!sandbox.isValid())
        return 2;
    useSandboxHome(sandbox.path());
    qputenv("KOLVANTO_DISABLE_AUTO_MQTT", "1");
    QStandardPaths::setTestModeEnabled(true);

    // The window's 3D views want what the program selects.
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(2, 1);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(24);
    QSurfaceFormat::setDefaultFormat(format);

    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

/*
 * Renders the self-update dialog in its "update available" state and compares it pixel by pixel
 * with a stored reference PNG. releaseOnOffer builds a fixed state, and the test applies it to a
 * dialog that has no controller. The test then shows and grabs the dialog, optionally rewrites the
 * reference, and passes when fewer than 1% of pixels differ beyond a per-channel tolerance.
 * differingFraction does the counting with nearColour.
 */
#include "UpdateTestSupport.h"

#include "selfupdate/SelfUpdateController.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>

using kolvanto::SelfUpdateDialog;

namespace {

// Every field is fixed so the rendered dialog looks the same on each run; the manifest's version
// is above the current one, which matches the Available phase.
selfupdate::UpdateState releaseOnOffer()
{
    selfupdate::UpdateState state;
    state.phase = selfupdate::UpdatePhase::Available;
    state.currentVersionName = "2.2.2";
    state.currentVersionCode = 20202;
    selfupdate::UpdateManifest& m = state.manifest;
    m.versionName = "2.3.0";
    m.versionCode = 20300;
    m.installType = selfupdate::UpdateManifest::InstallType::BinaryCopy;
    m.arch = "x86_64";
    m.minOs = "Windows 10 (64-bit)+";
    m.sizeBytes = 18874368;
    m.sha256 = "3a7bd3e2360a3d29eea436fcfb7e44c735d117c42d1c1835420b6b9942dd4f1b";
    m.packageUrl = "https://updates.kolvanto.invalid/packages/kolvanto-motion-2.3.0.exe";
    m.releaseNotes = "What's new in Kolvanto Motion 2.3.0\n"
                     "\n"
                     "- Gait generator: a side-step mode and smoother turns on the spot.\n"
                     "- Timeline: drag several keyframes at once; snapping to 20 ms.\n"
                     "- Robot link: reconnects faster after the broker restarts.\n"
                     "- 3D viewer: the telemetry ghost follows the robot without lag.\n"
                     "\n"
                     "Fixes\n"
                     "- Easing curves no longer overshoot on very short segments.\n"
                     "- The library panel keeps its selection after a save.";
    return state;
}

// Alpha is ignored. With tolerance 24, (100,100,100) and (124,90,100) are near, but (125,100,100)
// is not.
bool nearColour(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Reads b at a's coordinates, so b must be at least as large as a. The caller asserts equal
// 580×500 sizes first, so the divisor is 290000.
double differingFraction(const QImage& a, const QImage& b, int tolerance)
{
    long differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            differing += nearColour(a.pixel(x, y), b.pixel(x, y), tolerance) ? 0 : 1;
    }
    return static_cast<double>(differing) / (a.width() * a.height());
}

// Reference rewritten with KOLVANTO_UPDATE_REFERENCES=1 after a deliberate change of look.
TEST(SelfUpdateDialogLook, AvailableMatchesTheReferenceScreenshot)
{
    // An empty controller pointer, so the dialog's look here comes only from applyUpdateState.
    SelfUpdateDialog dialog(std::shared_ptr<selfupdate::SelfUpdateController>(),
                            QStringLiteral("Kolvanto Motion"));
    dialog.applyUpdateState(releaseOnOffer());
    dialog.show();
    pollFor(std::chrono::milliseconds(200));
    // Both the grab and the reference are converted to RGB32 so their pixel values are compared in
    // one format.
    const QImage image = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.size(), QSize(580, 500));

    const QString path = QStringLiteral(SHELL_REFERENCE_DIR "/update_dialog_available.png");
    // When the variable is 1, the reference is overwritten with this grab and the comparison below
    // then passes.
    if (qEnvironmentVariableIntValue("KOLVANTO_UPDATE_REFERENCES") == 1) {
        ASSERT_TRUE(image.save(path));
    }
    const QImage reference(path);
    ASSERT_FALSE(reference.isNull()) << "missing " << path.toStdString();
    ASSERT_EQ(reference.size(), image.size());
    // Fails once 1% or more of the pixels, that is 2900 of 290000, differ by more than 24 in any
    // channel.
    EXPECT_LT(differingFraction(image, reference.convertToFormat(QImage::Format_RGB32), 24), 0.01);
}

} // namespace

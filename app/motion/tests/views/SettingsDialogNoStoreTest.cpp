// Runs with a session bus address that leads nowhere (see the test's main).
#include "QtPrinters.h"
#include "SettingsTestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// Checks the settings dialog when no credential store can be reached. A plain password left in the
// settings file is shown in the dialog. After Apply, a typed password is kept only in the dialog's
// memory and the plain key is dropped from the settings. The notice stays visible on one line, and
// neither secret reaches any file under the sandbox roots.
TEST(SettingsWithoutCredentialStore, PasswordStaysInMemoryAndNoticeShows)
{
    const QByteArray legacy = "legacy-plain-secret";
    const QByteArray typed = "typed-session-secret";
    {
        // The inner scope destroys this QSettings, which writes its pending changes, before the
        // dialog opens and reads the legacy value.
        QSettings store = dialogStore();
        store.clear();
        store.setValue(QStringLiteral("mqtt/password"), QString::fromLatin1(legacy));
    }

    SettingsDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    SettingsControls controls(dialog);
    ASSERT_TRUE(controls.complete());

    // The dialog reports no store, so the password can only live in memory for this run.
    EXPECT_FALSE(dialog.credentialStoreAvailable());
    EXPECT_TRUE(controls.notice->isVisible());
    EXPECT_FALSE(controls.notice->text().isEmpty());
    EXPECT_FALSE(controls.notice->text().contains(QLatin1Char('\n')));
    EXPECT_EQ(dialog.mqttPassword(), QString::fromLatin1(legacy));

    controls.password->clear();
    QTest::keyClicks(controls.password, QString::fromLatin1(typed));
    QTest::mouseClick(controls.apply, Qt::LeftButton);

    EXPECT_EQ(dialog.mqttPassword(), QString::fromLatin1(typed));
    EXPECT_TRUE(controls.notice->isVisible());
    // Apply drops the plain key even though nothing can hold the password in its place.
    EXPECT_FALSE(dialogStore().contains(QStringLiteral("mqtt/password")));
    for (const QByteArray& secret : {legacy, typed})
        EXPECT_EQ(filesContaining(sandboxRoots(), secret), QStringList()) << secret.constData();

    // Cancel reloads from the store; the password of this run is still there.
    QTest::mouseClick(controls.cancel, Qt::LeftButton);
    EXPECT_EQ(dialog.mqttPassword(), QString::fromLatin1(typed));
    EXPECT_EQ(filesContaining(sandboxRoots(), typed), QStringList());
}

} // namespace

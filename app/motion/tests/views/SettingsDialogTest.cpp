/*
 * Drives the settings dialog through real clicks and key presses against a live Secret Service
 * session. Before and after each test, the fixture empties the dialog's settings and removes the
 * password entry, so every test starts from defaults. openDialog builds a fresh dialog, and that
 * is how tests see what was persisted. Passwords are read back through CredentialStore and, where
 * installed, the secret-tool client, while the settings file bytes and the sandbox files are
 * searched for the secret.
 */
#include "QtPrinters.h"
#include "SettingsTestSupport.h"

#include "views/CredentialStore.h"
#include "views/RobotLatencyField.h"

#include <QGroupBox>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

const QString kService = QStringLiteral("KolvantoMotion");
const QString kEntry = QStringLiteral("mqtt/password");

// Each call builds a new store under the same service name, so reads go to the store itself and
// not to anything the dialog holds.
CredentialStore credentials()
{
    return CredentialStore(kService);
}

// The password as another Secret Service client sees it; empty when secret-tool is absent.
QString lookupWithSecretTool(bool* available)
{
    // *available only says whether the executable was found; if the lookup does not finish within
    // 10 seconds the result is empty while *available stays true.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("secret-tool"));
    *available = !tool.isEmpty();
    if (!*available)
        return QString();
    QProcess p;
    // The entry is found only if the store files it with the service as the server attribute and
    // the entry key as the user attribute.
    p.start(tool, {QStringLiteral("lookup"), QStringLiteral("server"), kService,
                   QStringLiteral("user"), kEntry});
    if (!p.waitForFinished(10000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QSettings store = dialogStore();
        // Clearing and syncing before any dialog opens lets the defaults and range tests start
        // from nothing on disk.
        store.clear();
        store.sync();
        // Removal must report Ok, so without a reachable Secret Service on the session bus every
        // test stops here with the message naming what it needs.
        ASSERT_EQ(credentials().remove(kEntry), CredentialStore::Status::Ok)
            << "needs a Secret Service (gnome-keyring) in the D-Bus session; "
               "run through scripts/test.sh";
    }

    // The entry is removed again so a password typed in one test does not outlive it; the status
    // is ignored here.
    void TearDown() override { credentials().remove(kEntry); }

    void openDialog()
    {
        // Assigning a new dialog destroys the previous one, and the new one reads both stores
        // afresh, so calling openDialog again shows what Apply or a measurement persisted.
        dialog = std::make_unique<SettingsDialog>();
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        controls = std::make_unique<SettingsControls>(*dialog);
        ASSERT_TRUE(controls->complete());
    }

    // Clearing and then typing sends real key events, so the dialog gets edits as a user makes
    // them, leading and trailing spaces included.
    static void retype(QLineEdit* edit, const QString& text)
    {
        edit->clear();
        QTest::keyClicks(edit, text);
    }

    std::unique_ptr<SettingsDialog> dialog;
    std::unique_ptr<SettingsControls> controls;
};

TEST_F(SettingsTest, EmptyStoreShowsDefaults)
{
    openDialog();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Kolvanto Motion Studio - Settings"));
    EXPECT_EQ(dialog->minimumWidth(), 480);
    EXPECT_EQ(dialog->mqttHost(), QStringLiteral("localhost"));
    EXPECT_EQ(dialog->mqttPort(), 1883);
    EXPECT_EQ(dialog->mqttRobotId(), QStringLiteral("01"));
    EXPECT_EQ(dialog->mqttUsername(), QString());
    EXPECT_EQ(dialog->mqttPassword(), QString());
    EXPECT_EQ(dialog->mqttKeepalive(), 60);
    EXPECT_TRUE(dialog->mqttAutoConnect());
    EXPECT_EQ(dialog->txRateHz(), 20);
    EXPECT_EQ(dialog->workspaceDirectory(), QString());
    // 20 Hz gives a period of 1000 / 20 = 50 ms in the label.
    EXPECT_EQ(controls->rateLabel->text(), QStringLiteral("20 Hz (50 ms)"));
    EXPECT_TRUE(dialog->credentialStoreAvailable());
    EXPECT_FALSE(controls->notice->isVisible());

    // Group titles as shown on screen: "&&" is a literal ampersand, a lone "&" a mnemonic.
    // The one theme has no switch: a control that changes nothing is not offered.
    QStringList shownTitles;
    for (QGroupBox* group : dialog->findChildren<QGroupBox*>()) {
        QString title = group->title();
        // Each "&&" is swapped for a placeholder character, then the remaining lone "&" mnemonics
        // are dropped and the placeholder becomes one "&", so "Motion Library && Storage" reads
        // "Motion Library & Storage".
        title.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
        title.remove(QLatin1Char('&'));
        title.replace(QStringLiteral("\x01"), QStringLiteral("&"));
        shownTitles << title;
    }
    EXPECT_EQ(shownTitles, (QStringList{QStringLiteral("MQTT Robot Communication"),
                                        QStringLiteral("Motion Library & Storage")}));
    QStringList switches;
    for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
        switches << box->text();
    // Sorting makes the switch comparison independent of the order findChildren returns; the group
    // titles above are compared in that order.
    switches.sort();
    EXPECT_EQ(switches, (QStringList{QStringLiteral("Auto-connect to MQTT on startup"),
                                     QStringLiteral("Measured")}));
}

TEST_F(SettingsTest, StoredValuesAreLimitedToTheirRanges)
{
    // Each case stores a value, opens the dialog, checks the value shown, then checks that Apply
    // writes the shown value back; these cases bound the rate to 5..50, the port to 1..65535 and
    // the keepalive to 5..300.
    const struct
    {
        const char* key;
        int stored;
        int shown;
        const char* rateLabel; // only for the rate
    } cases[] = {
        {"tx/rate_hz", 100, 50, "50 Hz (20 ms)"}, {"tx/rate_hz", 1, 5, "5 Hz (200 ms)"},
        {"tx/rate_hz", 15, 15, "15 Hz (66 ms)"},  {"mqtt/port", 0, 1, nullptr},
        {"mqtt/port", 70000, 65535, nullptr},     {"mqtt/keepalive", 2, 5, nullptr},
        {"mqtt/keepalive", 1000, 300, nullptr},
    };
    // At 15 Hz the period is 1000 / 15 = 66.7 ms, shown as 66 ms, so the label truncates.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.stored));
        // The temporary QSettings is destroyed at the end of the statement and writes the value
        // before openDialog reads it.
        dialogStore().setValue(QLatin1String(c.key), c.stored);
        openDialog();
        const QString key = QLatin1String(c.key);
        const int shown = key == QStringLiteral("tx/rate_hz")  ? dialog->txRateHz()
                          : key == QStringLiteral("mqtt/port") ? dialog->mqttPort()
                                                               : dialog->mqttKeepalive();
        EXPECT_EQ(shown, c.shown);
        if (c.rateLabel) {
            EXPECT_EQ(controls->rateLabel->text(), QString::fromLatin1(c.rateLabel));
        }
        QTest::mouseClick(controls->apply, Qt::LeftButton);
        EXPECT_EQ(dialogStore().value(key).toInt(), c.shown);
    }
}

// The robot latency is what streaming measured until the user sets one; the measurement
// is kept apart, so it comes back when the user asks for it again, and a new measurement
// never overwrites the user's value.
TEST_F(SettingsTest, RobotLatencyIsMeasuredUnlessTheUserSetsIt)
{
    openDialog();
    // With Measured checked the number field is disabled and shows the measured value.
    EXPECT_TRUE(controls->latencyMeasured->isChecked());
    EXPECT_FALSE(controls->latency->isEnabled());
    EXPECT_EQ(dialog->robotLatencyMs(), 0) << "nothing measured yet";

    const int measured = 85;
    // recordMeasuredLatency updates the shown field and persists the value at once, as the fresh
    // dialog below shows.
    dialog->recordMeasuredLatency(measured);
    EXPECT_EQ(dialog->robotLatencyMs(), measured);
    EXPECT_EQ(controls->latency->value(), measured);
    openDialog();
    EXPECT_EQ(dialog->robotLatencyMs(), measured) << "a measurement is kept at once";

    // Clicking Measured unchecks it and enables the field, starting from the measured 85.
    QTest::mouseClick(controls->latencyMeasured, Qt::LeftButton);
    ASSERT_TRUE(controls->latency->isEnabled());
    EXPECT_EQ(controls->latency->value(), measured) << "adjusted from the measurement";
    const int chosen = measured + 35;
    // Focus and selectAll make the typed 120 replace 85 instead of being appended to it.
    controls->latency->setFocus();
    controls->latency->selectAll();
    QTest::keyClicks(controls->latency, QString::number(chosen));
    QTest::mouseClick(controls->apply, Qt::LeftButton);
    EXPECT_EQ(dialog->robotLatencyMs(), chosen);

    // This 60 ms measurement is stored apart from the chosen 120 ms, so the fresh dialog keeps 120
    // with Measured unchecked.
    dialog->recordMeasuredLatency(measured - 25);
    openDialog();
    EXPECT_FALSE(controls->latencyMeasured->isChecked());
    EXPECT_EQ(dialog->robotLatencyMs(), chosen) << "the user's value stands";
    // Checking Measured again brings back the latest measurement, 60 ms.
    QTest::mouseClick(controls->latencyMeasured, Qt::LeftButton);
    EXPECT_EQ(dialog->robotLatencyMs(), measured - 25);

    // Stored values beyond the field's range are brought within it.
    for (const int stored : {-40, RobotLatencyField::kMaxMs + 300}) {
        // Measured is stored as false so the stored number itself is shown; -40 becomes 0 and
        // kMaxMs + 300 becomes kMaxMs.
        QSettings store = dialogStore();
        store.setValue(QStringLiteral("robot/latency_measured"), false);
        store.setValue(QStringLiteral("robot/latency_ms"), stored);
        store.sync();
        openDialog();
        EXPECT_EQ(dialog->robotLatencyMs(), std::clamp(stored, 0, RobotLatencyField::kMaxMs));
    }
}

TEST_F(SettingsTest, RateLabelFollowsSlider)
{
    openDialog();
    const struct
    {
        int hz;
        const char* label;
    } cases[] = {
        {5, "5 Hz (200 ms)"}, {15, "15 Hz (66 ms)"}, {33, "33 Hz (30 ms)"}, {50, "50 Hz (20 ms)"}};
    for (const auto& c : cases) {
        // The label follows setValue as well as user moves; 33 Hz is 1000 / 33 = 30.3 ms, shown as
        // 30.
        controls->rate->setValue(c.hz);
        EXPECT_EQ(controls->rateLabel->text(), QString::fromLatin1(c.label));
    }
    controls->rate->setFocus();
    // Home moves the slider to its minimum of 5 through a key event.
    QTest::keyClick(controls->rate, Qt::Key_Home);
    EXPECT_EQ(controls->rateLabel->text(), QStringLiteral("5 Hz (200 ms)"));
    // A zero rate gives a 0 ms period in the label, with no division.
    EXPECT_EQ(SettingsDialog::rateLabelText(0), QStringLiteral("0 Hz (0 ms)"));
}

TEST_F(SettingsTest, ApplySavesTrimmedValuesAndKeepsPasswordBlanks)
{
    openDialog();
    retype(controls->host, QStringLiteral("  broker.lan  "));
    retype(controls->robotId, QStringLiteral(" 07 "));
    retype(controls->username, QStringLiteral(" bob "));
    // The password keeps its spaces; every other text field is trimmed before it is stored.
    retype(controls->password, QStringLiteral("  s3cret pw "));
    retype(controls->workspace, QStringLiteral("  /srv/motions  "));
    controls->port->setValue(8883);
    controls->keepalive->setValue(90);
    controls->autoConnect->setFocus();
    // Space turns auto-connect from its default on to off, which is stored as false.
    QTest::keyClick(controls->autoConnect, Qt::Key_Space);
    controls->rate->setValue(25);

    QSignalSpy applied(dialog.get(), &SettingsDialog::settingsApplied);
    // Apply emits settingsApplied once and leaves the dialog open, unlike OK.
    QTest::mouseClick(controls->apply, Qt::LeftButton);
    EXPECT_EQ(applied.count(), 1);
    EXPECT_TRUE(dialog->isVisible());

    const struct
    {
        const char* key;
        QVariant expected;
    } stored[] = {
        {"mqtt/host", QStringLiteral("broker.lan")},
        {"mqtt/port", 8883},
        {"mqtt/robot_id", QStringLiteral("07")},
        {"mqtt/username", QStringLiteral("bob")},
        {"mqtt/keepalive", 90},
        {"mqtt/autoconnect", false},
        {"workspace/directory", QStringLiteral("/srv/motions")},
        {"tx/rate_hz", 25},
    };
    QSettings store = dialogStore();
    for (const auto& s : stored) {
        SCOPED_TRACE(s.key);
        // Comparing as strings lets ints and bools match however QSettings hands them back.
        EXPECT_EQ(store.value(QLatin1String(s.key)).toString(), s.expected.toString());
    }
    EXPECT_EQ(dialog->mqttHost(), QStringLiteral("broker.lan"));
    EXPECT_EQ(dialog->mqttPassword(), QStringLiteral("  s3cret pw "));

    // A fresh dialog reads everything back, the password from the credential store.
    openDialog();
    EXPECT_EQ(dialog->mqttHost(), QStringLiteral("broker.lan"));
    EXPECT_EQ(dialog->mqttPort(), 8883);
    EXPECT_EQ(dialog->mqttRobotId(), QStringLiteral("07"));
    EXPECT_EQ(dialog->mqttUsername(), QStringLiteral("bob"));
    EXPECT_EQ(dialog->mqttPassword(), QStringLiteral("  s3cret pw "));
    EXPECT_EQ(dialog->mqttKeepalive(), 90);
    EXPECT_FALSE(dialog->mqttAutoConnect());
    EXPECT_EQ(dialog->txRateHz(), 25);
    EXPECT_EQ(dialog->workspaceDirectory(), QStringLiteral("/srv/motions"));
}

TEST_F(SettingsTest, PasswordLivesInTheCredentialStoreOnly)
{
    const QString secret = QStringLiteral("k33p-0ut-of-files");
    openDialog();
    retype(controls->password, secret);
    QTest::mouseClick(controls->apply, Qt::LeftButton);

    QString fromStore;
    ASSERT_EQ(credentials().read(kEntry, &fromStore), CredentialStore::Status::Ok);
    EXPECT_EQ(fromStore, secret);
    bool toolAvailable = false;
    // secret-tool cross-checks the entry only where it is installed; otherwise the CredentialStore
    // read above is the only check.
    const QString fromTool = lookupWithSecretTool(&toolAvailable);
    if (toolAvailable) {
        EXPECT_EQ(fromTool, secret);
    }

    const QByteArray file = dialogStoreBytes();
    EXPECT_FALSE(file.isEmpty());
    // The settings file must contain neither the secret nor the word "password", so no key of that
    // name is left in it.
    EXPECT_FALSE(file.contains(secret.toUtf8()));
    EXPECT_FALSE(file.contains("password"));
    // An empty list means no file under the sandbox roots holds the secret.
    EXPECT_EQ(filesContaining(sandboxRoots(), secret.toUtf8()), QStringList());

    // Clearing the field removes the entry.
    controls->password->clear();
    // OK with an empty field deletes the entry instead of storing an empty password.
    QTest::mouseClick(controls->ok, Qt::LeftButton);
    EXPECT_EQ(credentials().read(kEntry, &fromStore), CredentialStore::Status::NotFound);
}

TEST_F(SettingsTest, LegacyPlainPasswordMigratesOnSave)
{
    // Apply removes the plain key in both cases; the store then holds what was shown, which is the
    // legacy value when the store was empty and the store's own value otherwise.
    const struct
    {
        const char* what;
        const char* legacy;
        const char* inStore; // nullptr: nothing stored yet
        const char* shown;
    } cases[] = {
        {"legacy only", "old-plain-secret", nullptr, "old-plain-secret"},
        {"store wins", "old-plain-secret", "newer-secret", "newer-secret"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without the entry, since the fixture clears it only once per test.
        credentials().remove(kEntry);
        dialogStore().setValue(QStringLiteral("mqtt/password"), QLatin1String(c.legacy));
        if (c.inStore) {
            ASSERT_EQ(credentials().write(kEntry, QLatin1String(c.inStore)),
                      CredentialStore::Status::Ok);
        }
        openDialog();
        EXPECT_EQ(dialog->mqttPassword(), QLatin1String(c.shown));

        QTest::mouseClick(controls->apply, Qt::LeftButton);
        EXPECT_FALSE(dialogStore().contains(QStringLiteral("mqtt/password")));
        EXPECT_FALSE(dialogStoreBytes().contains(c.legacy));
        QString fromStore;
        ASSERT_EQ(credentials().read(kEntry, &fromStore), CredentialStore::Status::Ok);
        EXPECT_EQ(fromStore, QLatin1String(c.shown));
    }
}

TEST_F(SettingsTest, CancelDiscardsEditsAndOkAccepts)
{
    dialogStore().setValue(QStringLiteral("mqtt/host"), QStringLiteral("stored.host"));
    openDialog();
    QSignalSpy applied(dialog.get(), &SettingsDialog::settingsApplied);
    retype(controls->host, QStringLiteral("edited.host"));
    EXPECT_EQ(dialog->mqttHost(), QStringLiteral("edited.host"));
    // Cancel reverts the field to the stored host, rejects and hides the dialog, and emits
    // nothing.
    QTest::mouseClick(controls->cancel, Qt::LeftButton);
    EXPECT_EQ(dialog->mqttHost(), QStringLiteral("stored.host"));
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(applied.count(), 0);
    EXPECT_EQ(dialogStore().value(QStringLiteral("mqtt/host")).toString(),
              QStringLiteral("stored.host"));

    // The same dialog is shown again, and OK stores the edit, emits once and accepts.
    dialog->show();
    retype(controls->host, QStringLiteral("ok.host"));
    QTest::mouseClick(controls->ok, Qt::LeftButton);
    EXPECT_EQ(applied.count(), 1);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialogStore().value(QStringLiteral("mqtt/host")).toString(),
              QStringLiteral("ok.host"));
}

} // namespace

/*
 * Builds the settings dialog for the broker connection, transmit rate, robot latency and workspace
 * folder. Values are loaded from QSettings when the dialog is built and written back by Apply or
 * OK. The password never goes into QSettings: it is kept in a CredentialStore, or in memory for
 * the session when no store is available. A plain value under the old key is used only as a
 * fallback and is removed on every save. Apply and OK both refuse to save until the robot ID
 * passes the protocol check, and Cancel reloads the stored values so that unsaved edits are
 * dropped.
 */
#include "views/SettingsDialog.h"

#include "KolvantoVersion.h"
#include "views/RobotLatencyField.h"
#include "views/StudioTheme.h"

#include "link/RobotProtocol.h"
#include "link/TransmitRate.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

const char* const kHostKey = "mqtt/host";
const char* const kPortKey = "mqtt/port";
const char* const kRobotIdKey = "mqtt/robot_id";
const char* const kUsernameKey = "mqtt/username";
// Where earlier versions kept the password in plain text; only read and removed now.
const char* const kLegacyPasswordKey = "mqtt/password";
const char* const kKeepaliveKey = "mqtt/keepalive";
const char* const kAutoConnectKey = "mqtt/autoconnect";
const char* const kWorkspaceKey = "workspace/directory";
const char* const kTxRateKey = "tx/rate_hz";
const char* const kLatencyKey = "robot/latency_ms";
const char* const kLatencyMeasuredKey = "robot/latency_measured";
const char* const kMeasuredLatencyKey = "robot/measured_latency_ms";

const char* const kCredentialService = kolvanto::version::kApplicationName;
// This names the entry in the credential store. It has the same text as the old QSettings key, but
// it lives in a different store.
const char* const kPasswordEntry = "mqtt/password";

// Every load and save opens a fresh QSettings under the organization and application names.
QSettings settingsStore()
{
    return QSettings(QString::fromLatin1(kolvanto::version::kOrganizationName),
                     QString::fromLatin1(kolvanto::version::kApplicationName));
}

QLineEdit* makeLineEdit(const QString& placeholder, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    return edit;
}

} // namespace

SettingsDialog::SettingsDialog(QWidget* parent)
    : QDialog(parent), m_credentials(QString::fromLatin1(kCredentialService))
{
    setWindowTitle(QStringLiteral("Kolvanto Motion Studio - Settings"));
    setMinimumWidth(480);
    // setupUi has to come first, because loadSettings writes into the widgets it creates.
    setupUi();
    loadSettings();
}

void SettingsDialog::setupUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    auto* mqttGroup = new QGroupBox(QStringLiteral("MQTT Robot Communication"), this);
    auto* form = new QFormLayout(mqttGroup);
    form->setSpacing(8);

    m_hostEdit = makeLineEdit(QStringLiteral("localhost"), mqttGroup);
    form->addRow(QStringLiteral("Broker Host:"), m_hostEdit);

    m_portSpin = new QSpinBox(mqttGroup);
    m_portSpin->setRange(1, 65535);
    // 1883 matches the fallback that loadSettings uses when no port is stored.
    m_portSpin->setValue(1883);
    form->addRow(QStringLiteral("Broker Port:"), m_portSpin);

    m_robotIdEdit = makeLineEdit(QString::fromLatin1(RobotProtocol::kDefaultRobotId), mqttGroup);
    form->addRow(QStringLiteral("Robot ID:"), m_robotIdEdit);
    m_robotIdError = new QLabel(mqttGroup);
    m_robotIdError->setObjectName(QStringLiteral("robotIdError"));
    m_robotIdError->setStyleSheet(StudioTheme::style(StudioTheme::WidgetStyle::FieldError));
    m_robotIdError->setWordWrap(true);
    m_robotIdError->setVisible(false);
    form->addRow(QString(), m_robotIdError);
    // textEdited fires only when the user types, not on setText, so a reload does not hide the
    // error; Cancel hides it explicitly.
    connect(m_robotIdEdit, &QLineEdit::textEdited, m_robotIdError, &QLabel::hide);

    m_usernameEdit = makeLineEdit(QStringLiteral("(Optional)"), mqttGroup);
    form->addRow(QStringLiteral("Username:"), m_usernameEdit);

    m_passwordEdit = makeLineEdit(QStringLiteral("(Optional)"), mqttGroup);
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Password:"), m_passwordEdit);

    m_credentialNotice = new QLabel(
        QStringLiteral("No secure password storage available: the password is kept for this "
                       "session only."),
        mqttGroup);
    m_credentialNotice->setObjectName(QStringLiteral("credentialNotice"));
    m_credentialNotice->setStyleSheet(StudioTheme::style(StudioTheme::WidgetStyle::FieldNotice));
    // The notice stays hidden until loadPassword or savePassword finds the credential store
    // unusable.
    m_credentialNotice->setVisible(false);
    form->addRow(QString(), m_credentialNotice);

    m_keepaliveSpin = new QSpinBox(mqttGroup);
    // A stored keepalive outside 5..300 s is clamped to the range by the spin box when it is
    // loaded.
    m_keepaliveSpin->setRange(5, 300);
    m_keepaliveSpin->setValue(60);
    m_keepaliveSpin->setSuffix(QStringLiteral(" s"));
    form->addRow(QStringLiteral("Keepalive:"), m_keepaliveSpin);

    m_autoConnectCheck =
        new QCheckBox(QStringLiteral("Auto-connect to MQTT on startup"), mqttGroup);
    m_autoConnectCheck->setChecked(true);
    form->addRow(new QLabel(QString(), mqttGroup), m_autoConnectCheck);

    auto* rateRow = new QHBoxLayout;
    m_txRateSlider = new QSlider(Qt::Horizontal, mqttGroup);
    m_txRateSlider->setRange(TransmitRate::kMinHz, TransmitRate::kMaxHz);
    m_txRateSlider->setValue(TransmitRate::kDefaultHz);
    m_txRateSlider->setTickPosition(QSlider::TicksBelow);
    m_txRateSlider->setTickInterval(5);
    m_txRateSlider->setToolTip(
        QStringLiteral("Robot servo position transmission rate (recommended: 15-25 Hz to prevent "
                       "overwhelming ESP8266 controller)"));
    connect(m_txRateSlider, &QSlider::valueChanged, this, &SettingsDialog::onTxRateSliderChanged);
    rateRow->addWidget(m_txRateSlider, 1);
    // The label starts at the default rate; loadSettings replaces it with the stored one.
    m_txRateLabel = new QLabel(rateLabelText(TransmitRate::kDefaultHz), mqttGroup);
    m_txRateLabel->setFixedWidth(95);
    m_txRateLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_txRateLabel->setStyleSheet(StudioTheme::style(StudioTheme::WidgetStyle::RateValue));
    rateRow->addWidget(m_txRateLabel);
    form->addRow(QStringLiteral("Transmission Rate:"), rateRow);
    m_latencyField = new RobotLatencyField(mqttGroup);
    form->addRow(QStringLiteral("Robot latency:"), m_latencyField);
    layout->addWidget(mqttGroup);

    // "&&" shows a literal ampersand instead of a mnemonic underline.
    auto* storageGroup = new QGroupBox(QStringLiteral("Motion Library && Storage"), this);
    auto* storageRow = new QHBoxLayout(storageGroup);
    m_workspaceEdit = makeLineEdit(QStringLiteral("Custom workspace directory..."), storageGroup);
    storageRow->addWidget(m_workspaceEdit);
    auto* browseBtn = new QPushButton(QStringLiteral("Browse..."), storageGroup);
    connect(browseBtn, &QPushButton::clicked, this, &SettingsDialog::onBrowseWorkspaceClicked);
    storageRow->addWidget(browseBtn);
    layout->addWidget(storageGroup);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    auto* applyBtn = new QPushButton(QStringLiteral("Apply"), this);
    connect(applyBtn, &QPushButton::clicked, this, &SettingsDialog::onApplyClicked);
    buttonRow->addWidget(applyBtn);
    auto* okBtn = new QPushButton(QStringLiteral("OK"), this);
    okBtn->setDefault(true);
    connect(okBtn, &QPushButton::clicked, this, &SettingsDialog::onOkClicked);
    buttonRow->addWidget(okBtn);
    auto* cancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    connect(cancelBtn, &QPushButton::clicked, this, &SettingsDialog::onCancelClicked);
    buttonRow->addWidget(cancelBtn);
    layout->addLayout(buttonRow);
}

QString SettingsDialog::rateLabelText(int hz)
{
    // The period is truncated to whole milliseconds, so 15 Hz shows 66 ms. A rate below 1 shows 0
    // ms instead of dividing by zero.
    const int periodMs = hz < 1 ? 0 : 1000 / hz;
    return QStringLiteral("%1 Hz (%2 ms)").arg(hz).arg(periodMs);
}

QString SettingsDialog::mqttHost() const
{
    return m_hostEdit->text().trimmed();
}

int SettingsDialog::mqttPort() const
{
    return m_portSpin->value();
}

QString SettingsDialog::mqttRobotId() const
{
    return m_robotIdEdit->text().trimmed();
}

QString SettingsDialog::mqttUsername() const
{
    return m_usernameEdit->text().trimmed();
}

QString SettingsDialog::mqttPassword() const
{
    // Unlike the other text fields the password is not trimmed, so leading or trailing spaces stay
    // part of it.
    return m_passwordEdit->text();
}

int SettingsDialog::mqttKeepalive() const
{
    return m_keepaliveSpin->value();
}

bool SettingsDialog::mqttAutoConnect() const
{
    return m_autoConnectCheck->isChecked();
}

int SettingsDialog::txRateHz() const
{
    return m_txRateSlider ? m_txRateSlider->value() : TransmitRate::kDefaultHz;
}

int SettingsDialog::robotLatencyMs() const
{
    return m_latencyField->latencyMs();
}

QString SettingsDialog::workspaceDirectory() const
{
    return m_workspaceEdit->text().trimmed();
}

void SettingsDialog::setCredentialStoreAvailable(bool available)
{
    m_credentialStoreAvailable = available;
    m_credentialNotice->setVisible(!available);
}

QString SettingsDialog::loadPassword(const QString& legacyPlainPassword)
{
    QString password;
    // read fills password only on Ok. Each of the three results decides both what is returned and
    // whether the notice is shown.
    switch (m_credentials.read(QString::fromLatin1(kPasswordEntry), &password)) {
    case CredentialStore::Status::Ok:
        setCredentialStoreAvailable(true);
        return password;
    case CredentialStore::Status::NotFound:
        setCredentialStoreAvailable(true);
        // The store works but holds no entry. The old plain value is returned here, and the next
        // save moves it into the store and deletes the plain copy.
        return legacyPlainPassword;
    case CredentialStore::Status::Unavailable:
        break;
    }
    setCredentialStoreAvailable(false);
    // The store is unusable. A password kept earlier by this dialog object comes before the old
    // plain value.
    return m_sessionPassword.isEmpty() ? legacyPlainPassword : m_sessionPassword;
}

void SettingsDialog::savePassword(const QString& password)
{
    const QString entry = QString::fromLatin1(kPasswordEntry);
    const CredentialStore::Status status =
        password.isEmpty() ? m_credentials.remove(entry) : m_credentials.write(entry, password);
    const bool stored = status == CredentialStore::Status::Ok;
    setCredentialStoreAvailable(stored);
    // Only Ok counts as stored. Otherwise the password is kept in memory, and only for as long as
    // this dialog object exists.
    m_sessionPassword = stored ? QString() : password;
}

void SettingsDialog::loadSettings()
{
    QSettings settings = settingsStore();
    m_hostEdit->setText(settings.value(kHostKey, QStringLiteral("localhost")).toString());
    m_portSpin->setValue(settings.value(kPortKey, 1883).toInt());
    m_robotIdEdit->setText(
        settings.value(kRobotIdKey, QString::fromLatin1(RobotProtocol::kDefaultRobotId))
            .toString());
    m_usernameEdit->setText(settings.value(kUsernameKey).toString());
    m_passwordEdit->setText(loadPassword(settings.value(kLegacyPasswordKey).toString()));
    m_keepaliveSpin->setValue(settings.value(kKeepaliveKey, 60).toInt());
    m_autoConnectCheck->setChecked(settings.value(kAutoConnectKey, true).toBool());
    m_workspaceEdit->setText(settings.value(kWorkspaceKey).toString());
    const int rate =
        TransmitRate::limited(settings.value(kTxRateKey, TransmitRate::kDefaultHz).toInt());
    m_txRateSlider->setValue(rate);
    // setValue emits valueChanged only when the value changes, so the label is updated directly in
    // case the stored rate equals the current one.
    onTxRateSliderChanged(rate);
    const QVariant measured = settings.value(kMeasuredLatencyKey);
    // A missing key gives nullopt, so the field says nothing has been measured. A stored value is
    // clamped by setMeasuredMs.
    m_latencyField->setMeasuredMs(measured.isValid() ? std::optional<int>(measured.toInt())
                                                     : std::nullopt);
    // Setting the checkbox from code fires toggled but not clicked, so loading the saved choice
    // never copies the measurement over the stored user value set on the next line.
    m_latencyField->setUsesMeasured(settings.value(kLatencyMeasuredKey, true).toBool());
    m_latencyField->setChosenMs(settings.value(kLatencyKey, 0).toInt());
}

void SettingsDialog::recordMeasuredLatency(int ms)
{
    const std::optional<int> before = m_latencyField->measuredMs();
    m_latencyField->setMeasuredMs(ms);
    // The comparison happens after clamping, so a repeat measurement, or 800 ms arriving when 500
    // is already stored, causes no write.
    if (m_latencyField->measuredMs() == before)
        return;
    QSettings settings = settingsStore();
    // Only the measurement is written. Other edits in the open dialog stay unsaved until Apply or
    // OK.
    settings.setValue(kMeasuredLatencyKey, *m_latencyField->measuredMs());
    settings.sync();
}

void SettingsDialog::saveSettings()
{
    QSettings settings = settingsStore();
    settings.setValue(kHostKey, mqttHost());
    settings.setValue(kPortKey, mqttPort());
    settings.setValue(kRobotIdKey, mqttRobotId());
    settings.setValue(kUsernameKey, mqttUsername());
    settings.setValue(kKeepaliveKey, mqttKeepalive());
    settings.setValue(kAutoConnectKey, mqttAutoConnect());
    settings.setValue(kWorkspaceKey, workspaceDirectory());
    settings.setValue(kTxRateKey, txRateHz());
    settings.setValue(kLatencyMeasuredKey, m_latencyField->usesMeasured());
    settings.setValue(kLatencyKey, m_latencyField->chosenMs());
    savePassword(mqttPassword());
    // The plain copy goes whatever happened above: a password never stays in this file.
    settings.remove(kLegacyPasswordKey);
    settings.sync();
}

void SettingsDialog::onBrowseWorkspaceClicked()
{
    const QString dir =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Select Custom Workspace Directory"),
                                          m_workspaceEdit->text(), QFileDialog::ShowDirsOnly);
    // The folder dialog returns an empty string when it is cancelled, and the previous path is
    // kept.
    if (!dir.isEmpty())
        m_workspaceEdit->setText(dir);
}

void SettingsDialog::onTxRateSliderChanged(int value)
{
    m_txRateLabel->setText(rateLabelText(value));
}

bool SettingsDialog::acceptRobotId()
{
    const QString problem = RobotProtocol::robotIdProblem(mqttRobotId());
    m_robotIdError->setText(problem);
    // An empty problem string means the ID is acceptable; otherwise the message is shown under the
    // field and focus moves to it.
    m_robotIdError->setVisible(!problem.isEmpty());
    if (!problem.isEmpty())
        m_robotIdEdit->setFocus();
    return problem.isEmpty();
}

void SettingsDialog::onApplyClicked()
{
    if (!acceptRobotId())
        return;
    saveSettings();
    // The signal comes after saving, so listeners that read the settings get the new values.
    emit settingsApplied();
}

void SettingsDialog::onOkClicked()
{
    if (!acceptRobotId())
        return;
    saveSettings();
    emit settingsApplied();
    accept();
}

void SettingsDialog::onCancelClicked()
{
    // Reloading puts the stored values back into the widgets, and also checks the credential store
    // again, so the next time the dialog is shown it opens without the discarded edits.
    loadSettings();
    m_robotIdError->hide();
    reject();
}

#pragma once

#include "views/CredentialStore.h"

#include <QDialog>

class QCheckBox;
class RobotLatencyField;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;

// Edits the broker, robot identity, streaming rate and latency, workspace folder and theme
// switch.
// Settings live in the "Kolvanto"/"KolvantoMotion" store; the MQTT password lives in the
// platform's credential storage, or for this run only when there is none.
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SettingsDialog(QWidget* parent = nullptr);

    QString mqttHost() const;
    int mqttPort() const;
    QString mqttRobotId() const;
    QString mqttUsername() const;
    QString mqttPassword() const;
    int mqttKeepalive() const;
    bool mqttAutoConnect() const;
    int txRateHz() const;
    // How far the stream runs ahead of the playhead to make up for the robot's delay.
    int robotLatencyMs() const;
    QString workspaceDirectory() const;

    // False once the credential storage could not be reached in this run.
    bool credentialStoreAvailable() const { return m_credentialStoreAvailable; }

    void loadSettings();
    void saveSettings();
    // Kept at once, apart from the fields the user may be editing; it becomes the latency
    // where the user has not set one.
    void recordMeasuredLatency(int ms);

    static QString rateLabelText(int hz);

signals:
    void settingsApplied();

public slots:
    void onBrowseWorkspaceClicked();
    void onTxRateSliderChanged(int value);
    void onApplyClicked();
    void onOkClicked();
    void onCancelClicked();

private:
    void setupUi();
    QString loadPassword(const QString& legacyPlainPassword);
    void savePassword(const QString& password);
    void setCredentialStoreAvailable(bool available);
    // Shows why the robot id cannot be used, next to its field; false when it cannot.
    bool acceptRobotId();

    CredentialStore m_credentials;
    bool m_credentialStoreAvailable = true;
    // Only used while no credential storage is reachable; never written anywhere.
    QString m_sessionPassword;

    QLineEdit* m_hostEdit = nullptr;
    QSpinBox* m_portSpin = nullptr;
    QLineEdit* m_robotIdEdit = nullptr;
    QLabel* m_robotIdError = nullptr;
    QLineEdit* m_usernameEdit = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
    QLabel* m_credentialNotice = nullptr;
    QSpinBox* m_keepaliveSpin = nullptr;
    QCheckBox* m_autoConnectCheck = nullptr;
    QSlider* m_txRateSlider = nullptr;
    QLabel* m_txRateLabel = nullptr;
    RobotLatencyField* m_latencyField = nullptr;
    QLineEdit* m_workspaceEdit = nullptr;
};

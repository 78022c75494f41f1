#pragma once

#include <QString>

// The operating system's protected credential storage (the Secret Service on Linux),
// reached synchronously. Secrets never fall back to a plain-text file.
class CredentialStore
{
public:
    enum class Status
    {
        Ok,
        NotFound,
        Unavailable
    };

    explicit CredentialStore(QString service);

    Status read(const QString& key, QString* secret) const;
    Status write(const QString& key, const QString& secret) const;
    // Removing an entry that does not exist counts as success.
    Status remove(const QString& key) const;

    QString service() const { return m_service; }

private:
    QString m_service;
};

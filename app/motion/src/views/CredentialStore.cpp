#include "views/CredentialStore.h"

#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <utility>

namespace {

CredentialStore::Status statusOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return CredentialStore::Status::Ok;
    case QKeychain::EntryNotFound:
        return CredentialStore::Status::NotFound;
    default:
        return CredentialStore::Status::Unavailable;
    }
}

// A store that never answers (a prompt nobody can see, a hung service) must not freeze
// the program; this leaves a person time to answer an unlock prompt.
constexpr int kJobTimeoutMs = 30000;

// Runs a job to completion in a local event loop; the job deletes itself afterwards.
CredentialStore::Status runJob(QKeychain::Job* job)
{
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QEventLoop loop;
    QKeychain::Error result = QKeychain::OtherError;
    bool done = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* finished) {
        result = finished->error();
        done = true;
        loop.quit();
    });
    QTimer::singleShot(kJobTimeoutMs, &loop, &QEventLoop::quit);
    job->start();
    if (!done)
        loop.exec();
    if (!done) {
        // Late answers must not reach this frame's locals; the job still cleans up itself.
        QObject::disconnect(job, nullptr, nullptr, nullptr);
        return CredentialStore::Status::Unavailable;
    }
    return statusOf(result);
}

} // namespace

CredentialStore::CredentialStore(QString service) : m_service(std::move(service)) {}

CredentialStore::Status CredentialStore::read(const QString& key, QString* secret) const
{
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    QString text;
    QObject::connect(job, &QKeychain::Job::finished, job, [&text](QKeychain::Job* finished) {
        if (finished->error() == QKeychain::NoError)
            text = static_cast<QKeychain::ReadPasswordJob*>(finished)->textData();
    });
    const Status status = runJob(job);
    if (status == Status::Ok && secret)
        *secret = text;
    return status;
}

CredentialStore::Status CredentialStore::write(const QString& key, const QString& secret) const
{
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(secret);
    return runJob(job);
}

CredentialStore::Status CredentialStore::remove(const QString& key) const
{
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    const Status status = runJob(job);
    return status == Status::NotFound ? Status::Ok : status;
}

#include "platform/secrets/ZUVKeychainSecretStore.h"

#include <qt6keychain/keychain.h>

#include <QDebug>
#include <QEventLoop>
#include <QTimer>

#include <optional>

namespace {

struct JobOutcome
{
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString text;
};

// Starts job and waits for it; nothing when it did not finish in time. The job deletes itself
// once finished (QtKeychain's auto-delete), also when it finishes after we stopped waiting.
std::optional<JobOutcome> runJob(QKeychain::Job *job, std::chrono::milliseconds timeout)
{
    job->setAutoDelete(true);
    // Never let QtKeychain fall back to a settings file in the clear.
    job->setInsecureFallback(false);

    std::optional<JobOutcome> outcome;
    QEventLoop loop;
    // The loop is the context: a job that finishes after the time-out reports to no one.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&outcome, &loop](QKeychain::Job *finished) {
        outcome = JobOutcome {finished->error(), finished->errorString(), {}};
        if (const auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
            outcome->text = read->textData();
        loop.quit();
    });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    job->start();
    if (!outcome)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return outcome;
}

QString failureReason(const std::optional<JobOutcome> &outcome)
{
    return outcome ? outcome->errorString : QStringLiteral("no answer in time");
}

} // namespace

ZUVKeychainSecretStore::ZUVKeychainSecretStore(QString service, std::chrono::milliseconds timeout)
    : m_service(std::move(service))
    , m_timeout(timeout)
{ }

QString ZUVKeychainSecretStore::value(const QString &key)
{
    if (const auto cached = m_cache.constFind(key); cached != m_cache.cend())
        return *cached;

    QString text;
    if (m_keyringReachable) {
        auto *job = new QKeychain::ReadPasswordJob(m_service); // deletes itself
        job->setKey(key);
        const std::optional<JobOutcome> outcome = runJob(job, m_timeout);
        if (outcome && outcome->error == QKeychain::NoError)
            text = outcome->text;
        else if (!outcome || outcome->error != QKeychain::EntryNotFound)
            loseKeyring(failureReason(outcome));
    }
    m_cache.insert(key, text);
    return text;
}

void ZUVKeychainSecretStore::setValue(const QString &key, const QString &value)
{
    if (value.isEmpty()) {
        remove(key);
        return;
    }
    m_cache.insert(key, value);
    if (!m_keyringReachable)
        return;

    auto *job = new QKeychain::WritePasswordJob(m_service); // deletes itself
    job->setKey(key);
    job->setTextData(value);
    const std::optional<JobOutcome> outcome = runJob(job, m_timeout);
    if (!outcome || outcome->error != QKeychain::NoError)
        loseKeyring(failureReason(outcome));
}

void ZUVKeychainSecretStore::remove(const QString &key)
{
    m_cache.insert(key, QString());
    if (!m_keyringReachable)
        return;

    auto *job = new QKeychain::DeletePasswordJob(m_service); // deletes itself
    job->setKey(key);
    const std::optional<JobOutcome> outcome = runJob(job, m_timeout);
    if (!outcome || (outcome->error != QKeychain::NoError && outcome->error != QKeychain::EntryNotFound))
        loseKeyring(failureReason(outcome));
}

void ZUVKeychainSecretStore::loseKeyring(const QString &reason)
{
    if (!m_keyringReachable)
        return;
    m_keyringReachable = false;
    qWarning().nospace() << "The system keyring is not reachable (" << reason
                         << "); the password and the session token are kept for this run only";
}

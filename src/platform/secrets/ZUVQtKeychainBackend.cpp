/*
 * Maps the three backend operations onto QtKeychain jobs under one service name: each operation
 * builds its job and hands it to start(), which turns the job's finished signal into a single
 * Result for the answer. The signal is received through m_answers, so an answer from a job that
 * outlives the backend is dropped along with that connection.
 */
#include "platform/secrets/ZUVQtKeychainBackend.h"

#include <qt6keychain/keychain.h>

namespace {

// Starts job; answer gets its outcome. The job deletes itself once finished, also when the
// backend that started it is gone by then.
void start(QKeychain::Job *job, const QString &key, QObject *context, ZUVKeyringBackend::Answer answer)
{
    job->setAutoDelete(true);
    // With the fallback off, a keyring that cannot be reached makes the job fail, and the answer
    // then carries Status::Failed.
    job->setInsecureFallback(false);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, context, [answer = std::move(answer)](QKeychain::Job *finished) {
        ZUVKeyringBackend::Result result;
        // A missing entry is NotFound, not Failed, so it counts as nothing stored and is not
        // reported as a failure.
        if (finished->error() == QKeychain::EntryNotFound) {
            result.status = ZUVKeyringBackend::Status::NotFound;
        } else if (finished->error() != QKeychain::NoError) {
            result.status = ZUVKeyringBackend::Status::Failed;
            result.error = finished->errorString();
        } else if (const auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished)) {
            result.text = read->textData();
        }
        answer(result);
    });
    job->start();
}

} // namespace

ZUVQtKeychainBackend::ZUVQtKeychainBackend(QString service)
    : m_service(std::move(service))
{ }

ZUVQtKeychainBackend::~ZUVQtKeychainBackend() = default;

void ZUVQtKeychainBackend::read(const QString &key, Answer answer)
{
    start(new QKeychain::ReadPasswordJob(m_service), key, &m_answers, std::move(answer)); // deletes itself
}

void ZUVQtKeychainBackend::write(const QString &key, const QString &value, Answer answer)
{
    auto *job = new QKeychain::WritePasswordJob(m_service); // deletes itself
    job->setTextData(value);
    start(job, key, &m_answers, std::move(answer));
}

void ZUVQtKeychainBackend::remove(const QString &key, Answer answer)
{
    start(new QKeychain::DeletePasswordJob(m_service), key, &m_answers, std::move(answer)); // deletes itself
}

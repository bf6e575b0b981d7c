/*
 * Keeps one entry per key in memory and drives the keyring behind it: change() and load() put an
 * operation in the entry's next slot, startNext() runs it when nothing runs for that key, and
 * finished() takes the backend's answer and starts whatever was queued meanwhile. A read fills the
 * value only if nothing was changed here, and a timer marks the key known if the read does not
 * answer in time. After each such step runReadyWaiters() calls the waiters whose keys are known,
 * or that wait for writes to settle.
 */
#include "platform/secrets/ZUVKeychainSecretStore.h"

#include "platform/secrets/ZUVQtKeychainBackend.h"

#include <QDebug>
#include <QTimer>

ZUVKeychainSecretStore::ZUVKeychainSecretStore(const QString &service, std::chrono::milliseconds readTimeout)
    : ZUVKeychainSecretStore(std::make_unique<ZUVQtKeychainBackend>(service), readTimeout)
{ }

ZUVKeychainSecretStore::ZUVKeychainSecretStore(
    std::unique_ptr<ZUVKeyringBackend> backend, std::chrono::milliseconds readTimeout)
    : m_backend(std::move(backend))
    , m_readTimeout(readTimeout)
{ }

ZUVKeychainSecretStore::~ZUVKeychainSecretStore() = default;

QString ZUVKeychainSecretStore::value(const QString &key)
{
    load({key});
    return m_entries.value(key).value;
}

void ZUVKeychainSecretStore::setValue(const QString &key, const QString &value)
{
    // An empty value becomes a removal, so the keyring is never given an empty entry.
    if (value.isEmpty())
        remove(key);
    else
        change(key, value, Operation::Kind::Write);
}

void ZUVKeychainSecretStore::remove(const QString &key)
{
    change(key, QString(), Operation::Kind::Remove);
}

void ZUVKeychainSecretStore::change(const QString &key, const QString &value, Operation::Kind kind)
{
    Entry &entry = m_entries[key];
    entry.value = value;
    entry.known = true;
    entry.changedHere = true;
    // Replaces a change (or the first read) that has not started: only the latest one matters.
    entry.next = Operation {kind, value};
    // Runs now only if nothing runs for the key; otherwise finished() starts it later. Example:
    // write A is running, then write B, then a removal: the removal replaces B in next, so the
    // keyring sees write A, then the removal.
    startNext(key);
    runReadyWaiters();
}

void ZUVKeychainSecretStore::load(const QStringList &keys)
{
    for (const QString &key : keys) {
        Entry &entry = m_entries[key];
        // Each key is read at most once per run; a key already changed here is known and is never
        // read.
        if (entry.readRequested || entry.known)
            continue;
        entry.readRequested = true;
        entry.next = Operation {Operation::Kind::Read, {}};
        startNext(key);
        // With m_timers as the context, a time-out still pending is dropped together with the
        // store.
        QTimer::singleShot(m_readTimeout, &m_timers, [this, key] { giveUpReading(key); });
    }
}

void ZUVKeychainSecretStore::whenLoaded(const QStringList &keys, QObject *context, std::function<void()> ready)
{
    load(keys);
    m_waiters.append(Waiter {keys, false, context, std::move(ready)});
    runReadyWaiters();
}

void ZUVKeychainSecretStore::whenSettled(QObject *context, std::function<void()> done)
{
    m_waiters.append(Waiter {{}, true, context, std::move(done)});
    runReadyWaiters();
}

bool ZUVKeychainSecretStore::isSettled() const
{
    for (const Entry &entry : m_entries) {
        // Reads do not count: a pending read leaves the store settled.
        const auto changes = [](const std::optional<Operation> &operation) {
            return operation && operation->kind != Operation::Kind::Read;
        };
        if (changes(entry.running) || changes(entry.next))
            return false;
    }
    return true;
}

void ZUVKeychainSecretStore::startNext(const QString &key)
{
    Entry &entry = m_entries[key];
    if (entry.running || !entry.next)
        return;
    entry.running = std::exchange(entry.next, std::nullopt);
    const Operation operation = *entry.running;
    // The backend answers later, never after it (and so this store) is gone.
    auto answer = [this, key, operation](const ZUVKeyringBackend::Result &result) { finished(key, operation, result); };
    switch (operation.kind) {
    case Operation::Kind::Read:
        m_backend->read(key, std::move(answer));
        break;
    case Operation::Kind::Write:
        m_backend->write(key, operation.value, std::move(answer));
        break;
    case Operation::Kind::Remove:
        m_backend->remove(key, std::move(answer));
        break;
    }
}

void ZUVKeychainSecretStore::finished(
    const QString &key, const Operation &operation, const ZUVKeyringBackend::Result &result)
{
    Entry &entry = m_entries[key];
    // Cleared first, so that startNext() below can run the operation queued meanwhile.
    entry.running.reset();
    if (result.status == ZUVKeyringBackend::Status::Failed)
        reportFailure(result.error);
    // A change made here is newer than any read answer. NotFound or Failed still mark the key
    // known with its value empty, and an answer arriving after the time-out still fills the value.
    if (operation.kind == Operation::Kind::Read && !entry.changedHere) {
        if (result.status == ZUVKeyringBackend::Status::Done)
            entry.value = result.text;
        entry.known = true;
    }
    startNext(key);
    runReadyWaiters();
}

void ZUVKeychainSecretStore::giveUpReading(const QString &key)
{
    Entry &entry = m_entries[key];
    if (entry.known)
        return;
    entry.known = true;
    if (!m_timeoutReported) {
        m_timeoutReported = true;
        qWarning() << "The system keyring did not answer in time; going on without the stored secrets";
    }
    runReadyWaiters();
}

bool ZUVKeychainSecretStore::allKnown(const QStringList &keys) const
{
    for (const QString &key : keys) {
        if (!m_entries.value(key).known)
            return false;
    }
    return true;
}

void ZUVKeychainSecretStore::runReadyWaiters()
{
    // Taken out before any runs: a callback may change the store or wait again.
    QList<Waiter> ready;
    // Computed once, before any callback runs, so writes made by a callback do not affect this
    // pass.
    const bool settled = isSettled();
    for (auto it = m_waiters.begin(); it != m_waiters.end();) {
        if (!it->context && it->ready) {
            it = m_waiters.erase(it);
        } else if (it->forSettling ? settled : allKnown(it->keys)) {
            ready.append(std::move(*it));
            it = m_waiters.erase(it);
        } else {
            ++it;
        }
    }
    // Checked again: an earlier callback in this pass may have destroyed the context.
    for (Waiter &waiter : ready) {
        if (waiter.context)
            waiter.ready();
    }
}

void ZUVKeychainSecretStore::reportFailure(const QString &reason)
{
    // Only the first failure is reported.
    if (!m_keyringReachable)
        return;
    m_keyringReachable = false;
    qWarning().nospace() << "The system keyring is not reachable (" << reason
                         << "); the password and the session token are kept for this run only";
}

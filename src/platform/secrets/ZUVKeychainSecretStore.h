#pragma once

#include "platform/secrets/ZUVKeyringBackend.h"
#include "platform/secrets/ZUVSecretStore.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

// Secrets in the system keyring, with the values in memory as the truth for the running client.
//
// Nothing waits on the keyring: value() answers from memory, setValue() and remove() change
// memory at once and then reach the keyring in the background, one operation at a time per key
// and in the order they were made (a removal after a slow write still removes; only a change
// overtaken by a later one before it started is skipped). A key's stored value is read once, in
// the background, from load() or its first value(); whenLoaded() waits for it by continuing in a
// callback. A read with no answer within the read time-out counts as nothing stored, so a
// keyring that never answers (a lock prompt nobody sees) delays no one for longer; a late answer
// still fills the value unless it was changed here meanwhile.
//
// When the keyring fails (no session bus, no keyring service, access refused) one console line
// says so; the values stay in memory for the run and are never written to a file in the clear.
class ZUVKeychainSecretStore final : public ZUVSecretStore
{
public:
    static constexpr std::chrono::milliseconds kReadTimeout = std::chrono::seconds(10);

    explicit ZUVKeychainSecretStore(
        const QString &service = QStringLiteral("ZUVClassroom"), std::chrono::milliseconds readTimeout = kReadTimeout);
    explicit ZUVKeychainSecretStore(
        std::unique_ptr<ZUVKeyringBackend> backend, std::chrono::milliseconds readTimeout = kReadTimeout);
    ~ZUVKeychainSecretStore() override;

    QString value(const QString &key) override;
    void setValue(const QString &key, const QString &value) override;
    void remove(const QString &key) override;
    void load(const QStringList &keys) override;
    void whenLoaded(const QStringList &keys, QObject *context, std::function<void()> ready) override;
    void whenSettled(QObject *context, std::function<void()> done) override;

    // False once the keyring has failed an operation.
    bool keyringReachable() const { return m_keyringReachable; }
    // True while no write or removal is waiting for the keyring.
    bool isSettled() const;

private:
    struct Operation
    {
        enum class Kind { Read, Write, Remove } kind;
        QString value;
    };
    struct Entry
    {
        QString value;
        bool known = false; // value is what this run goes by: read, changed here, or given up on
        bool changedHere = false;
        bool readRequested = false;
        std::optional<Operation> running;
        std::optional<Operation> next; // the latest operation not yet started
    };
    struct Waiter
    {
        QStringList keys; // empty: waits for the writes to settle
        bool forSettling = false;
        QPointer<QObject> context;
        std::function<void()> ready;
    };

    void change(const QString &key, const QString &value, Operation::Kind kind);
    void startNext(const QString &key);
    void finished(const QString &key, const Operation &operation, const ZUVKeyringBackend::Result &result);
    void giveUpReading(const QString &key);
    bool allKnown(const QStringList &keys) const;
    void runReadyWaiters();
    void reportFailure(const QString &reason);

    std::unique_ptr<ZUVKeyringBackend> m_backend;
    std::chrono::milliseconds m_readTimeout;
    bool m_keyringReachable = true;
    bool m_timeoutReported = false;
    QHash<QString, Entry> m_entries;
    QList<Waiter> m_waiters;
    QObject m_timers; // the context of the read time-outs: they end with the store
};

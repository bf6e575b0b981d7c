#pragma once

#include "platform/secrets/ZUVSecretStore.h"

#include <QHash>
#include <QString>

#include <chrono>

// Secrets in the system keyring (Secret Service, KWallet) through QtKeychain.
//
// Each key is read from the keyring once, on first use, and then served from memory; writes
// and removals go through to the keyring before they return. Callers wait in a local event loop
// that ignores user input, at most for the time-out.
//
// When the keyring cannot be reached (no session bus, no keyring service, access refused, no
// answer in time) one console line says so, and for the rest of the run secrets live in memory
// only: they are never written to a file in the clear instead.
class ZUVKeychainSecretStore final : public ZUVSecretStore
{
public:
    explicit ZUVKeychainSecretStore(
        QString service = QStringLiteral("ZUVClassroom"), std::chrono::milliseconds timeout = std::chrono::seconds(10));

    QString value(const QString &key) override;
    void setValue(const QString &key, const QString &value) override;
    void remove(const QString &key) override;

    // False once the keyring has failed; from then on secrets are kept for this run only.
    bool keyringReachable() const { return m_keyringReachable; }

private:
    void loseKeyring(const QString &reason);

    QString m_service;
    std::chrono::milliseconds m_timeout;
    bool m_keyringReachable = true;
    QHash<QString, QString> m_cache; // every key read or written so far; the empty text when absent
};

#pragma once

#include <QString>

#include <memory>

// Where the client keeps its secrets (the session token, the password).
// Reads are synchronous for callers; implementations load once, cache and write through.
class ZUVSecretStore
{
public:
    virtual ~ZUVSecretStore() = default;

    // The empty text when nothing is stored under the key.
    virtual QString value(const QString &key) = 0;
    virtual void setValue(const QString &key, const QString &value) = 0;
    virtual void remove(const QString &key) = 0;

    // The process-wide store: the system keyring unless another one was installed.
    static ZUVSecretStore &instance();
    // Replaces the process-wide store (tests install an in-memory one).
    static void setInstance(std::unique_ptr<ZUVSecretStore> store);
};

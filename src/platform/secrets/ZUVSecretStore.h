#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QObject;

// Where the client keeps its secrets (the session token, the password).
//
// The value in memory is the truth for the running client: value() answers at once and writes
// change it at once. A store backed by a slow service reads and writes it in the background;
// the few places that need a stored value from an earlier run wait for it with whenLoaded(),
// continuing in a callback, never by blocking.
class ZUVSecretStore
{
public:
    virtual ~ZUVSecretStore() = default;

    // The empty text when nothing is stored under the key, and while its stored value is still
    // being read.
    virtual QString value(const QString &key) = 0;
    virtual void setValue(const QString &key, const QString &value) = 0;
    virtual void remove(const QString &key) = 0;

    // Starts reading the stored values of keys, so that they are there when first needed.
    virtual void load(const QStringList &keys) { Q_UNUSED(keys) }
    // Runs ready on the GUI thread once the values of keys are known: at once when they already
    // are (or the store has no background), else later. Nothing runs once context is gone.
    virtual void whenLoaded(const QStringList &keys, QObject *context, std::function<void()> ready)
    {
        Q_UNUSED(keys)
        if (QPointer<QObject>(context))
            ready();
    }
    // Runs done once every write and removal made so far has reached where the store keeps it.
    virtual void whenSettled(QObject *context, std::function<void()> done) { whenLoaded({}, context, std::move(done)); }

    // The process-wide store: the system keyring unless another one was installed.
    static ZUVSecretStore &instance();
    // Replaces the process-wide store (tests install an in-memory one).
    static void setInstance(std::unique_ptr<ZUVSecretStore> store);
};

#pragma once

#include "platform/secrets/ZUVSecretStore.h"

#include <QHash>

// Keeps secrets for the life of the process only; the store of the tests.
class ZUVMemorySecretStore final : public ZUVSecretStore
{
public:
    QString value(const QString &key) override { return m_values.value(key); }
    void setValue(const QString &key, const QString &value) override { m_values.insert(key, value); }
    void remove(const QString &key) override { m_values.remove(key); }

private:
    QHash<QString, QString> m_values;
};

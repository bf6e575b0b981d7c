#pragma once

#include <QString>
#include <QVariant>

#include <optional>

// The one access path to the application's persistent settings. Every write reaches the disk
// before it returns. Secrets do not belong here (see ZUVUser).
class ZUVUserDefaults
{
public:
    ZUVUserDefaults() = delete;

    // An invalid value removes the key.
    static void setValue(const QVariant &value, const QString &key);
    // The stored value, or an invalid variant when the key is absent.
    static QVariant getValueWithKey(const QString &key);
    // The stored list, nothing when the key is absent; a stored empty list reads as an empty list.
    static std::optional<QVariantList> getMutArrayWithKey(const QString &key);
};

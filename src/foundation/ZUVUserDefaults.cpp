/*
 * Wraps one lazily built QSettings that every reader and writer shares.
 */
#include "foundation/ZUVUserDefaults.h"

#include <QDebug>
#include <QDir>
#include <QSettings>

namespace {
QSettings &settings()
{
    // Built with no arguments, so it takes the organization and application names set on the
    // application; the home folder is logged once, on first use.
    static QSettings store;
    static const bool announced = [] {
        qDebug().noquote() << QDir::homePath();
        return true;
    }();
    Q_UNUSED(announced);
    return store;
}
} // namespace

void ZUVUserDefaults::setValue(const QVariant &value, const QString &key)
{
    QSettings &store = settings();
    if (value.isValid())
        store.setValue(key, value);
    else
        store.remove(key);
    // Written to disk at once, not on the settings' own schedule.
    store.sync();
}

QVariant ZUVUserDefaults::getValueWithKey(const QString &key)
{
    return settings().value(key);
}

std::optional<QVariantList> ZUVUserDefaults::getMutArrayWithKey(const QString &key)
{
    QSettings &store = settings();
    if (!store.contains(key))
        return std::nullopt;
    return store.value(key).toList();
}

#include "foundation/ZUVLogMasking.h"

#include <QJsonArray>

namespace ZUVLogMasking {
namespace {

QJsonValue maskedValue(const QJsonValue &value, const QSet<QString> &keys)
{
    if (value.isObject())
        return masked(value.toObject(), keys);
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue &element : value.toArray())
            array.append(maskedValue(element, keys));
        return array;
    }
    return value;
}

} // namespace

const QSet<QString> &requestSecretKeys()
{
    static const QSet<QString> keys {QStringLiteral("passWord"), QStringLiteral("token")};
    return keys;
}

const QSet<QString> &answerSecretKeys()
{
    static const QSet<QString> keys {QStringLiteral("token"), QStringLiteral("channel_key"),
        QStringLiteral("signaling_key"), QStringLiteral("yunXinToken")};
    return keys;
}

QVariantMap masked(QVariantMap parameters, const QSet<QString> &keys)
{
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        if (keys.contains(it.key()) && !it.value().toString().isEmpty())
            it.value() = kMask;
    }
    return parameters;
}

QJsonObject masked(QJsonObject object, const QSet<QString> &keys)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (keys.contains(it.key()) && !(it.value().isString() && it.value().toString().isEmpty())
            && !it.value().isNull())
            it.value() = kMask;
        else
            it.value() = maskedValue(it.value(), keys);
    }
    return object;
}

} // namespace ZUVLogMasking

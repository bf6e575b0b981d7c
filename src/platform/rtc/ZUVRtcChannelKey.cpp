/*
 * Reads the two signed tokens of a channel key from JSON and the room number from a channel name;
 * anything malformed gives no value.
 */
#include "ZUVRtcChannelKey.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

std::optional<ZUVRtcChannelKey> ZUVRtcChannelKey::parse(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject o = document.object();
    const QJsonValue token = o.value(QStringLiteral("token"));
    const QJsonValue roomToken = o.value(QStringLiteral("room_token"));
    // Both fields must be non-empty strings; other fields are ignored.
    if (!token.isString() || !roomToken.isString() || token.toString().isEmpty() || roomToken.toString().isEmpty())
        return std::nullopt;
    return ZUVRtcChannelKey {token.toString(), roomToken.toString()};
}

std::optional<quint64> roomFromChannelName(const QString &channelName)
{
    // One to fifteen digits keeps the number below 10^15, inside quint64; leading zeros pass, so
    // "007" gives room 7, while "0" and "000" give no value.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,15}$"));
    if (!digits.match(channelName).hasMatch())
        return std::nullopt;
    const quint64 room = channelName.toULongLong();
    if (room == 0)
        return std::nullopt;
    return room;
}

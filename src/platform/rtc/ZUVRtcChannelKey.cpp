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
    if (!token.isString() || !roomToken.isString() || token.toString().isEmpty() || roomToken.toString().isEmpty())
        return std::nullopt;
    return ZUVRtcChannelKey {token.toString(), roomToken.toString()};
}

std::optional<quint64> roomFromChannelName(const QString &channelName)
{
    // Up to 2^53 - 1: exact in every JSON reader on the way.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,16}$"));
    constexpr quint64 largest = (quint64(1) << 53) - 1;
    if (!digits.match(channelName).hasMatch())
        return std::nullopt;
    const quint64 room = channelName.toULongLong();
    if (room == 0 || room > largest)
        return std::nullopt;
    return room;
}

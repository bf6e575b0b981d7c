#include "SfuKeys.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>

namespace {

constexpr quint64 kLargestExactJsonNumber = (quint64(1) << 53) - 1;

} // namespace

SfuKeys::SfuKeys(QByteArray secret)
    : m_secret(std::move(secret))
{ }

std::optional<SfuKeys> SfuKeys::fromSecretFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the SFU secret file %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    const QByteArray secret = file.readAll().trimmed();
    if (secret.isEmpty()) {
        *error = QStringLiteral("the SFU secret file %1 is empty").arg(path);
        return std::nullopt;
    }
    return SfuKeys(secret);
}

quint64 SfuKeys::roomForLesson(const QString &lessonId)
{
    bool isNumber = false;
    const quint64 number = lessonId.toULongLong(&isNumber);
    if (isNumber && number >= 1 && number <= kLargestExactJsonNumber && !lessonId.startsWith(QLatin1Char('+')))
        return number;
    // Any other id: the first bytes of its SHA-256, kept in range and away from 0.
    const QByteArray digest = QCryptographicHash::hash(lessonId.toUtf8(), QCryptographicHash::Sha256);
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | quint8(digest.at(i));
    return value % kLargestExactJsonNumber + 1;
}

QString SfuKeys::sign(const QString &data) const
{
    const QByteArray signature =
        QMessageAuthenticationCode::hash(data.toUtf8(), m_secret, QCryptographicHash::Sha1).toBase64();
    return data + QLatin1Char(':') + QString::fromLatin1(signature);
}

QString SfuKeys::apiToken(qint64 expiresAt) const
{
    return sign(QStringLiteral("%1,janus,%2").arg(expiresAt).arg(QLatin1String(kPlugin)));
}

QString SfuKeys::roomToken(quint64 room, qint64 expiresAt) const
{
    return sign(QStringLiteral("%1,%2,room=%3").arg(expiresAt).arg(QLatin1String(kPlugin)).arg(room));
}

QString SfuKeys::channelKey(quint64 room, qint64 now) const
{
    const qint64 expiresAt = now + kKeyLifetimeSeconds;
    const QJsonObject key {
        {QStringLiteral("token"), apiToken(expiresAt)},
        {QStringLiteral("room_token"), roomToken(room, expiresAt)},
    };
    return QString::fromUtf8(QJsonDocument(key).toJson(QJsonDocument::Compact));
}

QString SfuKeys::adminKey() const
{
    return derivedKey(QStringLiteral("%1 admin_key").arg(QLatin1String(kPlugin)));
}

QString SfuKeys::roomSecret(quint64 room) const
{
    return derivedKey(QStringLiteral("%1 room=%2 secret").arg(QLatin1String(kPlugin)).arg(room));
}

QString SfuKeys::derivedKey(const QString &label) const
{
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(label.toUtf8(), m_secret, QCryptographicHash::Sha256).toHex());
}

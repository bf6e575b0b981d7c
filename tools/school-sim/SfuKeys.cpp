/*
 * Builds and checks every string SfuKeys hands out from the one secret. Janus tokens are
 * "<data>:<Base64 HMAC-SHA1>" under the raw secret, while participant keys are signed with
 * HMAC-SHA256 under a key derived from that secret, so a participant key's signature is not one a
 * Janus token check computes. roomForLesson is the only part that needs no secret.
 */
#include "SfuKeys.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>

namespace {

// 2^53 - 1 = 9007199254740991, the largest integer a JSON reader holding numbers as doubles keeps
// exact.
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
    // Trimming drops a trailing newline, so a secret written with echo and one without give the
    // same keys.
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
    // A leading '+' would parse, so "+42" would land in the same room as "42"; refusing it sends
    // "+42" to the hash instead. For example "42" gives room 42, while "0" parses but is out of
    // range and is hashed.
    if (isNumber && number >= 1 && number <= kLargestExactJsonNumber && !lessonId.startsWith(QLatin1Char('+')))
        return number;
    // Any other id: the first bytes of its SHA-256, kept in range and away from 0.
    const QByteArray digest = QCryptographicHash::hash(lessonId.toUtf8(), QCryptographicHash::Sha256);
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | quint8(digest.at(i));
    // The remainder lies in 0 to 2^53 - 2, and the + 1 moves it to 1 to 2^53 - 1, so 0 never comes
    // out.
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
    // With expiresAt 1000 this signs "1000,janus,janus.plugin.videoroom".
    return sign(QStringLiteral("%1,janus,%2").arg(expiresAt).arg(QLatin1String(kPlugin)));
}

QString SfuKeys::roomToken(quint64 room, qint64 expiresAt) const
{
    // With expiresAt 1000 and room 7 this signs "1000,janus.plugin.videoroom,room=7".
    return sign(QStringLiteral("%1,%2,room=%3").arg(expiresAt).arg(QLatin1String(kPlugin)).arg(room));
}

QString SfuKeys::participantKey(const SfuParticipantKey &key) const
{
    const QString data =
        QStringLiteral("%1,%2,%3,%4").arg(key.room).arg(key.uid).arg(key.expiresAt).arg(key.issuedAtMs);
    return data + QLatin1Char(':') + QString::fromLatin1(participantSignature(data).toBase64());
}

std::optional<SfuParticipantKey> SfuKeys::readParticipantKey(const QString &text) const
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    // Base64 has no ':', so the last colon separates data from signature; colon 0 means empty
    // data, and -1 means no colon at all.
    if (colon <= 0 || text.size() > 256)
        return std::nullopt;
    const QString data = text.left(colon);
    const QByteArray given = QByteArray::fromBase64(text.mid(colon + 1).toLatin1());
    const QByteArray expected = participantSignature(data);
    // Compared in time independent of where the signatures differ.
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (qsizetype i = 0; i < qMin(given.size(), expected.size()); ++i)
        difference |= static_cast<unsigned char>(given.at(i) ^ expected.at(i));
    const QStringList fields = data.split(QLatin1Char(','));
    if (difference != 0 || fields.size() != 4)
        return std::nullopt;
    SfuParticipantKey key;
    bool ok[4] = {};
    key.room = fields.at(0).toULongLong(&ok[0]);
    key.uid = fields.at(1).toULongLong(&ok[1]);
    key.expiresAt = fields.at(2).toLongLong(&ok[2]);
    key.issuedAtMs = fields.at(3).toLongLong(&ok[3]);
    // A room or uid of 0 is refused, which keeps 0 free to mean "no key yet" in the gateway's
    // uid().
    if (!(ok[0] && ok[1] && ok[2] && ok[3]) || key.room == 0 || key.uid == 0)
        return std::nullopt;
    return key;
}

QString SfuKeys::channelKey(quint64 room, quint64 uid, qint64 nowMs) const
{
    // For nowMs 5000500 the key expires at 5000 + 14400 = 19400 seconds and records 5000500 as its
    // issue time.
    const QString key = participantKey({room, uid, nowMs / 1000 + kKeyLifetimeSeconds, nowMs});
    const QJsonObject channelKey {{QStringLiteral("token"), key}, {QStringLiteral("room_token"), key}};
    return QString::fromUtf8(QJsonDocument(channelKey).toJson(QJsonDocument::Compact));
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
    // A plain hash, so that the start script can derive it with the secret on a pipe, never on a
    // command line. The secret is a fixed-length prefix and the results are never shown.
    return QString::fromLatin1(
        QCryptographicHash::hash(m_secret + '\n' + label.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QByteArray SfuKeys::participantSignature(const QString &data) const
{
    // The HMAC key is the 64 hex characters of a derived key, not the raw secret.
    return QMessageAuthenticationCode::hash(
        data.toUtf8(), derivedKey(QStringLiteral("school participant keys")).toLatin1(), QCryptographicHash::Sha256);
}

/*
 * Decides whether class-control messages are obeyed and builds log-in accounts. A sender account
 * is parsed as a decimal id and compared with a user id written as each line writes it.
 * requestParameter pulls a request's parameter out of its JSON text.
 */
#include "live/ZUVClassControlRules.h"

#include "live/ZUVSignalingConstants.h"

#include <QJsonDocument>
#include <QJsonObject>

std::optional<qint64> ZUVClassControlRules::userIdOfAccount(const QString &account)
{
    bool ok = false;
    // Fails on empty text, on non-digits, and on a number outside qint64; any of these leaves ok
    // false.
    const qint64 id = account.trimmed().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return id;
}

bool ZUVClassControlRules::isAccountOf(const QString &account, qint64 uid, Line line)
{
    // Signaling truncates the id to 32 bits. Example: uid 4294967297 is written there as 1, so the
    // account "1" matches on Signaling but not on Chat.
    const qint64 written = line == Line::Signaling ? qint64(static_cast<qint32>(uid)) : uid;
    return userIdOfAccount(account) == written;
}

bool ZUVClassControlRules::isOwnAccount(const QString &account, qint64 ownUid)
{
    return isAccountOf(account, ownUid, Line::Signaling);
}

bool ZUVClassControlRules::isObeyed(
    const QString &operation, const QString &subOperation, const QString &account, qint64 teacherUid, Line line)
{
    // Any member's page turns and strokes pass here without the teacher check.
    const bool pageRelay = (operation == OPTION_TYPE1_PPT && subOperation == OPTION_TYPE2_GOPAGE)
        || (operation == OPTION_TYPE1_WHITEBOARD && subOperation == OPTION_TYPE2_DRAW);
    return pageRelay || isAccountOf(account, teacherUid, line);
}

QString ZUVClassControlRules::signalingAccount(qint64 uid)
{
    return QString::number(static_cast<qint32>(uid));
}

QString ZUVClassControlRules::chatAccount(qint64 uid)
{
    return QString::number(uid);
}

std::optional<QVariant> ZUVClassControlRules::requestParameter(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    const QJsonValue parameters = document.object().value(QLatin1String("opParam1"));
    // object() of a non-object document is empty, so the lookup above yields undefined and fails
    // this check.
    if (!document.isObject() || !parameters.isObject())
        return std::nullopt;
    const QJsonValue raw = parameters.toObject().value(QLatin1String("opParam2"));
    if (raw.isUndefined())
        return QVariant();
    return raw.toVariant();
}

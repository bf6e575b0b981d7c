#include "live/ZUVClassControlRules.h"

#include "live/ZUVSignalingConstants.h"

#include <QJsonDocument>
#include <QJsonObject>

std::optional<qint64> ZUVClassControlRules::userIdOfAccount(const QString &account)
{
    bool ok = false;
    const qint64 id = account.trimmed().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return id;
}

bool ZUVClassControlRules::isOwnAccount(const QString &account, qint64 ownUid)
{
    return userIdOfAccount(account) == ownUid;
}

bool ZUVClassControlRules::isObeyed(const QString &operation, const QString &account, qint64 teacherUid)
{
    if (operation == OPTION_TYPE1_PPT || operation == OPTION_TYPE1_WHITEBOARD)
        return true;
    return userIdOfAccount(account) == teacherUid;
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
    if (!document.isObject() || !parameters.isObject())
        return std::nullopt;
    const QJsonValue raw = parameters.toObject().value(QLatin1String("opParam2"));
    if (raw.isUndefined())
        return QVariant();
    return raw.toVariant();
}

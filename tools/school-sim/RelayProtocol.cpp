#include "RelayProtocol.h"

namespace RelayProtocol {

QJsonObject okFrame(const QJsonValue &seq)
{
    QJsonObject frame {{QStringLiteral("op"), QStringLiteral("ok")}};
    if (!seq.isUndefined() && !seq.isNull())
        frame.insert(QStringLiteral("seq"), seq);
    return frame;
}

QJsonObject errorFrame(const QJsonValue &seq, int code, const QString &message)
{
    QJsonObject frame {{QStringLiteral("op"), QStringLiteral("error")}, {QStringLiteral("code"), code},
        {QStringLiteral("message"), message}};
    if (!seq.isUndefined() && !seq.isNull())
        frame.insert(QStringLiteral("seq"), seq);
    return frame;
}

} // namespace RelayProtocol

#include "RelayProtocol.h"

namespace RelayProtocol {
namespace {

// A number or a short text comes back as it was sent; anything else (a long text, an object)
// is not echoed, so a client cannot make the relay repeat its bulk.
void insertSeq(QJsonObject &frame, const QJsonValue &seq)
{
    if (seq.isDouble() || (seq.isString() && seq.toString().size() <= MaxQuotedChars))
        frame.insert(QStringLiteral("seq"), seq);
}

} // namespace

QJsonObject okFrame(const QJsonValue &seq)
{
    QJsonObject frame {{QStringLiteral("op"), QStringLiteral("ok")}};
    insertSeq(frame, seq);
    return frame;
}

QJsonObject errorFrame(const QJsonValue &seq, int code, const QString &message)
{
    QJsonObject frame {{QStringLiteral("op"), QStringLiteral("error")}, {QStringLiteral("code"), code},
        {QStringLiteral("message"), message}};
    insertSeq(frame, seq);
    return frame;
}

QString quoted(const QString &clientText)
{
    if (clientText.size() <= MaxQuotedChars)
        return clientText;
    return clientText.left(MaxQuotedChars) + QStringLiteral("… (%1 characters)").arg(clientText.size());
}

} // namespace RelayProtocol

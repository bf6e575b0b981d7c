/*
 * Implements the envelope layer over ZUVRequestService. request() merges the caller's parameters
 * over fixedParameters, logs a masked copy and sends the unmasked map. It routes each answer body
 * through envelopeFrom to one handler. A client-side time-out becomes an envelope with
 * kTimeoutState and goes down the same answer path, so only other transport errors reach the
 * failure callback. urlForLog skips both the logging and the envelope.
 */
#include "foundation/ZUVHTTPHelper.h"

#include "foundation/ZUVLogLine.h"
#include "foundation/ZUVLogMasking.h"
#include "foundation/ZUVUser.h"
#include "foundation/ZUVWrite.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>

namespace {

void writeHelperLog(const QString &text)
{
    ZUVWrite::writeLog(QStringLiteral("ZUVHTTPHelper -- %1").arg(text));
}

std::optional<QJsonObject> answerObject(const QByteArray &body)
{
    return ZUVJsonMapper::objectFromText(body);
}

// "(null)" stands for a body that is not a JSON object, so such an answer still leaves a log line.
QString answerText(const std::optional<QJsonObject> &object)
{
    if (!object)
        return QStringLiteral("(null)");
    return ZUVLogMasking::maskedText(*object, ZUVLogMasking::answerSecretKeys(), ZUVLogLine::kMaxChars);
}

// The state may come as a number or as text: 1 and " 1 " both read 1. Text that is not a whole
// number reads 0, and so does a bool or an object.
qint64 stateOf(QJsonValueConstRef value)
{
    if (value.isDouble())
        return value.toInteger();
    if (value.isString())
        return value.toString().trimmed().toLongLong();
    return 0;
}

} // namespace

const QString &ZUVHTTPHelper::timeoutMessage()
{
    static const QString message = QStringLiteral("登录超时, 请检查您的网络或者本机防火墙设置");
    return message;
}

ZUVHTTPHelper &ZUVHTTPHelper::sharedInstance()
{
    static ZUVHTTPHelper helper;
    return helper;
}

QVariantMap ZUVHTTPHelper::fixedParameters(bool isMustToken) const
{
    QVariantMap parameters {
        {QStringLiteral("clientVersion"), QCoreApplication::applicationVersion()},
        {QStringLiteral("role"), ZUVUser::getUserIdentity()},
        {QStringLiteral("platform"), QStringLiteral("2")},
    };
    // The token is read at call time, so a token stored after sign-in is sent from then on. A
    // false flag leaves the key out entirely rather than sending it empty.
    if (isMustToken)
        parameters.insert(QStringLiteral("token"), ZUVUser::getToken());
    return parameters;
}

ZUVEnvelope ZUVHTTPHelper::envelopeFrom(const QByteArray &body)
{
    ZUVEnvelope envelope;
    const auto object = answerObject(body);
    if (!object)
        return envelope;
    // Each value is read where it stands in the object, not copied out first.
    const auto end = object->constEnd();
    if (const auto state = object->constFind(QLatin1StringView("state")); state != end)
        envelope.state = stateOf(*state);
    if (const auto message = object->constFind(QLatin1StringView("message")); message != end)
        envelope.message = (*message).toString();
    // A "data" value that is an array, text or null leaves data empty, and modelFrom then gives no
    // model for a state-1 answer.
    if (const auto data = object->constFind(QLatin1StringView("data")); data != end && (*data).isObject())
        envelope.data = (*data).toObject();
    return envelope;
}

void ZUVHTTPHelper::request(const QString &address, const std::optional<QVariantMap> &parameters, int method,
    bool isMustToken, EnvelopeHandler onAnswer, Failure failure)
{
    QVariantMap merged = fixedParameters(isMustToken);
    // Caller values win: a caller's "role" or "token" replaces the fixed one, because insert
    // overwrites an existing key.
    if (parameters) {
        for (auto it = parameters->cbegin(); it != parameters->cend(); ++it)
            merged.insert(it.key(), it.value());
    }
    // Only the log copy is masked; merged goes out with the real password and token.
    const QVariantMap shown = ZUVLogMasking::masked(merged, ZUVLogMasking::requestSecretKeys());
    writeHelperLog(QString::fromUtf8(QJsonDocument::fromVariant(shown).toJson(QJsonDocument::Indented)));

    ZUVRequestService::sharedInstance().requestWithPath(
        address, method, merged, [] {},
        [onAnswer](const QByteArray &body) {
            const QString shownAnswer = answerText(answerObject(body));
            qDebug().noquote() << QStringLiteral("返回的数据 = %1").arg(shownAnswer);
            writeHelperLog(shownAnswer);
            if (onAnswer)
                onAnswer(envelopeFrom(body));
        },
        [onAnswer, failure = std::move(failure)](const ZUVNetworkError &error) {
            qDebug().noquote() << QStringLiteral("网络请求错误信息 = %1").arg(error.toString());
            writeHelperLog(error.toString());
            // A time-out counts as an answer: the handler gets state 10000 and the time-out
            // message, and failure is not called. Callers therefore see it as an ordinary state
            // other than 1.
            if (error.timedOut) {
                ZUVEnvelope timeout;
                timeout.state = kTimeoutState;
                timeout.message = timeoutMessage();
                if (onAnswer)
                    onAnswer(timeout);
                return;
            }
            if (failure)
                failure(error);
        });
}

void ZUVHTTPHelper::urlForLog(const QString &address, const QVariantMap &parameters, int method,
    ZUVRequestService::Success success, Failure failure)
{
    QVariantMap merged = fixedParameters(false);
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        merged.insert(it.key(), it.value());
    ZUVRequestService::sharedInstance().requestWithPath(
        address, method, merged, {}, std::move(success), std::move(failure));
}

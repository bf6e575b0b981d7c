#include "foundation/ZUVRequestService.h"

#include "foundation/ZUVLogMasking.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Why the client itself ended a request before its answer was complete.
enum class EndedBy { Nobody, Cancel, Deadline, Size };

// Error texts name the address; a GET's query holds the parameters (the token among them).
QString withoutQueries(QString text, const QList<QUrl> &addresses)
{
    for (const QUrl &address : addresses) {
        if (!address.hasQuery() && !address.hasFragment())
            continue;
        const QString bare = address.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
        for (const QString &form : {address.toString(), address.toDisplayString(),
                 QString::fromLatin1(address.toEncoded()), address.toString(QUrl::FullyDecoded)})
            text.replace(form, bare);
    }
    return text;
}

} // namespace

QString ZUVNetworkError::toString() const
{
    QString text = QStringLiteral("Error Domain=QNetworkReply Code=%1 \"%2\"").arg(int(code)).arg(description);
    if (httpStatus != 0)
        text += QStringLiteral(" HTTP status %1").arg(httpStatus);
    return text;
}

ZUVRequestService &ZUVRequestService::sharedInstance()
{
    // Owned by the application, so its network objects go before the application does.
    static QPointer<ZUVRequestService> service;
    if (!service) {
        service = new ZUVRequestService;
        service->setParent(QCoreApplication::instance());
        // Children of the application are deleted only after it has stopped being the application,
        // while the network manager's own thread may still deliver events; a post routine runs
        // while it still is.
        qAddPostRoutine(+[] { delete service.data(); });
    }
    return *service;
}

ZUVRequestService::ZUVRequestService()
{
    setManager(new QNetworkAccessManager(this));
    // Started with the transport as the monitor of reachability; nothing reads it yet.
    QNetworkInformation::loadDefaultBackend();
}

void ZUVRequestService::setManager(QNetworkAccessManager *manager)
{
    if (manager == m_manager)
        return;
    if (m_manager && m_manager->parent() == this) {
        Q_EMIT managerRetiring(m_manager);
        m_manager->deleteLater();
    }
    // Each request carries its own deadline, so the manager's inactivity time-out is not used:
    // an abort that no deadline caused is then always a cancel.
    m_manager = manager;
}

void ZUVRequestService::setTransferTimeout(int milliseconds)
{
    m_deadlineMs = milliseconds;
}

int ZUVRequestService::transferTimeout() const
{
    return m_deadlineMs;
}

QByteArray ZUVRequestService::formEncode(const QVariantMap &parameters)
{
    QByteArrayList pairs;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        pairs << QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(it.value().toString());
    return pairs.join('&');
}

void ZUVRequestService::requestWithPath(const QString &url, int method, const QVariantMap &parameters,
    const Prepare &prepare, Success success, Failure failure)
{
    const QVariantMap shown = ZUVLogMasking::masked(parameters, ZUVLogMasking::requestSecretKeys());
    qDebug().noquote() << QStringLiteral("Request URL:%1, parameter: %2")
                              .arg(url, QString::fromUtf8(QJsonDocument::fromVariant(shown).toJson()));
    if (prepare)
        prepare();

    QNetworkRequest request;
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply *reply = nullptr;
    if (method == Get) {
        QUrl address(url);
        address.setQuery(QString::fromLatin1(formEncode(parameters)));
        request.setUrl(address);
        reply = m_manager->get(request);
    } else if (method == Post) {
        request.setUrl(QUrl(url));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        reply = m_manager->post(request, formEncode(parameters));
    } else {
        return;
    }

    // Shared by the handlers below; the first reason to end the request wins.
    auto endedBy = std::make_shared<EndedBy>(EndedBy::Nobody);
    auto end = [reply, endedBy](EndedBy reason) {
        if (*endedBy != EndedBy::Nobody || reply->isFinished())
            return;
        *endedBy = reason;
        reply->abort();
    };
    connect(this, &ZUVRequestService::cancelAll, reply, [end] { end(EndedBy::Cancel); });
    connect(
        this, &ZUVRequestService::managerRetiring, reply, [end, manager = m_manager](QNetworkAccessManager *retiring) {
            if (retiring == manager)
                end(EndedBy::Cancel);
        });
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [end] { end(EndedBy::Deadline); });
    deadline->start(m_deadlineMs);
    // Checked as the answer arrives: a declared length over the bound ends the request before
    // its body is read, an undeclared one as soon as the buffered part passes the bound.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, end] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxAnswerBytes)
            end(EndedBy::Size);
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, end] {
        if (reply->bytesAvailable() > kMaxAnswerBytes)
            end(EndedBy::Size);
    });

    connect(
        reply, &QNetworkReply::finished, this, [reply, endedBy, success, failure, request, deadlineMs = m_deadlineMs] {
            reply->deleteLater();
            const QNetworkReply::NetworkError code = reply->error();
            const int httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (*endedBy == EndedBy::Nobody) {
                const QByteArray body = reply->readAll();
                const bool envelopeBody = QJsonDocument::fromJson(body).isObject();
                if (code == QNetworkReply::NoError || (httpStatus >= 400 && envelopeBody)) {
                    if (success)
                        success(body);
                    return;
                }
            }
            ZUVNetworkError error;
            error.code = code;
            error.httpStatus = httpStatus;
            error.description = withoutQueries(reply->errorString(), {request.url(), reply->url()});
            switch (*endedBy) {
            case EndedBy::Deadline:
                error.code = QNetworkReply::TimeoutError;
                error.description = QStringLiteral("No complete answer within %1 ms").arg(deadlineMs);
                break;
            case EndedBy::Size:
                error.code = QNetworkReply::UnknownContentError;
                error.description = QStringLiteral("Answer larger than %1 bytes").arg(kMaxAnswerBytes);
                break;
            case EndedBy::Cancel:
            case EndedBy::Nobody:
                break;
            }
            error.timedOut = *endedBy == EndedBy::Deadline || code == QNetworkReply::TimeoutError;
            if (failure)
                failure(error);
        });
}

void ZUVRequestService::cancleAllHttpRequestOperations()
{
    Q_EMIT cancelAll();
}

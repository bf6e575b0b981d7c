#include "foundation/ZUVRequestService.h"

#include "foundation/ZUVLogMasking.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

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
    if (m_manager && m_manager->parent() == this)
        m_manager->deleteLater();
    m_manager = manager;
    if (m_manager)
        m_manager->setTransferTimeout(kTransferTimeoutMs);
}

void ZUVRequestService::setTransferTimeout(int milliseconds)
{
    m_manager->setTransferTimeout(milliseconds);
}

int ZUVRequestService::transferTimeout() const
{
    return m_manager->transferTimeout();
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

    QNetworkReply *reply = nullptr;
    if (method == Get) {
        QUrl address(url);
        address.setQuery(QString::fromLatin1(formEncode(parameters)));
        reply = m_manager->get(QNetworkRequest(address));
    } else if (method == Post) {
        QNetworkRequest request {QUrl(url)};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        reply = m_manager->post(request, formEncode(parameters));
    } else {
        return;
    }

    auto cancelled = std::make_shared<bool>(false);
    connect(this, &ZUVRequestService::cancelAll, reply, [reply, cancelled] {
        *cancelled = true;
        reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [reply, cancelled, success, failure] {
        reply->deleteLater();
        const QByteArray body = reply->readAll();
        const QNetworkReply::NetworkError code = reply->error();
        const int httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool envelopeBody = QJsonDocument::fromJson(body).isObject();
        if (code == QNetworkReply::NoError || (httpStatus >= 400 && envelopeBody)) {
            if (success)
                success(body);
            return;
        }
        ZUVNetworkError error;
        error.code = code;
        error.httpStatus = httpStatus;
        error.description = reply->errorString();
        // The transfer time-out aborts the reply as if it had been cancelled.
        error.timedOut =
            code == QNetworkReply::TimeoutError || (code == QNetworkReply::OperationCanceledError && !*cancelled);
        if (failure)
            failure(error);
    });
}

void ZUVRequestService::cancleAllHttpRequestOperations()
{
    Q_EMIT cancelAll();
}

#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

class QNetworkAccessManager;

// A transport failure: no answer the envelope layer could read.
struct ZUVNetworkError
{
    QNetworkReply::NetworkError code = QNetworkReply::NoError;
    int httpStatus = 0;
    QString description;
    // The request ran out of time on the client.
    bool timedOut = false;

    QString toString() const;
};

// The HTTP transport: sends a parameter dictionary and hands back the raw answer bytes or the
// transport error. Answers arrive on the thread that owns the instance (the GUI thread).
class ZUVRequestService : public QObject
{
    Q_OBJECT
public:
    enum Method { Get = 0, Post = 1 };
    static constexpr int kTransferTimeoutMs = 15000;

    using Prepare = std::function<void()>;
    using Success = std::function<void(const QByteArray &body)>;
    using Failure = std::function<void(const ZUVNetworkError &error)>;

    static ZUVRequestService &sharedInstance();

    // GET (0) sends the parameters in the query, POST (1) form-encoded in the body; any other
    // method sends nothing and calls nothing. An HTTP error status whose body is a JSON object
    // still counts as an answer; one without is a transport error.
    void requestWithPath(const QString &url, int method, const QVariantMap &parameters, const Prepare &prepare,
        Success success, Failure failure);
    // Cancels every request in flight; their failure callbacks see a cancelled request.
    void cancleAllHttpRequestOperations();

    QNetworkAccessManager *manager() const { return m_manager; }
    void setManager(QNetworkAccessManager *manager);

    // Tests shorten the 15-second transfer time-out through this seam.
    void setTransferTimeout(int milliseconds);
    int transferTimeout() const;

    // application/x-www-form-urlencoded, every reserved byte percent-encoded ('+' included).
    static QByteArray formEncode(const QVariantMap &parameters);

Q_SIGNALS:
    void cancelAll();

private:
    ZUVRequestService();

    QNetworkAccessManager *m_manager = nullptr;
};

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
    // The request ran out of time on the client (its deadline passed, or Qt reported a time-out).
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
    // The deadline of a whole request, from sending to the last byte of the answer: a peer that
    // trickles its answer cannot hold a request open longer.
    static constexpr int kTransferTimeoutMs = 15000;
    // The school's answers are a few KiB; a larger one is aborted as a transport error before
    // more of it is read.
    static constexpr qint64 kMaxAnswerBytes = 1024 * 1024;

    using Prepare = std::function<void()>;
    using Success = std::function<void(const QByteArray &body)>;
    using Failure = std::function<void(const ZUVNetworkError &error)>;

    static ZUVRequestService &sharedInstance();

    // GET (0) sends the parameters in the query, POST (1) form-encoded in the body; any other
    // method sends nothing and calls nothing. An HTTP error status whose body is a JSON object
    // still counts as an answer; one without is a transport error. Redirects are followed only
    // within the same origin (scheme, host and port), so parameters never go to another server.
    void requestWithPath(const QString &url, int method, const QVariantMap &parameters, const Prepare &prepare,
        Success success, Failure failure);
    // Cancels every request in flight; their failure callbacks see a cancelled request.
    void cancleAllHttpRequestOperations();

    QNetworkAccessManager *manager() const { return m_manager; }
    // A replaced manager owned by the service is deleted; its requests in flight are reported
    // as cancelled.
    void setManager(QNetworkAccessManager *manager);

    // Tests shorten the 15-second deadline through this seam; it applies to requests sent later.
    void setTransferTimeout(int milliseconds);
    int transferTimeout() const;

    // application/x-www-form-urlencoded, every reserved byte percent-encoded ('+' included).
    static QByteArray formEncode(const QVariantMap &parameters);

Q_SIGNALS:
    void cancelAll();
    // The manager is about to go: its requests end as cancelled rather than vanish unanswered.
    void managerRetiring(QNetworkAccessManager *manager);

private:
    ZUVRequestService();

    QNetworkAccessManager *m_manager = nullptr;
    int m_deadlineMs = kTransferTimeoutMs;
};

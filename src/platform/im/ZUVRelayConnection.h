#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <functional>

class QWebSocket;

// The answer of the relay to one request: "ok", or "error" with a code and a message.
struct ZUVRelayReply
{
    bool ok = false;
    int code = 0;
    QString message;
    QJsonObject frame;
};

// One WebSocket connection to the relay that pairs each request with its answer and hands every
// other frame on as an event. Requests made while connecting are sent once the connection is up.
// A request the relay leaves unanswered for kRequestTimeoutMs fails, and the connection, which no
// longer carries anything, is dropped as lost. Lives on, and calls back on, the thread it belongs to.
class ZUVRelayConnection : public QObject
{
    Q_OBJECT
public:
    // Code of the answer given to every request still open when the connection fails or ends.
    static constexpr int ErrorConnectionLost = 1;
    // Code of the answer given to a request the relay did not answer in time.
    static constexpr int ErrorTimedOut = 5;
    static constexpr int kRequestTimeoutMs = 10000;

    using ReplyHandler = std::function<void(const ZUVRelayReply &reply)>;

    explicit ZUVRelayConnection(QObject *parent = nullptr);
    ~ZUVRelayConnection() override;

    void open(const QUrl &url);
    // Sends what is already written, then closes; open requests are answered with ErrorConnectionLost.
    void close();
    bool isOpen() const { return m_socket != nullptr; }
    bool isConnected() const;

    void request(QJsonObject frame, ReplyHandler onReply);

signals:
    void connected();
    // The connection could not be made, or ended without close() being called.
    void connectionLost();
    void eventReceived(const QJsonObject &event);

private:
    void onConnected();
    void onDisconnected();
    void onTextMessage(const QString &text);
    void send(const QJsonObject &frame);
    void failOpenRequests();
    // Drops the socket and fails what is open; `lost` tells the owner.
    void dropSocket(bool lost);
    void armTimeout();
    void onTimeout();

    struct OpenRequest
    {
        ReplyHandler onReply;
        qint64 deadlineMs = 0;
    };

    QWebSocket *m_socket = nullptr;
    qint64 m_nextSeq = 1;
    QList<QJsonObject> m_unsent;
    QHash<qint64, OpenRequest> m_openRequests;
    QElapsedTimer m_clock;
    // Runs while a request is open, for the oldest one: the relay answers in order.
    QTimer m_timeout;
};

#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <functional>

// One session with the Janus media server over its WebSocket API: requests matched to their
// answers by transaction, the session kept alive, and the server's unsolicited events as signals.
// Lives on the GUI thread.
class ZUVJanusClient : public QObject
{
    Q_OBJECT

public:
    // The answer to a request: the plugin's data (with "jsep" beside it when the answer carries
    // one), or, for a refused request, an object holding "error_code" and "error".
    using Reply = std::function<void(const QJsonObject &answer)>;

    ZUVJanusClient(QUrl url, QString apiToken, QObject *parent = nullptr);
    ~ZUVJanusClient() override;

    // Connects and creates the session: ready() or failed().
    void open();
    bool isReady() const { return m_session != 0; }

    // Attaches a handle to the VideoRoom plugin; `done` gets the handle id, or 0 when refused.
    void attachVideoRoom(std::function<void(qint64 handle)> done);
    // A plugin request; `reply` gets the plugin's answer (immediate or asynchronous event).
    void message(qint64 handle, const QJsonObject &body, const QJsonObject &jsep, Reply reply);
    // One local ICE candidate; an empty candidate says gathering is complete.
    void trickle(qint64 handle, int mLineIndex, const QString &candidate);
    void detach(qint64 handle);
    // Ends the session (best effort) and closes the connection.
    void close();

    // The error answer of a request refused by the server core or the plugin: code and reason.
    static bool isError(const QJsonObject &answer) { return answer.contains(QStringLiteral("error_code")); }

signals:
    void ready();
    void failed(const QString &reason);
    // Plugin events nobody asked for (participants joining, leaving, being kicked).
    void pluginEvent(qint64 handle, const QJsonObject &data);
    void remoteCandidate(qint64 handle, int mLineIndex, const QString &candidate);
    void hangup(qint64 handle, const QString &reason);

private:
    // The request's transaction; empty when the connection has failed.
    QString send(QJsonObject request, Reply reply);
    void onTextMessage(const QString &text);
    void failAll(const QString &reason);

    QUrl m_url;
    QString m_apiToken;
    QWebSocket m_socket;
    QTimer m_keepAlive;
    qint64 m_session = 0;
    quint64 m_lastTransaction = 0;
    QHash<QString, Reply> m_pending;
    QSet<QString> m_answeredByAck; // requests whose acknowledgement is their answer
    bool m_failed = false;
};

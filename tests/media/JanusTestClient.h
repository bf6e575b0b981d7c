#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QWebSocket>

#include <functional>
#include <memory>

// A blocking client of Janus's WebSocket API for tests: one connection, one request at a time.
// Every request carries the API token given at construction.
class JanusTestClient
{
public:
    static constexpr int kTimeoutMs = 5000;

    explicit JanusTestClient(QString apiToken, QUrl url = sfuUrl());

    // ZUV_SFU_URL, else the local default: the school's media gateway, as clients reach the SFU.
    static QUrl sfuUrl();
    // ZUV_JANUS_URL: Janus itself, which only the school server is meant to reach.
    static QUrl janusUrl();
    // A client straight to Janus with the school's own API token (from ZUV_SFU_SECRET_FILE): what
    // only the school server can do, e.g. to look at a room from outside.
    static std::unique_ptr<JanusTestClient> school();

    bool isConnected() const;
    // Sends `message` with a fresh transaction and returns Janus's answer to it: the "success" or
    // "error" of a synchronous request, the "event" of an asynchronous one (its "ack" is skipped).
    // Empty when nothing came within kTimeoutMs.
    QJsonObject request(QJsonObject message);

    // create + attach to the VideoRoom plugin; false (with the answer in `failure`) when refused.
    bool openVideoRoomHandle(QJsonObject *failure = nullptr);
    // A message to the VideoRoom handle; returns the plugin's data (or the whole answer when it has none).
    QJsonObject videoRoom(const QJsonObject &body);

    qint64 session() const { return m_session; }
    // Waits up to `timeoutMs` for a message Janus sent of its own accord (or still unclaimed) that
    // `matches`.
    bool waitForEvent(const std::function<bool(const QJsonObject &message)> &matches, int timeoutMs);

private:
    QWebSocket m_socket;
    QString m_apiToken;
    QList<QJsonObject> m_received;
    qint64 m_session = 0;
    qint64 m_handle = 0;
    int m_nextTransaction = 1;
};

#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// A small HTTP server on a loopback address (127.0.0.1 unless told) that answers every request the way a broken or
// hostile school server would: whole raw answers, answers fed one byte at a time, endless or oversized bodies,
// redirects, or a dropped connection. It records what it received. Runs on the test's thread.
class HostileHttpServer : public QObject
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray path; // with its query, e.g. "/user/userLogin"
        QByteArray body;
        QByteArray cookie; // the value of the Cookie header; empty without one
    };

    HostileHttpServer();
    ~HostileHttpServer() override;

    bool listen(const QHostAddress &address = QHostAddress::LocalHost); // on a free port
    QUrl baseUrl() const; // "http://<address>:<port>/"
    QList<Request> requests() const { return m_requests; }

    // The next request gets these exact bytes instead of the standing answer (first in, first out).
    void answerNextRaw(const QByteArray &response) { m_queue.append(response); }
    // Every later request gets these exact bytes, then the connection closes.
    void answerRaw(const QByteArray &response);
    // A complete HTTP answer with this status and body.
    static QByteArray response(int status, const QByteArray &body, const QByteArray &contentType = "application/json");
    void answer(int status, const QByteArray &body, const QByteArray &contentType = "application/json");
    // A JSON envelope answer with status 200.
    void answerEnvelope(const QByteArray &json) { answer(200, json); }
    // A 200 answer whose body is fed one byte every `intervalMs` after the head; it declares a
    // body long enough that the trickle outlasts any deadline a test waits for.
    void answerDripFed(int intervalMs);
    // A 200 JSON answer whose body is `bodyBytes` long, written as the connection drains so the
    // server itself holds little; `declareLength` sends Content-Length, otherwise chunked.
    void answerOversized(qint64 bodyBytes, bool declareLength);
    // A redirect with this status to `location`.
    void answerRedirect(const QUrl &location, int status = 307);
    // Reads the request, then drops the connection without a word.
    void answerNothingAndClose();
    // Reads the request and keeps the connection open without answering.
    void answerNever();

private:
    enum class Mode { Raw, DripFed, Oversized, Close, Never };
    // What one connection has received and, for an oversized answer, sent.
    struct Connection
    {
        QByteArray received;
        bool answered = false;
        qint64 sent = 0;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void respond(QTcpSocket *socket);
    void feedOversized(QTcpSocket *socket);

    QList<Request> m_requests;
    QHash<QTcpSocket *, Connection> m_connections;
    Mode m_mode = Mode::Raw;
    QByteArray m_raw;
    QList<QByteArray> m_queue;
    int m_dripIntervalMs = 100;
    qint64 m_oversizedBytes = 0;
    bool m_declareLength = true;
    // Last, so it and its connections go before the record of them.
    QTcpServer m_server;
};

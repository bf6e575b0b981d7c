#pragma once

#include "SchoolApi.h"
#include "SimKnobs.h"

#include <QAbstractHttpServer>
#include <QDir>
#include <QJsonArray>

#include <functional>

class QTcpSocket;

// The HTTP side of the school server: the API operations (form-encoded POSTs answered with the
// JSON envelope), the static pages folder under /pages/, and the control endpoints for tests
// under /__sim/ (knobs, the record of requests, reset).
class SchoolHttpServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    SchoolHttpServer(SchoolApi *api, const QDir &pagesDir, QObject *parent = nullptr);

    // Called before a successful join room is answered, e.g. to make the lesson's media room; the
    // answer leaves when `ready` runs. `context` is the connection: once it is gone, nothing is sent.
    using JoinRoomGate = std::function<void(const QString &lessonId, QObject *context, std::function<void()> ready)>;
    void setJoinRoomGate(JoinRoomGate gate);

    // Decodes an application/x-www-form-urlencoded body ('+' is a blank, %XX a byte, UTF-8 text).
    static SchoolApi::Parameters parseForm(const QByteArray &body);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Reply
    {
        int status = 200;
        QByteArray contentType;
        QByteArray body;
    };

    Reply handleControl(const QHttpServerRequest &request, const QString &path);
    Reply handleOperation(
        const QHttpServerRequest &request, const QString &path, const SchoolApi::Parameters &parameters);
    Reply servePage(const QString &relativePath) const;
    static void logExchange(const QString &method, const QString &path, const Reply &reply, const SimFault &fault = {});
    void record(const QString &method, const QString &path, const SchoolApi::Parameters &parameters);

    static Reply distort(Reply reply, const SimFault &fault);
    static Reply jsonReply(const QJsonDocument &document, int status = 200);
    static void send(QTcpSocket *socket, const Reply &reply, bool closeAfter);

    SchoolApi *m_api;
    QDir m_pagesDir;
    SimKnobs m_knobs;
    QJsonArray m_requests;
    JoinRoomGate m_joinRoomGate;
};
